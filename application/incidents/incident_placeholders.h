#pragma once

#include "ui/screen.h"

// The chat room of one incident, until the dispatcher chat is built.
class ChatPage : public Screen {
    Q_OBJECT
public:
    explicit ChatPage(qint64 incidentId, QWidget* parent = nullptr);
    qint64 incidentId() const { return m_incidentId; }

private:
    qint64 m_incidentId;
};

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
