/*
 * Builds an administrator's dialog that sends one push diagnostics request and prints the JSON
 * reply, and lets the control panel open it. A press of Run starts runDiag(), which reads the
 * form, awaits the server and stores either an output text or an error text. render() turns
 * m_running and those two texts into widget state, so a change to them shows only after it is
 * called. The dialog can end while the request is out, so its members are not touched after the
 * wait until that has been checked.
 */
#include "admin/push_diagnostics.h"

#include "admin/admin_users.h"
#include "admin/approvals_widgets.h"
#include "admin/control_panel.h"
#include "backend/api_admin.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "ui/form_field.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Blank, non-numeric, overflowing, zero and negative input all give nullopt, so the request goes
// out without that ID instead of being refused: " 42 " gives 42, while "0" and "12a" give nothing.
std::optional<qint64> positiveId(const QString& text)
{
    bool ok = false;
    const auto value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 1) {
        return std::nullopt;
    }
    return value;
}
} // namespace

PushDiagnosticsDialog::PushDiagnosticsDialog(Screen* screen, qint64 prefillUserId,
                                             QString adminToken)
    : Dialog(screen, u"Push Diagnostics"_s), m_screen(screen), m_adminToken(std::move(adminToken))
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    m_userId = new FormField(u"User ID (optional)"_s, content);
    m_userId->lineEdit()->setText(QString::number(prefillUserId));
    m_incidentId = new FormField(u"Incident ID (optional)"_s, content);
    m_sendTest = new SwitchTile(u"Send test push"_s, {}, content);
    m_error = textLabel({}, ApprovalWidgets::red(), content);
    m_output = new QPlainTextEdit(content);
    m_output->setReadOnly(true);
    m_output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_output->setMinimumHeight(Metrics::em(this, 10));
    // The output's room is kept before there is any: arriving, it would narrow the pane for its
    // scroll bar and move the fields and the switch above it.
    QSizePolicy kept = m_output->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    m_output->setSizePolicy(kept);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_userId, m_incidentId, m_sendTest, m_error, m_output}) {
        column->addWidget(w);
    }
    column->addStretch(1);
    scroll->setWidget(content);
    setContent(scroll);
    m_close = addButton(u"Close"_s, ButtonRole::Text, QVariant());
    // Busy from the press until the answer; a second press sends nothing.
    ProgressButton* run =
        addSendingButton(u"Run"_s, ButtonRole::Primary, [this] { return runDiag(); });
    run->keepRoomFor(u"Running..."_s);
    m_run = run;
    m_run->setIcon(IconFont::icon(Icon::SettingsInputAntenna, Theme::textPrimary()));
    // Must come after both buttons are stored, since render() uses every widget without a null
    // check.
    render();
}

QCoro::Task<> PushDiagnosticsDialog::runDiag()
{
    if (m_running) {
        co_return;
    }
    // Both guards are taken before the wait, while the dialog and its screen are known to exist.
    QPointer<PushDiagnosticsDialog> dialog(this);
    ScreenGuard<Screen> screen(m_screen.data());
    m_running = true;
    m_errorText.clear();
    m_outputText.clear();
    render();
    PushDiagnosticsRequest request;
    // The ID fields stay editable during a run; the request keeps what they held at the press.
    request.userId = positiveId(m_userId->lineEdit()->text());
    request.incidentId = positiveId(m_incidentId->lineEdit()->text());
    request.sendTest = m_sendTest->isChecked();
    // Locals hold the outcome because the members may be gone when the answer arrives.
    std::optional<QString> output;
    std::optional<QString> failure;
    try {
        const auto reply = co_await Api::adminPushDiagnostics(m_adminToken, request);
        output = QString::fromStdString(reply.dump(2));
    } catch (const std::exception& e) {
        failure = AdminKit::failureText(e, AdminKit::ExceptionWord::Any);
    }
    if (!dialog || !screen || dialog->isFinished()) {
        co_return;
    }
    m_outputText = output.value_or(QString());
    m_errorText = failure.value_or(QString());
    m_running = false;
    render();
}

// One em is added on each side: if an em measures 16 pixels, the result is 560 + 2 * 16 = 592.
int PushDiagnosticsDialog::preferredWidth() const
{
    // The output is 560 logical pixels wide where the window allows it.
    return 560 + 2 * Metrics::em(this, 1);
}

void PushDiagnosticsDialog::render()
{
    m_sendTest->setEnabled(!m_running);
    m_close->setEnabled(!m_running);
    m_run->setText(m_running ? u"Running..."_s : u"Run"_s);
    setBoundedText(m_error, m_errorText);
    m_error->setVisible(!m_errorText.isEmpty());
    m_output->setPlainText(m_outputText);
    m_output->setVisible(!m_outputText.isEmpty());
}

QCoro::Task<> ControlPanelPage::openPushDiagnostics()
{
    qint64 prefill = 0;
    // The user selected in the editor takes precedence; the session's own user ID fills the field
    // only when nobody is selected.
    if (const auto& selected = editor().selected()) {
        prefill = selected->userId;
    } else {
        prefill = AdminUsers::sessionUserId(*m_services.session);
    }
    auto* dialog =
        new PushDiagnosticsDialog(this, prefill, AdminUsers::adminToken(*m_services.session));
    co_await dialog->exec();
}
