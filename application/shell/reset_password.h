/*
 * Declares a page whose one field feeds sendResetEmail(); the error, success and sending members
 * are the state that rebuild() turns into banners and button.
 */
#pragma once

#include "shell/app_services.h"
#include "ui/form_page.h"

#include <QCoroTask>
#include <optional>

class Banner;
class ProgressButton;
class QLineEdit;

// Asks the backend to mail a temporary password for a username or e-mail address.
class ResetPasswordPage : public FormPage {
    Q_OBJECT
public:
    explicit ResetPasswordPage(AppServices services, QWidget* parent = nullptr);
    ~ResetPasswordPage() override;

    // Returns without a request when one is already running or the field is blank.
    QCoro::Task<void> sendResetEmail();

    QLineEdit* identifierField() const { return m_identifierController; }
    ProgressButton* sendButton() const { return m_send; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& success() const { return m_success; }
    bool isSending() const { return m_sending; }

private:
    void rebuild();

    AppServices m_services;
    QLineEdit* m_identifierController = nullptr;
    bool m_sending = false;
    // Cleared together with m_error when a request starts, so an old outcome does not linger.
    std::optional<QString> m_success;
    std::optional<QString> m_error;

    Banner* m_errorBanner = nullptr;
    Banner* m_successBanner = nullptr;
    ProgressButton* m_send = nullptr;
};
