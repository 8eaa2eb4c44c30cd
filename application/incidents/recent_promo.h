#pragma once

#include "backend/promo_slot.h"

#include <QWidget>
#include <functional>

// The feed's promotion row for subscribers: a heading over outlined Donate, Volunteer and
// Sponsor buttons. Donate and Volunteer show only where the promotion rule lets them.
class RecentPromoRow : public QWidget {
    Q_OBJECT
public:
    enum class Link { Donate, Volunteer, Sponsor };
    // `open` is told which button was pressed, and opens the link that button has then.
    RecentPromoRow(const PromoSlot& slot, std::function<void(Link)> open,
                   QWidget* parent = nullptr);
};
