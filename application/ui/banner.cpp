#include "ui/banner.h"

#include "ui/kit_accessibility.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

namespace {

int gravity(Banner::Kind kind)
{
    switch (kind) {
    case Banner::Kind::Error:
        return 3;
    case Banner::Kind::Warning:
        return 2;
    case Banner::Kind::Success:
    case Banner::Kind::Info:
        break;
    }
    return 1;
}

} // namespace

// The one room of several banners: they lie on one another in it, and it shows one of those
// their page shows at a time.
class BannerRoom : public QWidget {
public:
    explicit BannerRoom(QWidget* parent) : QWidget(parent)
    {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void add(Banner* banner)
    {
        banner->m_shownByPage = !banner->isHidden();
        banner->m_room = this;
        static_cast<QGridLayout*>(layout())->addWidget(banner, 0, 0);
        m_banners.append(banner);
        arrange();
    }

    void arrange()
    {
        Banner* gravest = nullptr;
        for (Banner* banner : std::as_const(m_banners)) {
            if (banner->m_shownByPage &&
                (!gravest || gravity(banner->kind()) > gravity(gravest->kind()) ||
                 (gravity(banner->kind()) == gravity(gravest->kind()) &&
                  banner->m_shownAt > gravest->m_shownAt))) {
                gravest = banner;
            }
        }
        for (Banner* banner : std::as_const(m_banners)) {
            banner->QFrame::setVisible(banner == gravest);
        }
    }

private:
    QList<Banner*> m_banners;
};

QWidget* Banner::addSharingRoom(QBoxLayout* layout, std::initializer_list<Banner*> banners)
{
    auto* room = new BannerRoom(layout->parentWidget());
    for (Banner* banner : banners) {
        room->add(banner);
    }
    layout->addWidget(room);
    return room;
}

Banner::Banner(Kind kind, const QString& text, QWidget* parent) : QFrame(parent), m_kind(kind)
{
    setObjectName(QStringLiteral("banner"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    const int pad = Metrics::em(this, 0.7);
    // Thin above and below: the room kept while no message shows stays a strip, not a hole.
    const int rim = Metrics::em(this, 0.4);
    row->setContentsMargins(pad, rim, pad, rim);
    row->setSpacing(pad);
    m_icon = new IconLabel(Icon::InfoOutline, colorFor(kind), 1.1, this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    // A few lines of any text: a message naming a 5,000-character value would otherwise cover
    // the page it is about. The whole text is in the tooltip.
    m_label = new ClampedLabel(kMaxLines, this);
    m_label->setFullTextToolTip(true);
    m_label->setText(text);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    KitAccessibility::markAnnounced(this, m_label);
    restyle();
    setKeepsRoom(true);
}

void Banner::setKeepsRoom(bool keeps)
{
    m_keepsRoom = keeps;
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(keeps);
    policy.setVerticalPolicy(keeps ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    setSizePolicy(policy);
    if (!keeps) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    keepRoom();
}

void Banner::setVisible(bool visible)
{
    static quint64 shownCount = 0;
    if (visible && !m_shownByPage) {
        m_shownAt = ++shownCount;
    }
    m_shownByPage = visible;
    if (m_room) {
        m_room->arrange();
    } else {
        QFrame::setVisible(visible);
    }
    takeOutcome();
}

void Banner::setOutcomeOf(const QString& of)
{
    m_of = of;
    takeOutcome();
}

void Banner::takeOutcome()
{
    if (!m_of.isEmpty() && m_shownByPage && !text().isEmpty()) {
        SnackBar::withdraw(this, m_of);
    }
}

void Banner::keepRoom()
{
    if (!m_label || !m_keepsRoom) {
        return;
    }
    const QMargins pad = layout()->contentsMargins();
    const int text = m_label->fontMetrics().lineSpacing() * kMaxLines;
    setFixedHeight(pad.top() + pad.bottom() + std::max(text, m_icon->height()));
}

void Banner::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        keepRoom();
    }
}

QColor Banner::colorFor(Kind kind)
{
    switch (kind) {
    case Kind::Error:
        return Theme::error();
    case Kind::Warning:
        return Theme::warning();
    case Kind::Success:
        return Theme::success();
    case Kind::Info:
        break;
    }
    return Theme::info();
}

Icon Banner::iconFor(Kind kind)
{
    switch (kind) {
    case Kind::Error:
        return Icon::ErrorOutline;
    case Kind::Warning:
        return Icon::Warning;
    case Kind::Success:
        return Icon::CheckCircle;
    case Kind::Info:
        break;
    }
    return Icon::InfoOutline;
}

void Banner::setKind(Kind kind)
{
    m_kind = kind;
    restyle();
}

void Banner::setText(const QString& text)
{
    // A screen drawn again sets the same words again: they were spoken once.
    const bool changed = text != m_label->fullText();
    m_label->setText(text);
    // A banner left showing says its new words (a second failure after the first); one hidden
    // is named by them before it shows again.
    if (changed && !text.isEmpty()) {
        KitAccessibility::announce(this);
    }
    takeOutcome();
}

QString Banner::text() const
{
    return m_label->fullText();
}

void Banner::restyle()
{
    const QColor c = colorFor(m_kind);
    m_icon->setIcon(iconFor(m_kind));
    // The glyph alone in the kind's colour was lost on the tinted box (red on pink); on a solid
    // disc with a contrasting glyph it reads at any background.
    m_icon->setColor(Theme::onColor(c));
    const int disc = Metrics::em(this, 1.7);
    m_icon->setFixedSize(disc, disc);
    m_icon->setStyleSheet(
        QStringLiteral("background: %1; border-radius: %2px;").arg(c.name()).arg(disc / 2));
    setStyleSheet(QStringLiteral("#banner { background: rgba(%1,%2,%3,34); border: 1px solid "
                                 "rgba(%1,%2,%3,150); border-radius: 0.6em; }")
                      .arg(c.red())
                      .arg(c.green())
                      .arg(c.blue()));
    // Both roles: inside a scroll area's viewport the label draws with Text, not WindowText.
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    m_label->setPalette(p);
    setAccessibleDescription(m_kind == Kind::Error     ? QStringLiteral("error")
                             : m_kind == Kind::Warning ? QStringLiteral("warning")
                             : m_kind == Kind::Success ? QStringLiteral("success")
                                                       : QStringLiteral("info"));
}
