#pragma once

#include "incidents/feed_rules.h"

#include <QScrollArea>

// The feed's row of category chips, each in its category's colour; the chosen one filled.
// Scrolls sideways when the window is narrower than the chips.
class RecentFilterBar : public QScrollArea {
    Q_OBJECT
public:
    explicit RecentFilterBar(IncidentFilter selected, QWidget* parent = nullptr);

Q_SIGNALS:
    void chosen(IncidentFilter filter);
};
