#pragma once

#include "account/preference_page.h"
#include "account/quiet_hours.h"

#include <QCoroTask>
#include <functional>
#include <optional>

class LinkRow;
class ProgressButton;
class FilterBanner;
class QLabel;
class QPushButton;
class QWidget;
class SwitchTile;

// "Notifications": how the account is alerted (e-mail, SMS with its two-step consent, the
// emergency voice opt-in, quiet hours) and the way to the department and incident-type
// filters. The record lives on the server: fetched on opening, sent whole on "Save" and at once
// when the SMS switch changes.
class NotificationPreferencesPage : public PreferencePage {
    Q_OBJECT
public:
    explicit NotificationPreferencesPage(AppServices services, QWidget* parent = nullptr);

    const DeliveryPrefs& prefs() const { return m_prefs; }

    SwitchTile* emailSwitch() const { return m_email; }
    SwitchTile* smsSwitch() const { return m_sms; }
    SwitchTile* quietSwitch() const { return m_quiet; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* endButton() const { return m_end; }
    ProgressButton* saveButton() const { return m_save; }

    QCoro::Task<void> saveRemote();
    QCoro::Task<void> handleSmsToggleChanged(bool on);
    // The time as the Start and End buttons show it.
    static QString shortTime(TimeOfDay time);

private:
    QCoro::Task<QList<Json>> fetchRecord(QString token) override;
    void applyRecord(const QList<Json>& replies) override;
    QCoro::Task<Apply> sendRecord(QString token) override;
    void loadLocal();
    QCoro::Task<void> warmSystemSettings();
    // Yes only when the user ticked both confirmations and pressed "Continue".
    QCoro::Task<bool> showSmsConsentDialog();
    QCoro::Task<void> pickTime(TimeOfDay initial, std::function<void(TimeOfDay)> action);
    void rebuild() override;
    // Once the record is in, the keyboard goes from the loading line to the page's first
    // control, unless the user has moved it meanwhile.
    void openAtFirstStop();

    // The operator the consent names and its wording, for the deployment in use.
    QString operatorName() const;
    QString builtInConsent() const;

    DeliveryPrefs m_prefs;
    QString m_pushToken;

    QLabel* m_tokenLine = nullptr;
    QWidget* m_deliveryLoading = nullptr;
    QWidget* m_deliverySwitches = nullptr;
    SwitchTile* m_email = nullptr;
    SwitchTile* m_sms = nullptr;
    SwitchTile* m_quiet = nullptr;
    QWidget* m_times = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_end = nullptr;
    FilterBanner* m_messageLine = nullptr;
    FilterBanner* m_errorLine = nullptr;
    ProgressButton* m_save = nullptr;
};
