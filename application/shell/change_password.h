#pragma once

#include "shell/app_services.h"
#include "ui/form_page.h"

#include <QCoroTask>
#include <optional>

class Banner;
class ProgressButton;
class QLineEdit;

// Replaces the signed-in user's password; closes itself with true shortly after a success.
class ChangePasswordPage : public FormPage {
    Q_OBJECT
public:
    explicit ChangePasswordPage(AppServices services, QWidget* parent = nullptr);
    ~ChangePasswordPage() override;

    QCoro::Task<void> submit();

    QLineEdit* currentField() const { return m_currentController; }
    QLineEdit* newField() const { return m_newController; }
    QLineEdit* confirmField() const { return m_confirmController; }
    ProgressButton* saveButton() const { return m_save; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& success() const { return m_success; }
    bool isSaving() const { return m_saving; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    AppServices m_services;
    QLineEdit* m_currentController = nullptr;
    QLineEdit* m_newController = nullptr;
    QLineEdit* m_confirmController = nullptr;
    bool m_saving = false;
    std::optional<QString> m_error;
    std::optional<QString> m_success;

    Banner* m_errorBanner = nullptr;
    Banner* m_successBanner = nullptr;
    ProgressButton* m_save = nullptr;
};
