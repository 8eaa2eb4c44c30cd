/*
 * Turns the optional welcome content into the sign-in screen's look and builds the widgets that
 * show it. LoginVisual::fromContent picks colours, symbol and words from the weather theme, or
 * else from the time of day; the backdrop paints that look, and BriefingCard::setContent combines
 * it with the content to fill its lines. The other widgets take plain values: texts for the header
 * and error banner, a title for the form card, and a Values record that AdContactBanner keeps to
 * decide which panels show and which link a click opens. Setters replace what was shown before.
 */
#include "shell/login_visuals.h"

#include "backend/app_config.h"
#include "platform/clock.h"
#include "platform/url_launcher.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <array>

namespace {

// Absent and blank text both come back empty, so callers need a single isEmpty() test.
QString trimmed(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

// Code points above 0xFFFF, such as 0x1F327, need two UTF-16 units, which fromUcs4 produces. A
// trailing 0xFE0F is the variation selector that asks for the colour emoji form of the symbol
// before it.
QString symbols(std::initializer_list<char32_t> codePoints)
{
    QString out;
    for (char32_t cp : codePoints) {
        out += QString::fromUcs4(&cp, 1);
    }
    return out;
}

// The braces fill LoginVisual by position, so the argument order here has to follow that type. The
// colours are written as 0xAARRGGBB, and fromRgba keeps the alpha byte that QColor's QRgb
// constructor would ignore.
LoginVisual look(QRgb bg, QRgb mid, QRgb end, QRgb accent, QString symbol, const char16_t* title,
                 const char16_t* subtitle, QString timeOfDay)
{
    return LoginVisual{QColor::fromRgba(bg),  QColor::fromRgba(mid),  QColor::fromRgba(end),
                       QColor::fromRgba(accent), std::move(symbol), QString::fromUtf16(title),
                       QString::fromUtf16(subtitle), std::move(timeOfDay)};
}

// Changes one role in a copy of the label's palette, so the other roles stay as they were.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// Plain text format makes markup in loaded texts appear as literal characters instead of being
// rendered. The scale multiplies the inherited point size, so the font must be one sized in
// points.
QLabel* plainLabel(QWidget* parent, qreal scale = 1.0, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(weight);
    label->setFont(f);
    return label;
}

// The shipped icon when the program has one beside it; otherwise a drawn stand-in.
QPixmap appIcon(int size, qreal dpr)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    for (const QString& path : {appDir + QStringLiteral("/data/assets/app_icon.png"),
                                appDir + QStringLiteral("/assets/app_icon.png")}) {
        QPixmap source;
        // An image that exists but does not load is treated like a missing one: the loop tries the
        // next path, and the drawing after the loop is the last resort.
        if (QFile::exists(path) && source.load(path)) {
            // With size 40 and ratio 2 the pixmap has 80 by 80 pixels, yet the drawing below still
            // uses 0 to 40, because the painter honours the ratio set on the pixmap. Setting the
            // ratio after opening the painter would be too late for that.
            QPixmap out(QSize(size, size) * dpr);
            // A new pixmap has undefined pixels, so it is cleared below before the clipped image
            // is drawn; the corners outside the clip stay transparent.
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
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
    p.setFont(IconFont::font(size * 0.62));
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, IconFont::text(Icon::Flame));
    return out;
}

} // namespace

// ---- the look ----

QString LoginVisual::resolveTimeOfDay(const std::optional<QString>& timeOfDay)
{
    // A given word wins over the clock, whatever it says: " Dusk " becomes "dusk" and is returned
    // although no look is named so. Lower case matters because the comparisons in fromContent and
    // the backdrop are exact.
    const QString given = trimmed(timeOfDay).toLower();
    if (!given.isEmpty()) {
        return given;
    }
    // Whole local hours decide: 5 to 11 is morning, 12 to 16 afternoon, 17 to 20 evening, and 21
    // to 4 falls through to night. So 20:59 is still evening and 21:00 is night.
    const int hour = Clock::now().toLocalTime().time().hour();
    if (hour >= 5 && hour <= 11) {
        return QStringLiteral("morning");
    }
    if (hour >= 12 && hour <= 16) {
        return QStringLiteral("afternoon");
    }
    if (hour >= 17 && hour <= 20) {
        return QStringLiteral("evening");
    }
    return QStringLiteral("night");
}

// The weather theme is tested before the time of day, so a storm in the morning gets the storm
// look. Weather looks carry the resolved time along, which is how a storm at night still gets
// stars in the backdrop. A missing theme, or one not listed here, moves on to the looks by time.
LoginVisual LoginVisual::fromContent(const std::optional<WelcomeContent>& content)
{
    const QString theme = content ? trimmed(content->weatherTheme).toLower() : QString();
    const QString time = resolveTimeOfDay(content ? content->timeOfDay : std::nullopt);

    if (theme == u"storm") {
        return look(0xFF12172D, 0xFF1B223F, 0xFF0C1020, 0xFF9EAFFF, symbols({0x26C8}),
                    u"Storm Watch", u"Thunderstorms nearby", time);
    }
    if (theme == u"snow") {
        return look(0xFF1B324E, 0xFF36506B, 0xFF182535, 0xFFBCE3FF, symbols({0x2744, 0xFE0F}),
                    u"Winter Conditions", u"Cold conditions across the region", time);
    }
    if (theme == u"rain") {
        return look(0xFF10283D, 0xFF1A3A56, 0xFF0D1B2D, 0xFF79C9FF, symbols({0x1F327}),
                    u"Rainfall Across ZEL", u"Wet conditions across the region", time);
    }
    if (theme == u"fog") {
        return look(0xFF2A2E35, 0xFF3A414A, 0xFF22262C, 0xFFD0D6DE, symbols({0x1F32B}),
                    u"Reduced Visibility", u"Low-visibility conditions", time);
    }
    if (theme == u"wind") {
        return look(0xFF183039, 0xFF21424E, 0xFF12252D, 0xFF9DE8EB, symbols({0x1F4A8}),
                    u"Windy Conditions", u"Windy across the region", time);
    }
    if (time == u"morning") {
        return look(0xFF3E5F99, 0xFF84AEEB, 0xFFF1A85E, 0xFFFFD788, symbols({0x1F324}),
                    u"Morning Briefing", u"Clear morning conditions", QStringLiteral("morning"));
    }
    if (time == u"afternoon") {
        return look(0xFF2363AF, 0xFF5A9BF0, 0xFFF0A04A, 0xFFFFC96D, symbols({0x2600, 0xFE0F}),
                    u"Afternoon Operations", u"Clear daytime conditions",
                    QStringLiteral("afternoon"));
    }
    if (time == u"evening") {
        return look(0xFF372344, 0xFF7B4358, 0xFFF07A33, 0xFFFFB269, symbols({0x1F307}),
                    u"Evening Watch", u"Calm evening conditions", QStringLiteral("evening"));
    }
    // Catches night and also any unknown word such as "dusk". The time is written as "night" here
    // instead of being passed on, so that it matches these colours and the backdrop's exact test
    // for stars.
    return look(0xFF101634, 0xFF1C2351, 0xFF0A0F24, 0xFFC9D7FF, symbols({0x1F319}), u"Night Watch",
                u"Clear overnight conditions", QStringLiteral("night"));
}

// Parts that are missing or blank are left out along with their separator: no emoji, "Light rain"
// and 54 give "Light rain" and "54°F" with two spaces between. The temperature is tested for
// presence, not value, so 0°F is shown. Without content the result is empty, which
// LoginHeader::setTexts treats as no weather line.
QString loginWeatherHeadline(const std::optional<WelcomeContent>& content)
{
    if (!content) {
        return {};
    }
    QStringList parts;
    if (const QString e = trimmed(content->weatherEmoji); !e.isEmpty()) {
        parts << e;
    }
    if (const QString s = trimmed(content->weatherSummary); !s.isEmpty()) {
        parts << s;
    }
    if (content->weatherTemperatureF) {
        parts << QString::number(*content->weatherTemperatureF) + QStringLiteral("°F");
    }
    return parts.join(QStringLiteral("  "));
}

// ---- the backdrop ----

void LoginBackdrop::paintOrb(QPainter& painter, const QRectF& box, const QColor& color)
{
    // A blurred shadow of a circle: full colour inside the circle's spread, fading out over
    // the blur radius.
    const qreal size = box.width();
    // Only the box's width sets the radii, so the box is expected to be square. For the 250 wide
    // glow, inner is 135 and outer 190.
    const qreal inner = size / 2 + size * 0.04;
    const qreal outer = inner + size * 0.22;
    QRadialGradient g(box.center(), outer);
    QColor c = color;
    // The four stops run from full colour at the centre, through full colour at about 0.39 of the
    // radius and half alpha at about 0.71, to zero alpha at the rim. Ending at zero keeps the
    // ellipse drawn below from showing an edge.
    g.setColorAt(0, c);
    g.setColorAt(inner / outer * 0.55, c);
    c.setAlphaF(color.alphaF() * 0.5);
    g.setColorAt(inner / outer, c);
    c.setAlpha(0);
    g.setColorAt(1, c);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(g);
    painter.drawEllipse(box.center(), outer, outer);
    painter.restore();
}

void LoginBackdrop::paintStars(QPainter& painter, const QRectF& area)
{
    // Left and top offsets as fractions of the area, confined to the upper 9 to 26 percent of its
    // height. In an area of 1000 by 800 at the origin the first star sits at 100, 112.
    static constexpr std::array<std::pair<qreal, qreal>, 12> positions{{{0.10, 0.14},
                                                                        {0.18, 0.10},
                                                                        {0.27, 0.18},
                                                                        {0.36, 0.12},
                                                                        {0.46, 0.17},
                                                                        {0.56, 0.09},
                                                                        {0.66, 0.15},
                                                                        {0.77, 0.11},
                                                                        {0.85, 0.18},
                                                                        {0.92, 0.10},
                                                                        {0.72, 0.24},
                                                                        {0.25, 0.26}}};
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 178));
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // Even entries are slightly larger than odd ones, which varies the stars without storing a
        // size for each.
        const qreal d = i % 2 == 0 ? 2.2 : 1.6;
        const QPointF topLeft(area.left() + positions[i].first * area.width(),
                              area.top() + positions[i].second * area.height());
        painter.drawEllipse(QRectF(topLeft, QSizeF(d, d)));
    }
    painter.restore();
}

