#pragma once

#include "ui/dialogs.h"

#include <QPointer>

class FormField;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class Screen;
class SwitchTile;

// Asks the server to diagnose (and optionally test) push delivery for a user or an incident and
// shows its answer. One run at a time; a reply that arrives after the dialog or its screen has
// gone is dropped.
class PushDiagnosticsDialog : public Dialog {
    Q_OBJECT
public:
    // The requests carry the administration token.
    PushDiagnosticsDialog(Screen* screen, qint64 prefillUserId, QString adminToken);

    QCoro::Task<> runDiag();
    bool isRunning() const { return m_running; }

    FormField* userIdField() const { return m_userId; }
    FormField* incidentIdField() const { return m_incidentId; }
    SwitchTile* sendTestTile() const { return m_sendTest; }
    QPushButton* runButton() const { return m_run; }

protected:
    int preferredWidth() const override;

private:
    void render();

    QPointer<Screen> m_screen;
    QString m_adminToken;
    FormField* m_userId = nullptr;
    FormField* m_incidentId = nullptr;
    SwitchTile* m_sendTest = nullptr;
    QLabel* m_error = nullptr;
    QPlainTextEdit* m_output = nullptr;
    QPushButton* m_run = nullptr;
    QPushButton* m_close = nullptr;
    bool m_running = false;
    QString m_errorText;
    QString m_outputText;
};
