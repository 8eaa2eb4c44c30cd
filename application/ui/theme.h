#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QObject>
#include <QPalette>
#include <QString>

// The three colours a colour theme is made of.
struct ThemeColors {
    QColor accent;
    QColor backgroundTop;
    QColor backgroundBottom;

    bool operator==(const ThemeColors&) const = default;
};

// The application theme: a dark base whose palette and style sheet come from the colours.
struct ThemeData {
    ThemeColors colors;
    QPalette palette;
    QString styleSheet;
};

// The one place where the look of the application is decided. `apply` switches the whole
// application at once; kit widgets that paint themselves read `current()` while painting.
class Theme : public QObject {
    Q_OBJECT
public:
    static Theme& instance();

    static ThemeData build(const ThemeColors& colors);
    static void apply(const ThemeData& data);
    static const ThemeColors& current();

    // From the top-left to the bottom-right corner, background top to background bottom.
    static QLinearGradient gradient(const QRectF& rect, const ThemeColors& colors = current());

    // Colours shared by the kit, the same under every theme.
    static QColor cardFill() { return QColor(0xFF0B1018); }
    static QColor cardBorder() { return QColor(255, 255, 255, 31); } // white at 12 %
    static QColor snackBackground() { return QColor(0xFF0B1018); }
    static QColor textPrimary() { return QColor(Qt::white); }
    static QColor textSecondary() { return QColor(255, 255, 255, 184); }
    static QColor textDimmed() { return QColor(255, 255, 255, 140); }
    static QColor error() { return QColor(0xFFFF5252); }
    static QColor warning() { return QColor(0xFFFFD740); }
    static QColor success() { return QColor(0xFF69F0AE); }
    static QColor info() { return QColor(0xFF40C4FF); }

    // Black or white, whichever reads better on the fill.
    static QColor onColor(const QColor& fill);
    // The colour at a given opacity (0..1).
    static QColor withAlpha(QColor color, qreal opacity);
    // The colour as a style sheet writes it: "rgba(r,g,b,a)", alpha 0..255.
    static QString css(const QColor& color);

Q_SIGNALS:
    // After `apply` has switched palette and style sheet.
    void applied();

private:
    Theme() = default;
};