void LoginBackdrop::gradientFallback(QPainter& painter, const QRectF& area,
                                     const LoginVisual& visual)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The glows reach beyond the area on purpose, so the clip has to be set before they are drawn;
    // restore() at the end removes it again.
    painter.setClipRect(area);
    QLinearGradient diagonal(area.topLeft(), area.bottomRight());
    diagonal.setColorAt(0, visual.background);
    diagonal.setColorAt(0.5, visual.gradientMid);
    diagonal.setColorAt(1, visual.gradientEnd);
    painter.fillRect(area, diagonal);

    paintOrb(painter, QRectF(area.right() + 70 - 300, area.top() - 110, 300, 300),
             Theme::withAlpha(visual.accent, 0.2));
    // This box starts 95 left of the area and ends 110 above its bottom edge, so part of the glow
    // is cut off at the left.
    paintOrb(painter, QRectF(area.left() - 95, area.bottom() - 110 - 250, 250, 250),
             QColor(255, 255, 255, 26));
    if (visual.timeOfDay == u"night") {
        paintStars(painter, area);
    }
    // The shade goes on after the stars and glows so that they darken with the gradient. Its black
    // grows from alpha 0 at the top to 20 halfway and 71 at the bottom.
    QLinearGradient shade(area.topLeft(), area.bottomLeft());
    shade.setColorAt(0, Qt::transparent);
    shade.setColorAt(0.5, QColor(0, 0, 0, 20));
    shade.setColorAt(1, QColor(0, 0, 0, 71));
    painter.fillRect(area, shade);
    painter.restore();
}

