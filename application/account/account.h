#pragma once

#include "account/account_profile.h"
#include "backend/json_read.h"
#include "backend/zel_user.h"
#include "shell/app_services.h"
#include "ui/card_list.h"
#include "ui/form_page.h"

#include <QCoroTask>
#include <QPointer>
#include <optional>

class ElidedLabel;
class FormWatch;
class IconLabel;
class InfoRow;
class LinkRow;
class PageRegistry;
class Pill;
class ProgressButton;
class FilterBanner;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The "Account" tab: who is signed in and with which role, the editable profile, the account's
// identifiers (tap to copy), the way to the notification preferences, theme, alert server, tab
// order and password, and log-out.
class AccountPage : public FormPage {
    Q_OBJECT
public:
    AccountPage(ZelUser user, AppServices services, QWidget* parent = nullptr);
    ~AccountPage() override;

    const ZelUser& user() const { return m_user; }
    AccountIdentity identity() const;
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& message() const { return m_message; }

    QLineEdit* realNameField() const { return m_realName; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* smsField() const { return m_sms; }
    ProgressButton* saveButton() const { return m_save; }
    QPushButton* logoutButton() const { return m_logout; }

    QCoro::Task<void> saveProfile();
    void copyToClipboard(const QString& value);
    QCoro::Task<void> confirmLogout();
    QCoro::Task<void> openServerSelection();

private:
    QCoro::Task<void> loadLegacyFallbacks();
    // Reads the profile; its state (loading, failed, read) shows through rebuild().
    void loadProfile();
    // Fills the form from the profile just read.
    void fillProfile();
    // Ends the session everywhere; false (and the reason shown) when the store could not be
    // written, in which case the user stays signed in.
    bool performLogout();
    static void persistUserSession(PreferenceStore& prefs, const AppSession& session,
                                   const ZelUser& user);
    void rebuild();
    // Once the profile is in: the column at its top, the keyboard on the profile's first
    // control, unless the user has moved it since the page opened.
    void openAtTop();
    void rebuildAccountInfo(const AccountIdentity& who);

    ZelUser m_user;
    AppServices m_services;
    // The profile's reply as last read, and the state of reading it.
    LoadableList<Json>* m_profile = nullptr;
    bool m_loading = true;
    // The profile form saves only after its fields were filled from the account; a form that
    // never loaded would blank the three fields on the server.
    bool m_profileLoaded = false;
    bool m_saving = false;
    std::optional<QString> m_error;
    std::optional<QString> m_message;
    std::optional<QString> m_legacyLogin;
    qint64 m_legacyUserId = 0;

    ElidedLabel* m_name = nullptr;
    QLabel* m_levelLine = nullptr;
    QLabel* m_loginLine = nullptr;
    IconLabel* m_signedInIcon = nullptr;
    Pill* m_signedInPill = nullptr;
    Pill* m_userPill = nullptr;
    QWidget* m_statusPills = nullptr;
    Pill* m_adminPill = nullptr;
    Pill* m_premiumPill = nullptr;
    QLabel* m_premiumLine = nullptr;
    QWidget* m_profileLoading = nullptr;
    QWidget* m_profileForm = nullptr;
    // Where the page opened with the keyboard (at its first frame), and whether it has been
    // put at its top yet.
    QPointer<QWidget> m_openingFocus;
    bool m_opened = false;
    bool m_openedAtTop = false;
    QLineEdit* m_realName = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_sms = nullptr;
    // The three fields against the profile as the server holds it.
    FormWatch* m_profileEdits = nullptr;
    ProgressButton* m_save = nullptr;
    FilterBanner* m_messageLine = nullptr;
    FilterBanner* m_errorLine = nullptr;
    // Loads the profile again after a failed load, the only way the form becomes savable.
    QPushButton* m_retry = nullptr;
    InfoRow* m_titleRow = nullptr;
    InfoRow* m_levelRow = nullptr;
    InfoRow* m_chatRow = nullptr;
    LinkRow* m_serversRow = nullptr;
    QVBoxLayout* m_infoRows = nullptr;
    struct InfoLine {
        QString label;
        QString value;
        bool copyable = false;
        bool operator==(const InfoLine&) const = default;
    };
    QList<InfoLine> m_infoLines;
    // The row drawn for each of m_infoLines, in the same order.
    QList<QWidget*> m_infoRowWidgets;
    QPushButton* m_logout = nullptr;
    QLabel* m_loggedOutLine = nullptr;
};

// The Account, About and Store tabs' pages.
void registerAccountPages(PageRegistry& pages);
