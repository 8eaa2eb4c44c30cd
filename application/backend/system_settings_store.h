#pragma once

#include "backend/json_read.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class PreferenceStore;

// The server's system settings as read from the backend and cached.
struct SystemSettingsSnapshot {
    bool pagerAlertsEnabled = true;
    bool chatEnabled = true;
    bool adEnabled = true;
    QString adText;
    QString adUrl;
    bool adLoginEnabled = true;
    QString adLoginText;
    QString adLoginUrl;
    bool adSplashEnabled = true;
    QString adSplashText;
    QString adSplashUrl;
    bool editable = false;

    static inline const QString defaultAdText =
        QStringLiteral("Advertise your business here! Click to contact us");

    static SystemSettingsSnapshot fromJson(const Json& object);
    Json toJson() const;
    // The eleven settings as the save endpoint takes them.
    Json settingsJson() const;

    bool operator==(const SystemSettingsSnapshot&) const = default;
};

// The process-wide holder of the server settings. Not a notifier: screens read it again after
// they have awaited loadCached or refreshIfPossible.
class SystemSettingsStore : public SystemSettingsSnapshot {
public:
    static inline const QString cacheKey = QStringLiteral("QUARN_V2_SYSTEM_SETTINGS_JSON");

    explicit SystemSettingsStore(PreferenceStore* prefs = nullptr);
    static SystemSettingsStore& I();
    static void setInstanceForTest(SystemSettingsStore* store);

    bool loaded = false;
    // The "settings" object exactly as the server last sent it (fetch or save), before any
    // fallback fills an empty text; none until one succeeded in this process. An editor shows
    // and sends these, so that a fallback copy is never stored back as if someone had set it.
    std::optional<Json> serverSettings;

    QCoro::Task<void> loadCached();
    // Never fails. True only when the server's settings were fetched and taken over now; false
    // when there was no token or the fetch failed, and the values are then the cached or default
    // ones, which no one should send back as if they were the server's.
    QCoro::Task<bool> refreshIfPossible(QString token);
    // Sends the eleven settings (the editable flag of `values` is ignored); fails with the
    // backend call's error and then changes nothing.
    QCoro::Task<void> save(SystemSettingsSnapshot values, QString token);

    void apply(const SystemSettingsSnapshot& snapshot);
    SystemSettingsSnapshot snapshot() const { return *this; }

private:
    void persist();
    PreferenceStore& prefs() const;
    PreferenceStore* m_prefs = nullptr;
};
