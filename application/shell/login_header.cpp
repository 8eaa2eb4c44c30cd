/*
 * Shows a rounded app icon beside a column of title, subtitle and weather line. The constructor
 * renders the icon once through appIcon, from an image file or as a drawn flame, and leaves the
 * three labels empty. setTexts then fills them together and can be called again whenever the texts
 * change; it also decides whether the weather line is visible.
 */
#include "shell/login_header.h"

#include "ui/icon_font.h"
#include "ui/kit_accessibility.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The shipped icon when the program has one beside it; otherwise a drawn stand-in.
QPixmap appIcon(int size, qreal dpr)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    // The first path that both exists and loads wins. A file that cannot be decoded falls through
    // to the next path, and after that to the drawing below.
    for (const QString& path : {appDir + QStringLiteral("/data/assets/app_icon.png"),
                                appDir + QStringLiteral("/assets/app_icon.png")}) {
        QPixmap source;
        if (QFile::exists(path) && source.load(path)) {
            // The pixmap is sized in device pixels while the painter works in logical ones: size
            // 44 at ratio 1.5 gives 66 by 66 pixels, still addressed as 0 to 44.
            QPixmap out(QSize(size, size) * dpr);
            out.setDevicePixelRatio(dpr);
            out.fill(Qt::transparent);
            QPainter p(&out);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
            p.setClipPath(clip);
            p.drawPixmap(QRectF(0, 0, size, size), source, source.rect());
            return out;
        }
    }
    QPixmap out(QSize(size, size) * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, size, size);
    g.setColorAt(0, QColor(0xFFFF8A3D));
    g.setColorAt(1, QColor(0xFFD8402B));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    // The corner radius matches the clip used for the file image, so the icon has one outline
    // either way.
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    p.setFont(IconFont::font(size * 0.62));
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, IconFont::text(Icon::Flame));
    return out;
}

} // namespace

LoginHeader::LoginHeader(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Metrics::em(this, 0.8));
    m_icon = new QLabel(this);
    const int size = Metrics::em(this, 2.75);
    m_icon->setFixedSize(size, size);
    m_icon->setPixmap(appIcon(size, devicePixelRatioF()));
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(Metrics::em(this, 0.1));
    m_title = textLabel({}, this, {.color = Qt::white, .scale = 1.6, .weight = QFont::Black});
    m_subtitle = textLabel({}, this, {.color = Theme::textSecondary(), .scale = 0.92});
    m_weather = textLabel({}, this,
                          {.color = QColor(0xFFFFC107), .scale = 0.92, .weight = QFont::DemiBold});
    // The weather line usually arrives after the form is on screen; its line is kept free so
    // that the form does not move under the user's pointer when it comes.
    QSizePolicy keep = m_weather->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_weather->setSizePolicy(keep);
    // A hidden label keeps the room of its size hint; the minimum makes that at least one line
    // even while the text is empty.
    m_weather->setMinimumHeight(QFontMetrics(m_weather->font()).lineSpacing());
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    column->addWidget(m_weather);
    row->addLayout(column, 1);
}

void LoginHeader::setTexts(const QString& title, const QString& subtitle,
                           const QString& weatherLine)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    m_weather->setText(weatherLine);
    // The weather's picture is drawn; its words are read.
    m_weather->setAccessibleName(KitAccessibility::spoken(weatherLine));
    // Text of spaces only counts as no weather line.
    m_weather->setVisible(!weatherLine.trimmed().isEmpty());
}