// ---- header ----

LoginHeader::LoginHeader(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Metrics::em(this, 0.8));
    m_icon = new QLabel(this);
    const int size = Metrics::em(this, 2.75);
    m_icon->setFixedSize(size, size);
    // The icon is rendered for the pixel ratio that applies while the header is being constructed.
    m_icon->setPixmap(appIcon(size, devicePixelRatioF()));
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(Metrics::em(this, 0.1));
    m_title = plainLabel(this, 1.6, QFont::Black);
    setTextColor(m_title, Qt::white);
    m_subtitle = plainLabel(this, 0.92);
    setTextColor(m_subtitle, Theme::textSecondary());
    m_weather = plainLabel(this, 0.92, QFont::DemiBold);
    setTextColor(m_weather, QColor(0xFFFFC107));
    // The weather line usually arrives after the form is on screen; its line is kept free so
    // that the form does not move under the user's pointer when it comes.
    QSizePolicy keep = m_weather->sizePolicy();
    // Hidden widgets normally give up their space in a layout; this flag keeps it. The minimum
    // height below covers the time before any text is set.
    keep.setRetainSizeWhenHidden(true);
    m_weather->setSizePolicy(keep);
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
    // Tests the trimmed text, so a line of spaces hides the label while its place remains.
    m_weather->setVisible(!weatherLine.trimmed().isEmpty());
}

