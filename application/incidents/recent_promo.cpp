/*
 * Builds a heading over a row of outlined link buttons and hands each press to the callback given
 * at construction. The promotion slot is consulted only while the row is built, so a later change
 * to it needs a new row.
 */
#include "incidents/recent_promo.h"

#include "incidents/incident_widgets.h"
#include "ui/icon_font.h"
#include "ui/labels.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kHeart = static_cast<Icon>(0xe87d);
constexpr auto kGroups = static_cast<Icon>(0xf233);
constexpr auto kCampaign = static_cast<Icon>(0xef49);

// The links of the promotion row: outlined, an icon over a one-line label.
QPushButton* promoButton(Icon icon, const QString& label, const QColor& color, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setIcon(IconFont::icon(icon, color));
    // The one argument fills both places marked %1, so text and border share the colour the icon
    // is drawn in.
    button->setStyleSheet(
        u"QPushButton { background: transparent; color: %1; border: 1px solid %1;"
        u" border-radius: 0.5em; padding: 0.45em; font-weight: 600; }"
        u"QPushButton:hover { background: rgba(255,255,255,20); }"_s.arg(color.name()));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}
} // namespace

RecentPromoRow::RecentPromoRow(const PromoSlot& slot, std::function<void(Link)> open,
                               QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textLabel(u"Want to help Nelvo Alerts"_s, Qt::white, this, true));
    auto* row = new QHBoxLayout;
    const auto add = [&](Icon icon, const QString& label, QColor color, Link link) {
        QPushButton* button = promoButton(icon, label, color, this);
        // open and link are captured by copy because the constructor's arguments are gone when a
        // button is pressed. The callback must hold a function, since calling an empty
        // std::function throws.
        connect(button, &QPushButton::clicked, this, [open, link] { open(link); });
        row->addWidget(button, 1);
    };
    // The feed's buttons carry no text of the reply's, so a link alone is enough to show them.
    if (slot.showsDonate(PromoSlot::Offer::LinkOnly)) {
        add(kHeart, u"Donate"_s, QColor(0xFF4EF97A), Link::Donate);
    }
    if (slot.showsRecruit(PromoSlot::Offer::LinkOnly)) {
        add(kGroups, u"Volunteer"_s, QColor(0xFFFF8F2B), Link::Volunteer);
    }
    // Sponsor has no condition, so the row holds at least this button.
    add(kCampaign, u"Sponsor"_s, QColor(0xFF2BC3FF), Link::Sponsor);
    layout->addLayout(row);
}
