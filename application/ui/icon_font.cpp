#include "ui/icon_font.h"

#include "ui/kit_accessibility.h"
#include "ui/metrics.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>

namespace {

// The family of the font, or empty when no copy was found. Looked for once, by whichever thread
// asks first (the start-up's font worker registers it before it reads the font list, since
// registering a font afterwards throws that list away); a thread asking meanwhile waits.
const QString& loadedFamily()
{
    static const QString family = [] {
        for (const QString& path : IconFont::searchPaths()) {
            if (!QFile::exists(path)) {
                continue;
            }
            const int id = QFontDatabase::addApplicationFont(path);
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (id >= 0 && !families.isEmpty()) {
                return families.first();
            }
        }
        qWarning("[ui] Material icon font not found; icons will be blank");
        return QString();
    }();
    return family;
}

// Draws the glyph at whatever size and scale the icon is asked for, so it stays sharp on any
// screen.
class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(Icon icon, QColor color) : m_icon(icon), m_color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c = m_color;
        if (mode == QIcon::Disabled) {
            c.setAlphaF(c.alphaF() * 0.4f);
        }
        painter->save();
        painter->setPen(c);
        painter->setFont(IconFont::font(qMin(rect.width(), rect.height())));
        painter->drawText(rect, Qt::AlignCenter, IconFont::text(m_icon));
        painter->restore();
    }

    // A widget squeezed to nothing asks for an empty picture; a painter on it would only warn
    // ("Paint device returned engine == 0").
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty()) {
            return {};
        }
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(), size), mode, state);
        return pm;
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        QPixmap pm((QSizeF(size) * scale).toSize());
        if (pm.isNull()) {
            return pm;
        }
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            paint(&p, QRect(QPoint(), pm.size()), mode, state);
        }
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(m_icon, m_color); }

private:
    Icon m_icon;
    QColor m_color;
};

} // namespace

QStringList IconFont::searchPaths()
{
    const QString name = QStringLiteral("MaterialIcons-Regular.ttf");
    const QString appDir = QCoreApplication::applicationDirPath();
    return {
        appDir + QStringLiteral("/data/assets/fonts/") + name,
        appDir + QStringLiteral("/assets/fonts/") + name,
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/") + name,
    };
}

bool IconFont::ensureLoaded()
{
    return !loadedFamily().isEmpty();
}

QString IconFont::family()
{
    return loadedFamily();
}

QFont IconFont::font(qreal pixelSize)
{
    QFont f(family());
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QIcon IconFont::icon(Icon icon, const QColor& color)
{
    ensureLoaded();
    return QIcon(new GlyphIconEngine(icon, color));
}

QPixmap IconFont::pixmap(Icon icon, const QColor& color, int logicalSize, qreal dpr)
{
    return IconFont::icon(icon, color).pixmap(QSize(logicalSize, logicalSize), dpr);
}

IconLabel::IconLabel(Icon icon, const QColor& color, qreal sizeInEm, QWidget* parent)
    : QLabel(parent), m_icon(icon), m_color(color), m_sizeInEm(sizeInEm)
{
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A glyph is a picture to assistive technology: its code point read out means nothing.
    KitAccessibility::install();
    refresh();
}

void IconLabel::setIcon(Icon icon)
{
    m_icon = icon;
    refresh();
}

void IconLabel::setColor(const QColor& color)
{
    m_color = color;
    refresh();
}

void IconLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ParentChange) {
        refresh();
    }
}

void IconLabel::refresh()
{
    // Sized from the parent's text font, so the glyph keeps its place beside the text.
    const qreal base =
        QFontMetricsF(parentWidget() ? parentWidget()->font() : QApplication::font()).height();
    const int px = qRound(base * m_sizeInEm * 0.8);
    QFont f = IconFont::font(px);
    if (font() != f) {
        setFont(f);
    }
    setText(IconFont::text(m_icon));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_color);
    setPalette(p);
    setFixedSize(px + px / 4, px + px / 4);
}