// ---- error banner ----

ErrorBanner::ErrorBanner(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("errorBanner"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#errorBanner { background: rgba(255,82,82,46);"
                                 " border: 1px solid rgba(255,82,82,200); border-radius: 0.7em; }"));
    auto* layout = new QHBoxLayout(this);
    const int pad = Metrics::em(this, 0.75);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(pad);
    layout->addWidget(new IconLabel(Icon::ErrorOutline, Theme::error(), 1.3, this), 0,
                      Qt::AlignTop);
    m_label = plainLabel(this, 1.0, QFont::Bold);
    // Lets the user select the message with the mouse and copy it.
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(m_label, Qt::white);
    layout->addWidget(m_label, 1);
}

// Replaces the words only; showing or hiding the banner is left to its owner.
void ErrorBanner::setText(const QString& text)
{
    m_label->setText(text);
}

QString ErrorBanner::text() const
{
    return m_label->text();
}

// ---- form card ----

LoginCard::LoginCard(const QString& title, QWidget* parent) : QFrame(parent)
{
    // The selector below uses this name, which limits the frame's border and background to the
    // card itself.
    setObjectName(QStringLiteral("loginCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#loginCard { background: rgba(9,13,24,215);"
                                 " border: 1px solid rgba(255,255,255,40); border-radius: 1.1em; }"));
    // The card owns the effect, and the lengths are in em, so the shadow scales with the font.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(Metrics::em(this, 1.6));
    shadow->setOffset(0, Metrics::em(this, 0.4));
    shadow->setColor(QColor(0, 0, 0, 110));
    setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(this);
    const int pad = Metrics::em(this, 1.2);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(Metrics::em(this, 0.8));
    auto* heading = plainLabel(this, 1.45, QFont::Black);
    heading->setText(title);
    setTextColor(heading, Qt::white);
    layout->addWidget(heading);
    // Starts empty under the heading; contentLayout() gives it to whoever adds the form's fields.
    m_content = new QVBoxLayout;
    m_content->setSpacing(Metrics::em(this, 0.7));
    layout->addLayout(m_content);
}

// ---- briefing card ----

