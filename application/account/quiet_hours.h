#pragma once

#include "backend/json_read.h"

#include <QString>
#include <optional>

// A time of day as the delivery record keeps it, without seconds.
struct TimeOfDay {
    int hour = 0;   // 0..23
    int minute = 0; // 0..59
    bool operator==(const TimeOfDay&) const = default;
};

// The readers of the delivery record: lenient towards what older servers send.
class NelvoDeploymentStore;

namespace DeliveryRules {
// A flag in any of the spellings the server has used; anything unreadable keeps the fallback.
bool boolish(const Json* value, bool fallback);
// "H:M" or "H:M:S"; a part that does not read keeps the fallback's part; out-of-range values
// are clamped.
TimeOfDay parseHmOrHms(const std::optional<QString>& text, TimeOfDay fallback);
// The server's time text, "HH:MM:00".
QString hms(TimeOfDay time);
// The push token as shown: whole up to 12 characters, else its ends around "...".
QString maskToken(const QString& text);
// The operator named in the SMS consent: the company behind the production alert server.
QString operatorName(const NelvoDeploymentStore& deployments);
// The consent wording shown in the dialog and recorded when the user consents.
QString builtInConsentText(const QString& operatorName);
} // namespace DeliveryRules

// The account's delivery preferences as the notification screen edits them.
struct DeliveryPrefs {
    bool sendEmail = true;
    bool sendSms = false;
    bool smsConsentGranted = false;
    bool smsTermsAcknowledged = false;
    // The built-in wording for the deployment until a record gives its own.
    QString consentText;
    bool voiceOptIn = false;
    bool quietHoursEnabled = false;
    TimeOfDay quietStart{22, 0};
    TimeOfDay quietEnd{6, 0};

    // The creation values, with the deployment's built-in consent wording.
    static DeliveryPrefs created(const QString& builtInConsent);
    // The fields a fetched record gives, over the creation values; the quiet-hour times fall
    // back to `current`'s, a missing or blank consent text to the built-in wording.
    static DeliveryPrefs fromLoaded(const Json& record, const DeliveryPrefs& current,
                                    const QString& builtInConsent);
    // The fields a save's answer gives; every key it lacks keeps this value, except a missing
    // or blank consent text, which gives the built-in wording.
    DeliveryPrefs mergedWithSaved(const Json& answer, const QString& builtInConsent) const;
    // The whole record as a save sends it, flags as 1 or 0.
    Json toJson() const;
    // Switching SMS on goes straight through only when both consent steps are on record.
    bool hasFullSmsConsent() const { return smsConsentGranted && smsTermsAcknowledged; }

    bool operator==(const DeliveryPrefs&) const = default;
};
