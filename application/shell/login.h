#pragma once

#include "backend/important_notices.h"
#include "backend/promo_slot.h"
#include "backend/welcome_content.h"
#include "shell/app_services.h"
#include "shell/weather_looks.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QList>
#include <optional>

class BusyIndicator;
class AdContactBanner;
class Banner;
class BriefingCard;
class LoginHeader;
class ImportantNoticesPanel;
class ProgressButton;
class QLineEdit;
class QPushButton;
class QScrollArea;
struct ZelUser;

// The sign-in screen: shown while nobody is signed in; after a successful sign-in it replaces
// its own route with the tab shell, so that nothing leads back to it.
class LoginScreen : public Screen {
    Q_OBJECT
public:
    explicit LoginScreen(AppServices services, QWidget* parent = nullptr);
    ~LoginScreen() override;

    // The sign-in, as the "Sign In" button runs it.
    QCoro::Task<void> doLogin();
    QCoro::Task<void> loadNotices();
    QCoro::Task<void> loadAdBanner();
    QCoro::Task<void> loadWelcomeContent();

    // The header's weather line from the loaded welcome content.
    QString weatherHeadline() const;
    LoginVisual visual() const { return LoginVisual::fromContent(m_content); }

    QLineEdit* loginField() const { return m_loginCtrl; }
    QLineEdit* passwordField() const { return m_passwordCtrl; }
    ProgressButton* signInButton() const { return m_signIn; }
    QPushButton* forgotButton() const { return m_forgot; }
    QPushButton* createAccountButton() const { return m_create; }
    AdContactBanner* adBanner() const { return m_adBanner; }
    LoginHeader* header() const { return m_header; }
    const std::optional<QString>& error() const { return m_error; }
    // Why the previous session ended, as taken at construction; gone after a sign-in attempt.
    const std::optional<QString>& signOutNotice() const { return m_notice; }
    Banner* banner() const { return m_banner; }
    bool isLoading() const { return m_loading; }
    const QList<ImportantNotice>& notices() const { return m_notices; }
    bool adEnabled() const { return m_promo.enabled; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void openReset();
    void openRegister();

    AppServices m_services;
    QLineEdit* m_loginCtrl = nullptr;
    QLineEdit* m_passwordCtrl = nullptr;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    bool m_noticesLoading = false;
    QList<ImportantNotice> m_notices;
    std::optional<WelcomeContent> m_content;
    PromoSlot m_promo;

    LoginHeader* m_header = nullptr;
    Banner* m_banner = nullptr;
    ProgressButton* m_signIn = nullptr;
    BriefingCard* m_briefing = nullptr;
    BusyIndicator* m_noticesProgress = nullptr;
    ImportantNoticesPanel* m_noticesPanel = nullptr;
    QPushButton* m_forgot = nullptr;
    QPushButton* m_create = nullptr;
    AdContactBanner* m_adBanner = nullptr;
};