// Word-wrapped text cut after a number of lines with an ellipsis.
class ClampedLabel : public QWidget {
public:
    ClampedLabel(int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(maxLines)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    void setText(const QString& text)
    {
        // A new text can wrap to a different number of lines, so the layout is told to ask for the
        // height again and the label is repainted.
        m_text = text;
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    // Uses the same lines() as paintEvent, so the reserved height matches what is drawn. Rounding
    // up keeps the last line whole: three lines of 17.4 make 52.2 and reserve 53. Empty text needs
    // no height.
    int heightForWidth(int width) const override
    {
        return int(std::ceil(lines(width).size() * QFontMetricsF(font()).lineSpacing()));
    }
    QSize sizeHint() const override { return {Metrics::em(this, 16), heightForWidth(Metrics::em(this, 16))}; }
    QSize minimumSizeHint() const override { return {Metrics::em(this, 4), 0}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        const QFontMetricsF fm(font());
        qreal y = 0;
        for (const QString& line : lines(width())) {
            p.drawText(QRectF(0, y, width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignTop, line);
            y += fm.lineSpacing();
        }
    }

private:
    // Breaks the text for the given width into at most m_maxLines strings. It keeps no cache, so
    // each height query and each paint lays the text out again. The limit must be at least 1,
    // because the cut happens when m_maxLines - 1 lines are already collected.
    QStringList lines(int width) const
    {
        QStringList out;
        if (m_text.isEmpty() || width <= 0) {
            return out;
        }
        const QFontMetricsF fm(font());
        QTextLayout layout(m_text, font());
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            // The width must be set before the line's length is read, since it decides how many
            // characters the line takes.
            line.setLineWidth(width);
            // The last permitted line receives all the remaining text, not just what wrapping
            // would give it. With a limit of 3 this happens once two lines are collected. Folding
            // whitespace makes the rest a single line, and elidedText adds the ellipsis only if
            // that line is too wide.
            if (out.size() == m_maxLines - 1) {
                const QString rest = m_text.mid(line.textStart()).simplified();
                out << fm.elidedText(rest, Qt::ElideRight, width);
                break;
            }
            // Trimming drops the space at which the line was wrapped.
            out << m_text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return out;
    }

    QString m_text;
    int m_maxLines;
};

BriefingCard::Texts BriefingCard::texts(const std::optional<WelcomeContent>& content,
                                        const LoginVisual& visual)
{
    Texts t;
    // The look's subtitle stands in when there is no content or it carries no summary at all.
    t.summary = (content && content->weatherSummary ? *content->weatherSummary : visual.subtitle)
                    .trimmed();
    // Without content the remaining texts stay empty, and setContent hides their labels.
    if (content) {
        QStringList details;
        if (content->weatherTemperatureF) {
            details << QString::number(*content->weatherTemperatureF) + QStringLiteral("°F");
        }
        // Calm air is left out, while a temperature of 0 is kept. With 54, a wind of 12 and the
        // location "Harbor" the line reads "54°F • Wind 12 mph • Harbor"; with a wind of 0 it
        // reads "54°F • Harbor".
        if (content->weatherWindMph && *content->weatherWindMph > 0) {
            details << QStringLiteral("Wind ") + QString::number(*content->weatherWindMph) +
                           QStringLiteral(" mph");
        }
        if (const QString where = trimmed(content->weatherLocation); !where.isEmpty()) {
            details << where;
        }
        t.details = details.join(QStringLiteral(" • "));
        t.fact = content->factText.trimmed();
        if (const QString source = content->factSource.trimmed(); !source.isEmpty()) {
            t.sourceLine = QStringLiteral("Daily fact • ") + source;
        }
    }
    return t;
}

// Builds the labels without texts. The card's background and border, and the colour of the details
// line, depend on the look and are set in setContent.
BriefingCard::BriefingCard(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("briefingCard"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    const int pad = Metrics::em(this, 1.0);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(Metrics::em(this, 0.5));

    auto* row = new QHBoxLayout;
    row->setSpacing(Metrics::em(this, 0.8));
    m_emoji = plainLabel(this, 2.2);
    // Wrapping is turned off so that a symbol made of several code points stays on one line.
    m_emoji->setWordWrap(false);
    row->addWidget(m_emoji, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(Metrics::em(this, 0.1));
    m_title = plainLabel(this, 1.15, QFont::Black);
    setTextColor(m_title, Qt::white);
    m_summary = plainLabel(this);
    setTextColor(m_summary, Theme::textSecondary());
    column->addWidget(m_title);
    column->addWidget(m_summary);
    row->addLayout(column, 1);
    layout->addLayout(row);

    m_details = plainLabel(this, 1.0, QFont::DemiBold);
    layout->addWidget(m_details);
    m_fact = new ClampedLabel(3, this);
    // ClampedLabel paints with the palette's WindowText role, so its colour is set there, on a
    // copy of the card's palette.
    m_fact->setPalette([this] {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, Qt::white);
        return p;
    }());
    layout->addWidget(m_fact);
    m_source = plainLabel(this, 0.85);
    setTextColor(m_source, Theme::textDimmed());
    layout->addWidget(m_source);
}

void BriefingCard::setContent(const std::optional<WelcomeContent>& content,
                              const LoginVisual& visual)
{
    const Texts t = texts(content, visual);
    const QColor border = Theme::withAlpha(visual.accent, 0.2);
    // The chained arg() calls replace the lowest numbered marker each time, so red, green, blue
    // and alpha have to stay in this order. The whole sheet is rebuilt on each call because the
    // accent may have changed.
    setStyleSheet(QStringLiteral("#briefingCard { background: rgba(9,13,24,190);"
                                 " border: 1px solid rgba(%1,%2,%3,%4); border-radius: 1em; }")
                      .arg(border.red())
                      .arg(border.green())
                      .arg(border.blue())
                      .arg(border.alpha()));
    m_emoji->setText(visual.emoji);
    m_title->setText(visual.title);
    m_summary->setText(t.summary);
    // Each empty line is hidden so that it leaves no gap in the card, and is shown again when a
    // later call brings text.
    m_summary->setVisible(!t.summary.isEmpty());
    m_details->setText(t.details);
    setTextColor(m_details, visual.accent);
    m_details->setVisible(!t.details.isEmpty());
    m_fact->setText(t.fact);
    m_fact->setVisible(!t.fact.isEmpty());
    m_source->setText(t.sourceLine);
    m_source->setVisible(!t.sourceLine.isEmpty());
}

// ---- promotion panels ----

QColor PromoColors::sponsored()
{
    return QColor(0xFF42A5F5);
}

QColor PromoColors::volunteer()
{
    return QColor(0xFFFF9800);
}

QColor PromoColors::donation()
{
    return QColor(0xFF4CAF50);
}

// The whole panel is one button: the heading and body labels do not take mouse presses, so a click
// on the words reaches it. Strong focus lets it be reached with Tab as well as by clicking, and
// the heading doubles as its accessible name.
PromoPanel::PromoPanel(Icon icon, const QString& heading, const QColor& color, Icon linkIcon,
                       QWidget* parent)
    : QAbstractButton(parent), m_color(color)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The height is fixed to the size hint, which follows the layout, while the width takes
    // whatever is offered.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(heading);
    setText(heading);
    auto* row = new QHBoxLayout(this);
    const int pad = Metrics::em(this, 0.8);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(pad);

    auto* tile = new IconLabel(icon, color, 1.5, this);
    const int tileSize = Metrics::em(this, 2.4);
    tile->setFixedSize(tileSize, tileSize);
    tile->setAlignment(Qt::AlignCenter);
    tile->setObjectName(QStringLiteral("promoTile"));
    tile->setStyleSheet(QStringLiteral("#promoTile { background: rgba(%1,%2,%3,46);"
                                       " border-radius: 0.5em; }")
                            .arg(color.red())
                            .arg(color.green())
                            .arg(color.blue()));
    row->addWidget(tile, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(Metrics::em(this, 0.15));
    m_heading = plainLabel(this, 1.0, QFont::Bold);
    m_heading->setText(heading);
    setTextColor(m_heading, color.lighter(130));
    m_body = plainLabel(this, 0.95);
    setTextColor(m_body, Qt::white);
    column->addWidget(m_heading);
    column->addWidget(m_body);
    row->addLayout(column, 1);
    row->addWidget(new IconLabel(linkIcon, Theme::textSecondary(), 1.2, this), 0,
                   Qt::AlignVCenter);
}

void PromoPanel::setBodyText(const QString& text)
{
    m_body->setText(text);
    // A different body text can change the height, so the parent layout has to ask for it again.
    updateGeometry();
}

QString PromoPanel::heading() const
{
    return m_heading->text();
}

QString PromoPanel::bodyText() const
{
    return m_body->text();
}

QSize PromoPanel::sizeHint() const
{
    // The tile and labels in the layout determine the size; the base class answers only when no
    // layout is set.
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

// QAbstractButton has no painting of its own, so the frame is drawn here and the child labels
// appear on top of it.
void PromoPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = Metrics::emF(this, 0.8);
    // A pen 1 wide is centred on its path, so an inset of half a unit keeps the stroke inside the
    // widget: a width of 200 gives a frame from 0.5 to 199.5.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = m_color;
    // Hovering or pressing strengthens the fill, and keyboard focus shows in the border, so the
    // two states can be seen together.
    fill.setAlpha(underMouse() || isDown() ? 54 : 32);
    p.setBrush(fill);
    p.setPen(QPen(Theme::withAlpha(m_color, hasFocus() ? 0.9 : 0.45), 1));
    p.drawRoundedRect(frame, radius, radius);
}

AdContactBanner::AdContactBanner(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Metrics::em(this, 0.6));
    m_sponsored = new PromoPanel(ShellIcons::Campaign, QStringLiteral("Sponsored Placement"),
                                 PromoColors::sponsored(), ShellIcons::OpenInNew, this);
    m_recruit = new PromoPanel(ShellIcons::Group, QStringLiteral("Volunteer Dispatch Team"),
                               PromoColors::volunteer(), ShellIcons::OpenInNew, this);
    m_donate = new PromoPanel(ShellIcons::Favorite, QStringLiteral("Support Our Non-Profit"),
                              PromoColors::donation(), ShellIcons::OpenInNew, this);
    column->addWidget(m_sponsored);
    column->addWidget(m_recruit);
    column->addWidget(m_donate);
    // The slots read m_values at the time of the click, so the connections made here stay right
    // after setValues supplies new links.
    connect(m_sponsored, &QAbstractButton::clicked, this, &AdContactBanner::open);
    connect(m_recruit, &QAbstractButton::clicked, this, &AdContactBanner::openRecruit);
    connect(m_donate, &QAbstractButton::clicked, this, &AdContactBanner::openDonate);
}

void AdContactBanner::setValues(const Values& values)
{
    // Stored first because showRecruit() and showDonate() below read m_values, not the argument.
    // The sponsored panel has no such condition and is shown whenever the banner is.
    m_values = values;
    m_sponsored->setBodyText(values.adText);
    m_recruit->setBodyText(values.recruitText);
    m_donate->setBodyText(values.donateText);
    m_recruit->setVisible(showRecruit());
    m_donate->setVisible(showDonate());
}

// A panel needs both a link and a text, so one that would lead nowhere or say nothing stays
// hidden. Demo deployments never show it.
bool AdContactBanner::showRecruit() const
{
    return !AppConfig::isDemoDeployment() && !m_values.recruitUrl.trimmed().isEmpty() &&
           !m_values.recruitText.trimmed().isEmpty();
}

// Follows the same rule as the volunteer panel: a text with a link of spaces only is not enough.
bool AdContactBanner::showDonate() const
{
    return !AppConfig::isDemoDeployment() && !m_values.donateUrl.trimmed().isEmpty() &&
           !m_values.donateText.trimmed().isEmpty();
}

void AdContactBanner::openAsGiven(const QString& link)
{
    // The link goes out exactly as configured; the opener refuses anything but web and mail
    // addresses, so a banner can never start a program.
    const QUrl url(link, QUrl::StrictMode);
    // Strict parsing turns a malformed link, such as one with a lone percent sign, into an invalid
    // URL instead of correcting it. An empty or invalid link makes the click do nothing, with no
    // message.
    if (link.isEmpty() || !url.isValid()) {
        return;
    }
    (void)launchUrl(url);
}

void AdContactBanner::open()
{
    openAsGiven(m_values.adUrl);
}

void AdContactBanner::openRecruit()
{
    openAsGiven(m_values.recruitUrl);
}

void AdContactBanner::openDonate()
{
    openAsGiven(m_values.donateUrl);
}
