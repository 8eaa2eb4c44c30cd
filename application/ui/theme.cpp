/*
 * Turns three colours into a complete application look and switches the running application to it.
 * `build` only computes: it returns a palette and a style sheet together with the colours they
 * came from, and changes nothing. `apply` stores those colours, installs the palette and the
 * sheet, repaints the windows and then emits the signal. Painting code reads the stored colours
 * through `current`, and the small colour helpers serve both it and `build`.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QWidget>
#include <cmath>

namespace {

// The single stored set of colours, created with these defaults on first use, so painting before
// the first `apply` works. It is handed out as a mutable reference for `apply` to overwrite.
ThemeColors& currentColors()
{
    static ThemeColors colors{QColor(0xFFFF9800), QColor(0xFF000000), QColor(0xFF260805)};
    return colors;
}

} // namespace

// Everything but the signal is static, so the object is needed only as the sender of `applied`.
Theme& Theme::instance()
{
    static Theme theme;
    return theme;
}

// The reference stays valid but shows the new colours after the next `apply`; copy the value to
// keep the old ones.
const ThemeColors& Theme::current()
{
    return currentColors();
}

QLinearGradient Theme::gradient(const QRectF& rect, const ThemeColors& colors)
{
    // The end points are in the painter's coordinates, so a widget that paints only a part of its
    // background must still pass the full rectangle, or the colours will not line up.
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, colors.backgroundTop);
    g.setColorAt(1, colors.backgroundBottom);
    return g;
}

// Uses only red, green and blue; the fill's alpha is ignored. For the default accent (255,152,0)
// the luminance is about 0.437, which gives white a contrast of 2.2 and black 9.7, so black is
// chosen. The switch is at a luminance of about 0.18, and a tie goes to white.
QColor Theme::onColor(const QColor& fill)
{
    // Undoes the sRGB gamma, since luminance is a weighted sum of linear channel values, not of
    // the stored ones.
    auto channel = [](qreal v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const qreal lum = 0.2126 * channel(fill.redF()) + 0.7152 * channel(fill.greenF()) +
                      0.0722 * channel(fill.blueF());
    // Contrast against white is 1.05/(lum+0.05), against black (lum+0.05)/0.05.
    return (1.05 / (lum + 0.05)) >= ((lum + 0.05) / 0.05) ? QColor(Qt::white) : QColor(Qt::black);
}

QColor Theme::withAlpha(QColor color, qreal opacity)
{
    // The opacity multiplies the alpha the colour already has: 0.5 on a half transparent colour
    // leaves a quarter. Values outside 0..1 are clamped first.
    color.setAlphaF(float(qBound(0.0, opacity, 1.0) * color.alphaF()));
    return color;
}

ThemeData Theme::build(const ThemeColors& colors)
{
    const QColor accent = colors.accent;
    const QColor onAccent = onColor(accent);
    const QColor white(Qt::white);

    // A dark base for every theme, the day themes included; only the colours differ.
    QPalette p;
    const QColor surface(0xFF1A1F27);
    const QColor field(0xFF151A22);
    // Only the top background colour goes into the palette and the style sheet; the bottom one is
    // carried along in the result for `gradient`.
    p.setColor(QPalette::Window, colors.backgroundTop);
    p.setColor(QPalette::WindowText, white);
    p.setColor(QPalette::Base, field);
    p.setColor(QPalette::AlternateBase, surface);
    p.setColor(QPalette::Text, white);
    p.setColor(QPalette::PlaceholderText, withAlpha(white, 0.5));
    p.setColor(QPalette::Button, surface);
    p.setColor(QPalette::ButtonText, white);
    p.setColor(QPalette::BrightText, white);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, onAccent);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent);
    p.setColor(QPalette::ToolTipBase, cardFill());
    p.setColor(QPalette::ToolTipText, white);
    p.setColor(QPalette::Light, QColor(0xFF3A404A));
    p.setColor(QPalette::Midlight, QColor(0xFF2A3039));
    p.setColor(QPalette::Mid, QColor(0xFF20252D));
    p.setColor(QPalette::Dark, QColor(0xFF0E1116));
    p.setColor(QPalette::Shadow, Qt::black);
    // setColor without a group sets a role for every group, so these disabled colours must come
    // after the general ones or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, withAlpha(white, 0.4));
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, withAlpha(accent, 0.4));

    const QString a = Theme::css(accent);
    // An opaque accent at 0.2 comes out with alpha 51; it backs hovered text buttons and selected
    // items, and disabled primary buttons.
    const QString a20 = Theme::css(withAlpha(accent, 0.2));
    const QString top = Theme::css(colors.backgroundTop);
    const QString snack = Theme::css(snackBackground());
    const QString border = Theme::css(withAlpha(white, 0.18));
    // The numbers follow the order of the arguments at the end: %1 accent, %2 faint accent, %3 top
    // background, %4 border, %5 popup background, %6 text on the accent. One multi-argument call
    // fills them all, so a new colour takes the next number and goes last. The nelvoRole selectors
    // match a dynamic property, so a button whose role changes after it was styled has to be
    // polished again.
    const QString css = QStringLiteral(R"(
QToolTip { background: %5; color: white; border: 1px solid %4; padding: 0.25em 0.5em; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }
QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox, QDateTimeEdit {
  background: rgba(255,255,255,15); color: white; border: 1px solid %4;
  border-radius: 0.4em; padding: 0.35em 0.6em; selection-background-color: %1;
  selection-color: %6; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border: 1px solid %1; }
QPushButton { background: rgba(255,255,255,20); color: white; border: 1px solid %4;
  border-radius: 0.5em; padding: 0.45em 1.1em; font-weight: 600; }
QPushButton:hover { background: rgba(255,255,255,36); }
QPushButton:pressed { background: rgba(255,255,255,50); }
QPushButton:disabled { color: rgba(255,255,255,100); background: rgba(255,255,255,10); }
QPushButton:focus { border: 1px solid %1; }
QPushButton[nelvoRole="primary"] { background: %1; color: %6; border: 1px solid %1; font-weight: 700; }
QPushButton[nelvoRole="primary"]:hover { background: %1; border: 1px solid white; }
QPushButton[nelvoRole="primary"]:disabled { background: %2; color: rgba(255,255,255,120); }
QPushButton[nelvoRole="text"] { background: transparent; border: 1px solid transparent; color: %1; padding: 0.45em 0.7em; }
QPushButton[nelvoRole="text"]:hover { background: %2; }
QPushButton[nelvoRole="text"]:focus { border: 1px solid %1; }
QPushButton[nelvoRole="text"]:disabled { color: rgba(255,255,255,90); }
QPushButton[nelvoRole="destructive"] { background: transparent; border: 1px solid transparent; color: #FF5252; padding: 0.45em 0.7em; }
QPushButton[nelvoRole="destructive"]:hover { background: rgba(255,82,82,40); }
QPushButton[nelvoRole="destructive"]:focus { border: 1px solid #FF5252; }
QToolButton { background: transparent; border: 1px solid transparent; border-radius: 0.4em; padding: 0.2em; color: white; }
QToolButton:hover { background: rgba(255,255,255,26); }
QToolButton:pressed { background: rgba(255,255,255,46); }
QToolButton:focus { border: 1px solid %1; }
QTabBar { background: %3; }
QTabBar::tab { background: %3; color: rgba(255,255,255,190); padding: 0.5em 1.2em; font-weight: 800; border: none; }
QTabBar::tab:selected { background: %2; color: white; border-radius: 0.8em; }
QListView, QListWidget, QTreeView, QTableView { background: transparent; color: white; border: none; }
QListView::item:selected, QListWidget::item:selected { background: %2; color: white; }
QCheckBox, QRadioButton { color: white; spacing: 0.5em; }
QMenu { background: %5; color: white; border: 1px solid %4; }
QMenu::item:selected { background: %2; }
QScrollBar:vertical { background: transparent; width: 0.6em; margin: 0; }
QScrollBar::handle:vertical { background: rgba(255,255,255,70); border-radius: 0.3em; min-height: 2em; }
QScrollBar:horizontal { background: transparent; height: 0.6em; margin: 0; }
QScrollBar::handle:horizontal { background: rgba(255,255,255,70); border-radius: 0.3em; min-width: 2em; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QProgressBar { background: rgba(255,255,255,26); border: none; border-radius: 0.2em; text-align: center; color: white; }
QProgressBar::chunk { background: %1; border-radius: 0.2em; }
)")
                            .arg(a, a20, top, border, snack, Theme::css(onAccent));
    return ThemeData{colors, p, css};
}

void Theme::apply(const ThemeData& data)
{
    // The colours go first because installing the palette and the sheet makes widgets restyle, and
    // their code may read `current` meanwhile. Needs a QApplication to exist.
    currentColors() = data.colors;
    QApplication::setPalette(data.palette);
    qApp->setStyleSheet(data.styleSheet);
    // Self-painted kit widgets read the colours while painting.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        w->update();
    }
    // Emitted last, so that receivers find colours, palette and style sheet already switched.
    Q_EMIT instance().applied();
}

QString Theme::css(const QColor& c)
{
    // Each arg() fills the lowest marker left, so the calls must stay in red, green, blue, alpha
    // order; the default accent gives "rgba(255,152,0,255)".
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}
