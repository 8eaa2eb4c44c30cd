#include "shell/change_password.h"

#include "backend/api_account.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/scheduler.h"
#include "shell/labelled_field.h"
#include "shell/shell_icons.h"
#include "ui/banner.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"

#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

using namespace std::chrono_literals;

ChangePasswordPage::ChangePasswordPage(AppServices services, QWidget* parent)
    : FormPage(QStringLiteral("Change Password"), parent,
               {.maxWidthEm = 34, .marginEm = 1.2, .steadyBesideScrollBar = true}),
      m_services(std::move(services))
{
    setBackground(Background::None);

    m_errorBanner = new Banner(Banner::Kind::Error, QString());
    m_successBanner = new Banner(Banner::Kind::Success, QString());
    addWidget(m_errorBanner);
    addWidget(m_successBanner);

    Panel* card = addSection(QStringLiteral("Update Password"));
    const auto passwordField = [card](const QString& label) {
        QLineEdit* edit = makeLabelledField(label, card, true);
        card->bodyLayout()->addWidget(edit->parentWidget());
        return edit;
    };
    m_currentController = passwordField(QStringLiteral("Current Password"));
    m_newController = passwordField(QStringLiteral("New Password"));
    m_confirmController = passwordField(QStringLiteral("Confirm New Password"));
    m_save = addFormButton(
        card, QStringLiteral("Save"), m_confirmController, this, [this]() { return submit(); },
        "[change password]");
    rebuild();
}

ChangePasswordPage::~ChangePasswordPage() = default;

void ChangePasswordPage::paintEvent(QPaintEvent*)
{
    // Black whatever the theme: the page is about the account, not the service's look.
    QPainter(this).fillRect(rect(), Qt::black);
}

void ChangePasswordPage::rebuild()
{
    m_errorBanner->setVisible(m_error.has_value());
    m_errorBanner->setText(m_error.value_or(QString()));
    m_successBanner->setVisible(m_success.has_value());
    m_successBanner->setText(m_success.value_or(QString()));
    m_save->setText(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    m_save->setIcon(m_saving ? QIcon() : IconFont::icon(ShellIcons::Save, Qt::black));
    m_save->setBusy(m_saving);
}

QCoro::Task<void> ChangePasswordPage::submit()
{
    if (m_saving) {
        co_return;
    }
    const QString token = m_services.session->token().value_or(QString()).trimmed();
    const QString current = m_currentController->text();
    const QString next = m_newController->text();
    const QString confirm = m_confirmController->text();
    std::optional<QString> problem;
    if (token.isEmpty()) {
        problem = QStringLiteral("Unauthorized (missing token). Please log out and log back in.");
    } else if (current.trimmed().isEmpty()) {
        problem = QStringLiteral("Current password is required.");
    } else if (next.trimmed().isEmpty()) {
        problem = QStringLiteral("New password is required.");
    } else if (next != confirm) {
        problem = QStringLiteral("New password and confirmation do not match.");
    } else if (next.trimmed().size() < 8) {
        problem = QStringLiteral("New password must be at least 8 characters.");
    }
    if (problem) {
        m_error = problem;
        rebuild();
        co_return;
    }

    ScreenGuard self(this);
    m_error.reset();
    m_success.reset();
    BusyScope busy(this, [this](bool on) {
        m_saving = on;
        rebuild();
    });
    try {
        co_await Api::accountPasswordChange(confirm, current, next, token);
        if (!self) {
            co_return;
        }
        self->m_success = QStringLiteral("Password updated.");
        self->rebuild();
        co_await SleepAwaiter(*self->m_services.scheduler, 500ms);
        if (!self) {
            co_return;
        }
        if (Navigator* nav = self->navigator()) {
            nav->pop(true);
        }
    } catch (const std::exception& e) {
        if (self) {
            self->m_error = displayText(e);
        }
    }
}
