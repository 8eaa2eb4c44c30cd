#pragma once

#include "submit/submit_state.h"

#include <QObject>

// The incident types and the quick buttons built from them: the types' load, the choice of one,
// and the buttons kept per user locally and on the server.
class SubmitTypesController : public QObject {
    Q_OBJECT
public:
    explicit SubmitTypesController(SubmitState& state);

    QCoro::Task<> loadIncidentTypes();
    void selectType(qint64 typeId);
    QCoro::Task<> saveQuickButtons(QList<QuickDispatchButtonConfig> buttons);
    // The set the editor starts from.
    QList<QuickDispatchButtonConfig> editableQuickButtons() const;

private:
    QCoro::Task<> ensureQuickButtonsLoaded();
    void storeQuickButtonsLocal(const QList<QuickDispatchButtonConfig>& buttons, bool unsynced);

    SubmitState& m_s;
    // Counts the quick-button sets the user saved, so that work started before one of them
    // (the server fetch, an upload) can tell that a newer edit exists.
    int m_quickButtonEdits = 0;
};
