/*
 * Runs the password-reset form: one identifier goes to the backend, and the reply appears in a
 * banner and a dialog before the page closes. sendResetEmail() records its progress in the state
 * members, and rebuild() copies them to the two banners and the button. BusyScope switches
 * m_sending through its callback, which also redraws. The ScreenGuard is tested after each wait,
 * since the page may be gone by then.
 */
#include "shell/reset_password.h"

#include "backend/api_account.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "shell/labelled_field.h"
#include "ui/banner.h"
#include "ui/dialogs.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

ResetPasswordPage::ResetPasswordPage(AppServices services, QWidget* parent)
    : FormPage(QStringLiteral("Reset Password"), parent,
               {.maxWidthEm = 34, .marginEm = 1.2, .steadyBesideScrollBar = true}),
      m_services(std::move(services))
{
    m_errorBanner = new Banner(Banner::Kind::Error, QString());
    m_successBanner = new Banner(Banner::Kind::Success, QString());
    addWidget(m_errorBanner);
    addWidget(m_successBanner);

    Panel* card = addSection(QStringLiteral("Reset Password"));
    card->bodyLayout()->addWidget(
        textLabel(QStringLiteral("Enter your username or email. If a matching account exists, a "
                                 "reset email with a temporary password will be sent."),
                  card, {.color = Theme::textSecondary()}));
    m_identifierController = makeLabelledField(QStringLiteral("Username or Email"), card);
    card->bodyLayout()->addWidget(m_identifierController->parentWidget());
    m_send = addFormButton(
        card, QStringLiteral("Send Reset Email"), m_identifierController, this,
        [this]() { return sendResetEmail(); }, "[reset password]");
    rebuild();
}

ResetPasswordPage::~ResetPasswordPage() = default;

void ResetPasswordPage::rebuild()
{
    m_errorBanner->setVisible(m_error.has_value());
    // Nobody is signed in here: no token is held to recognise one by in a server's words.
    m_errorBanner->setText(withoutCredentialShapes(m_error.value_or(QString())));
    m_successBanner->setVisible(m_success.has_value());
    m_successBanner->setText(m_success.value_or(QString()));
    m_send->setBusy(m_sending);
}

QCoro::Task<void> ResetPasswordPage::sendResetEmail()
{
    // A second call while a request is running does nothing, so requests from this page do not
    // overlap.
    if (m_sending) {
        co_return;
    }
    m_identifierController->clearFocus();
    const QString identifier = m_identifierController->text().trimmed();
    if (identifier.isEmpty()) {
        // A blank identifier is answered here, before the page turns busy or calls the backend.
        m_error = QStringLiteral("Enter your username or email.");
        rebuild();
        co_return;
    }
    ScreenGuard self(this);
    m_error.reset();
    m_success.reset();
    BusyScope busy(this, [this](bool on) {
        m_sending = on;
        rebuild();
    });
    try {
        const std::optional<QString> reply = co_await Api::requestPasswordReset(identifier);
        if (!self) {
            co_return;
        }
        // The fallback text is used only when the reply has no value; it leaves open whether the
        // account exists.
        const QString message = withoutHeldSecrets(
            reply.value_or(QStringLiteral("If an account exists, a reset email with a temporary "
                                          "password has been sent.")));
        self->m_success = message;
        // Redraws now because busy lives until the coroutine ends; without this the success banner
        // would stay hidden while the dialog is open.
        self->rebuild();
        co_await Dialogs::info(self.get(), QStringLiteral("Reset Email Sent"), message);
        if (!self) {
            co_return;
        }
        if (Navigator* nav = self->navigator()) {
            nav->pop();
        }
    } catch (const std::exception& e) {
        if (self) {
            // busy was declared outside the try, so it outlives this handler and its closing
            // callback draws the error.
            self->m_error = displayText(e);
        }
    }
}
