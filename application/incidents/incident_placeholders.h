#pragma once

// The detail page opens an incident's chat room from here.
#include "incidents/chat.h"
#include "ui/screen.h"

// The edit screen of one published incident, until it is built; it ends with false (nothing
// saved) when the user goes back.
class EditIncidentPage : public Screen {
    Q_OBJECT
public:
    explicit EditIncidentPage(qint64 incidentId, QWidget* parent = nullptr);
    qint64 incidentId() const { return m_incidentId; }

private:
    qint64 m_incidentId;
};
