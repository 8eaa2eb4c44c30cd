/*
 * Shows one switch tile for each social posting option the gates allow and passes clicks on to the
 * controller. sync() rebuilds the tiles only when the set of options differs, then copies the
 * values and the submitting lock from the form.
 */
#include "submit/submit_social.h"

#include "submit/submit_controller.h"
#include "ui/switch.h"

#include <QVBoxLayout>

SubmitSocialSwitches::SubmitSocialSwitches(SubmitController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    sync();
}

void SubmitSocialSwitches::sync()
{
    const auto visible = SubmitRules::visibleSocialSwitches(m_controller->gates());
    QList<SubmitRules::SocialSwitch> which;
    for (const auto& s : visible) {
        which.append(s.which);
    }
    if (which != m_shown) {
        qDeleteAll(m_tiles);
        m_tiles.clear();
        for (const auto& s : visible) {
            auto* tile = new SwitchTile(s.title, s.subtitle, this);
            // Captured by value, because the loop's s is gone by the time a click arrives.
            const auto id = s.which;
            connect(tile, &SwitchTile::clicked, this,
                    [this, id](bool on) { m_controller->setSocial(id, on); });
            m_layout->addWidget(tile);
            m_tiles.append(tile);
        }
        m_shown = which;
    }
    const auto& form = m_controller->form();
    // m_tiles and m_shown are filled from the same list in the same order, so one index serves
    // both.
    for (int i = 0; i < m_tiles.size(); ++i) {
        m_tiles.at(i)->setChecked(SubmitRules::socialValue(form.social, m_shown.at(i)));
        m_tiles.at(i)->setEnabled(!form.submitting);
    }
}
