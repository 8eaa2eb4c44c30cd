/*
 * Translates the delivery settings between the server's record and the value the page holds, and
 * supplies the consent wording and the display form of a token. Reading is lenient: each field
 * that is missing or unreadable takes a fallback. The two readers differ in that fallback: a fresh
 * load leans mostly on the defaults, while the answer to a save leans on the values already held.
 * Writing goes the other way with one fixed form for flags and times.
 */
#include "account/quiet_hours.h"

#include "backend/json_read_flags.h"
#include "backend/nelvo_deployments.h"

#include <QStringList>
#include <algorithm>

namespace DeliveryRules {

// Accepts a real boolean or one of the listed flag words as text. Text that is not recognised
// gives the fallback, not false, so the caller's choice of fallback decides what an odd value
// means.
bool boolish(const Json* value, bool fallback)
{
    if (!value || value->is_null()) {
        return fallback;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    using namespace JsonRead;
    return flagText(trim(textOrEmpty(value)), YesNo | OnOff | OkFlag | EnabledDisabled)
        .value_or(fallback);
}

// Reads hours and minutes and ignores seconds: "22:30:15" gives 22:30. Out-of-range parts are
// clamped, so "25:70" becomes 23:59. Blank text or text without a colon gives the whole fallback,
// while a single unreadable part borrows only its own half: "x:15" keeps the fallback's hour and
// takes minute 15.
TimeOfDay parseHmOrHms(const std::optional<QString>& text, TimeOfDay fallback)
{
    const QString t = JsonRead::trim(text.value_or(QString()));
    if (t.isEmpty()) {
        return fallback;
    }
    const QStringList parts = t.split(u':');
    if (parts.size() < 2) {
        return fallback;
    }
    const auto part = [](const QString& p, int otherwise) {
        const auto value = JsonRead::parseIntText(JsonRead::trim(p));
        // Clamp before narrowing so that a huge number still lands at the top of the range.
        return value ? qint64(*value) : qint64(otherwise);
    };
    const qint64 hour = part(parts.at(0), fallback.hour);
    const qint64 minute = part(parts.at(1), fallback.minute);
    return TimeOfDay{int(std::clamp<qint64>(hour, 0, 23)), int(std::clamp<qint64>(minute, 0, 59))};
}

// Pads both parts to two digits and sends the seconds as zero: 7:05 becomes "07:05:00".
QString hms(TimeOfDay time)
{
    return QStringLiteral("%1:%2:00")
        .arg(time.hour, 2, 10, QLatin1Char('0'))
        .arg(time.minute, 2, 10, QLatin1Char('0'));
}

QString maskToken(const QString& text)
{
    const QString t = JsonRead::trim(text);
    // Up to 12 characters are shown whole. A longer text keeps its first 8 and last 6, so one of
    // 20 characters loses the middle 6.
    if (t.size() <= 12) {
        return t;
    }
    return t.left(8) + QStringLiteral("...") + t.right(6);
}

// The first built-in deployment that is auto-selected and has a non-blank name wins, even when
// another deployment is current. The current one is asked only when no built-in entry qualifies,
// and its name may be empty.
QString operatorName(const NelvoDeploymentStore& deployments)
{
    for (const auto& d : deployments.builtIn()) {
        if (d.autoSelectByDefault && !d.organizationName.trimmed().isEmpty()) {
            return d.organizationName.trimmed();
        }
    }
    return deployments.current().organizationName.trimmed();
}

// When the record carries no consent text of its own, this wording becomes consentText, which
// toJson() sends back to the server. A change here therefore also changes what is sent.
QString builtInConsentText(const QString& operatorName)
{
    return QStringLiteral("By opting in, you consent to receive SMS alerts from %1 about "
                          "emergency incidents that match your alert preferences. Msg frequency "
                          "varies. Msg & data rates may apply. Reply STOP to opt out.")
        .arg(operatorName);
}

} // namespace DeliveryRules

namespace {
using DeliveryRules::boolish;
using DeliveryRules::parseHmOrHms;

std::optional<QString> timeText(const Json& record, const char* key)
{
    return JsonRead::textForm(JsonRead::member(record, key));
}

QString consentTextOf(const Json& record, const QString& builtInConsent)
{
    const QString text = JsonRead::trimmedText(JsonRead::member(record, "sms_consent_text"));
    return text.isEmpty() ? builtInConsent : text;
}
} // namespace

DeliveryPrefs DeliveryPrefs::created(const QString& builtInConsent)
{
    DeliveryPrefs p;
    p.consentText = builtInConsent;
    return p;
}

// Flags the record omits go back to their defaults, not to what the page held before. The quiet
// times are different: a missing or unreadable time keeps the current one.
DeliveryPrefs DeliveryPrefs::fromLoaded(const Json& record, const DeliveryPrefs& current,
                                        const QString& builtInConsent)
{
    const DeliveryPrefs created;
    DeliveryPrefs p;
    p.sendEmail = boolish(JsonRead::member(record, "send_email"), created.sendEmail);
    p.sendSms = boolish(JsonRead::member(record, "send_pager"), created.sendSms);
    p.smsConsentGranted =
        boolish(JsonRead::member(record, "sms_consent_granted"), created.smsConsentGranted);
    // A record without this field takes the consent flag just read, so granted consent alone gives
    // both flags as true. The consent line must therefore come first.
    p.smsTermsAcknowledged =
        boolish(JsonRead::member(record, "sms_terms_acknowledged"), p.smsConsentGranted);
    p.consentText = consentTextOf(record, builtInConsent);
    p.voiceOptIn = boolish(JsonRead::member(record, "voice_emergency_opt_in"), created.voiceOptIn);
    p.quietHoursEnabled =
        boolish(JsonRead::member(record, "quiet_hours_enabled"), created.quietHoursEnabled);
    p.quietStart = parseHmOrHms(timeText(record, "quiet_start"), current.quietStart);
    p.quietEnd = parseHmOrHms(timeText(record, "quiet_end"), current.quietEnd);
    return p;
}

// Fields the answer leaves out keep the values of this object, so a partial answer undoes nothing:
// if it holds only "send_pager" as 0, SMS goes off and e-mail stays as it was. The consent text is
// the exception and falls back to the built-in wording.
DeliveryPrefs DeliveryPrefs::mergedWithSaved(const Json& answer,
                                             const QString& builtInConsent) const
{
    DeliveryPrefs p;
    p.sendEmail = boolish(JsonRead::member(answer, "send_email"), sendEmail);
    p.sendSms = boolish(JsonRead::member(answer, "send_pager"), sendSms);
    p.smsConsentGranted =
        boolish(JsonRead::member(answer, "sms_consent_granted"), smsConsentGranted);
    p.smsTermsAcknowledged =
        boolish(JsonRead::member(answer, "sms_terms_acknowledged"), smsTermsAcknowledged);
    p.consentText = consentTextOf(answer, builtInConsent);
    p.voiceOptIn = boolish(JsonRead::member(answer, "voice_emergency_opt_in"), voiceOptIn);
    p.quietHoursEnabled =
        boolish(JsonRead::member(answer, "quiet_hours_enabled"), quietHoursEnabled);
    p.quietStart = parseHmOrHms(timeText(answer, "quiet_start"), quietStart);
    p.quietEnd = parseHmOrHms(timeText(answer, "quiet_end"), quietEnd);
    return p;
}

// Writes the whole record, with flags as 1 or 0 rather than true or false. The keys are the ones
// both readers look up, so a new field has to be added in all three places.
Json DeliveryPrefs::toJson() const
{
    const auto flag = [](bool on) { return on ? 1 : 0; };
    Json body = Json::object();
    body["send_email"] = flag(sendEmail);
    body["send_pager"] = flag(sendSms);
    body["quiet_hours_enabled"] = flag(quietHoursEnabled);
    body["quiet_start"] = DeliveryRules::hms(quietStart).toStdString();
    body["quiet_end"] = DeliveryRules::hms(quietEnd).toStdString();
    body["sms_consent_granted"] = flag(smsConsentGranted);
    body["sms_terms_acknowledged"] = flag(smsTermsAcknowledged);
    body["sms_consent_text"] = consentText.toStdString();
    body["voice_emergency_opt_in"] = flag(voiceOptIn);
    return body;
}
