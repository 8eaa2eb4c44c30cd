#pragma once

#include "shell/app_services.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <optional>

class ProgressButton;
class QLabel;
class QLineEdit;
class Banner;

// Public sign-up: derives the login ID from the names, tries numbered IDs when the backend
// says one is taken, and returns to the sign-in screen after telling the user the ID.
class RegisterPage : public Screen {
    Q_OBJECT
public:
    explicit RegisterPage(AppServices services, QWidget* parent = nullptr);
    ~RegisterPage() override;

    // The first letter of the first name and the whole last name, letters and digits only,
    // the first character in upper case; empty when either name is empty.
    static QString usernameFor(const QString& first, const QString& last);

    QCoro::Task<void> submit();

    QLineEdit* firstField() const { return m_firstCtrl; }
    QLineEdit* lastField() const { return m_lastCtrl; }
    QLineEdit* emailField() const { return m_emailCtrl; }
    QLineEdit* pagerField() const { return m_pagerCtrl; }
    QLineEdit* passwordField() const { return m_passwordCtrl; }
    QLineEdit* confirmField() const { return m_confirmCtrl; }
    ProgressButton* createButton() const { return m_create; }
    const QString& username() const { return m_username; }
    QString usernameLine() const;
    const std::optional<QString>& error() const { return m_error; }
    bool isSubmitting() const { return m_submitting; }

private:
    void recomputeUsername();
    void rebuild();

    QLineEdit* m_firstCtrl = nullptr;
    QLineEdit* m_lastCtrl = nullptr;
    QLineEdit* m_emailCtrl = nullptr;
    QLineEdit* m_pagerCtrl = nullptr;
    QLineEdit* m_passwordCtrl = nullptr;
    QLineEdit* m_confirmCtrl = nullptr;
    AppServices m_services;
    QString m_username;
    bool m_submitting = false;
    std::optional<QString> m_error;

    Banner* m_errorBanner = nullptr;
    QLabel* m_usernameLabel = nullptr;
    ProgressButton* m_create = nullptr;
};
