#pragma once

#include "submit/submit_rules.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;
class SubmitController;
class SwitchTile;

// The social-posting switches the signed-in user's level allows, each with its subtitle.
class SubmitSocialSwitches : public QWidget {
    Q_OBJECT
public:
    explicit SubmitSocialSwitches(SubmitController* controller, QWidget* parent = nullptr);

    // Rebuilds the rows when the gates changed, then shows the values.
    void sync();
    QList<SwitchTile*> tiles() const { return m_tiles; }

private:
    SubmitController* m_controller;
    QVBoxLayout* m_layout = nullptr;
    QList<SubmitRules::SocialSwitch> m_shown;
    QList<SwitchTile*> m_tiles;
};
