/*
 * Turns the scanner service's JSON into plain value types and works out the names, counties, times
 * and service groups shown for them. Each fromJson passes lists of alternative keys through the
 * small helpers at the top, which settle what a missing or odd value becomes: no value, zero,
 * false or empty text. A part of the wrong shape is thus left at its default while the rest is
 * still read. The resolved methods work from the raw fields anew at each call and store nothing,
 * so they follow any later change to a field. The only shared state is the constant county list
 * and the constant patterns.
 */
#include "scanner_models.h"

#include "backend/json_read_flags.h"

#include <QRegularExpression>
#include <cmath>
#include <initializer_list>

using namespace JsonRead;

namespace {
using Keys = std::initializer_list<const char*>;

std::optional<QString> text(const Json& o, Keys keys)
{
    return ScannerChannel::toStringOrNull(firstOf(o, keys));
}

// Zero stands for a number that is missing or cannot be read. Where a field must tell "none" from
// a real id, positive is used instead, which gives no value for anything below 1.
qint64 whole(const Json& o, Keys keys)
{
    return intOf(firstOf(o, keys)).value_or(0);
}

QString trimmedText(const Json& o, Keys keys)
{
    return trim(textOrEmpty(firstOf(o, keys)));
}

std::optional<qint64> positive(const Json& o, Keys keys)
{
    return ScannerCall::toNullableInt(firstOf(o, keys));
}

bool isNumberOne(const Json& v)
{
    // The unsigned test comes first because the JSON library also reports unsigned numbers as
    // integers, and a very large one would not fit the signed read below.
    if (v.is_number_unsigned()) {
        return v.get<quint64>() == 1;
    }
    if (v.is_number_integer()) {
        return v.get<qint64>() == 1;
    }
    return v.is_number_float() && v.get<double>() == 1.0;
}

// Missing and null are false, and a boolean counts as it stands. A number is true only when it
// equals 1, so 1.0 is true while 2 and 0.5 are false. Anything else is judged by its trimmed text,
// and yesCounts chooses which set of words boolish accepts.
bool flag(const Json* value, bool yesCounts)
{
    if (!value || value->is_null()) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        return isNumberOne(*value);
    }
    return boolish(trim(textOrEmpty(value)), yesCounts ? YesNo : PlainFlag);
}

// A county name that is not blank wins, even one outside the known list. Otherwise the other
// fields are searched, and the order of countyWords decides between several hits, not their place
// in the text: "Warren and Hamilton" gives "Hamilton", which is listed first.
std::optional<QString> countyFrom(const std::optional<QString>& countyName,
                                  std::initializer_list<const std::optional<QString>*> searched)
{
    if (countyName) {
        const auto c = trim(*countyName);
        if (!c.isEmpty()) {
            return ScannerText::titleCase(c);
        }
    }
    QStringList parts;
    for (const auto* field : searched) {
        if (*field) {
            const auto t = trim(**field);
            if (!t.isEmpty()) {
                parts << t;
            }
        }
    }
    // The separator keeps a county from being read across two fields, such as one ending in "war"
    // before one starting with "ren". Lower case is needed because the listed words are in lower
    // case.
    const auto haystack = parts.join(QStringLiteral(" | ")).toLower();
    for (const auto& word : ScannerText::countyWords()) {
        if (haystack.contains(word)) {
            return ScannerText::titleCase(word);
        }
    }
    return std::nullopt;
}

QString withoutLeadingSlashes(QString text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char('/')) {
        ++i;
    }
    return text.mid(i);
}

// Reduces a name to its ASCII letters and digits in lower case, for comparing only: "FIRE-1" and
// "Fire 1" both become "fire1".
QString folded(const QString& text)
{
    QString out;
    for (const QChar c : text.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            out += c;
        }
    }
    return out;
}
} // namespace

// ---- module helpers ----

const QStringList& ScannerText::countyWords()
{
    // Keep new entries in lower case, since countyFrom looks for them in lowered text, and mind
    // their place, since the first one found wins.
    static const QStringList words = {
        QStringLiteral("hamilton"), QStringLiteral("butler"),     QStringLiteral("warren"),
        QStringLiteral("clermont"), QStringLiteral("montgomery"), QStringLiteral("greene"),
        QStringLiteral("clinton"),  QStringLiteral("preble"),
    };
    return words;
}

// Runs of blanks shrink to one space and only the first letter of each word stays large: "WARREN
// county" becomes "Warren County". Text with no words in it comes back unchanged.
QString ScannerText::titleCase(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words;
    for (const auto& piece : text.split(blanks, Qt::SkipEmptyParts)) {
        const auto w = piece.trimmed();
        if (!w.isEmpty()) {
            words << w.left(1).toUpper() + w.mid(1).toLower();
        }
    }
    if (words.isEmpty()) {
        return text;
    }
    return words.join(QLatin1Char(' '));
}

std::optional<QDateTime> ScannerText::parseScannerTimestamp(const QString& raw)
{
    const auto t = trim(raw);
    if (t.isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression offset(QStringLiteral("[+-]\\d\\d:\\d\\d$"));
    const bool zoned =
        t.endsWith(QLatin1Char('Z')) || t.endsWith(QLatin1Char('z')) || offset.match(t).hasMatch();
    if (zoned) {
        QString iso = t;
        if (iso.endsWith(QLatin1Char('z'))) {
            iso.back() = QLatin1Char('Z');
        }
        const auto at = QDateTime::fromString(iso, Qt::ISODateWithMs);
        if (!at.isValid()) {
            return std::nullopt;
        }
        // Brought to local time because localStartedTime reads the hour and minute straight from
        // the result.
        return at.toLocalTime();
    }
    QString iso = t;
    // Only the first space is replaced, the one between date and time, to give the ISO form with a
    // T.
    const auto space = iso.indexOf(QLatin1Char(' '));
    if (space >= 0) {
        iso[space] = QLatin1Char('T');
    }
    // Without a zone the text reads as local time.
    auto at = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!at.isValid()) {
        return std::nullopt;
    }
    return at;
}

// ---- ScannerCall ----

std::optional<qint64> ScannerCall::toNullableInt(const Json* value)
{
    const auto v = intOf(value);
    // Ids count from 1 here, so zero and negative numbers read as no id at all.
    if (!v || *v < 1) {
        return std::nullopt;
    }
    return v;
}

bool ScannerCall::toBool(const Json* value)
{
    return flag(value, true);
}

ScannerCall ScannerCall::fromJson(const Json& o)
{
    ScannerCall c;
    c.callId = whole(o, {"id", "call_id"});
    c.assetId = positive(o, {"asset_id", "scanner_asset_id"});
    c.channelId = positive(o, {"channel_id", "channelId"});
    c.talkgroupName = text(o, {"talkgroup_name", "talkgroupName"});
    c.channelDisplayName = text(o, {"channel_display_name", "channelDisplayName"});
    c.channelName = text(o, {"channel_name", "channel", "label"});
    c.talkgroupLabel = text(o, {"talkgroup_label", "talkgroupLabel"});
    c.countyName = text(o, {"county_name", "county"});
    c.summary = text(o, {"summary", "text", "details"});
    c.radioAlias = text(o, {"radio_alias", "radioAlias"});
    c.radioId = text(o, {"radio_id", "radioId"});
    c.talkgroupId = text(o, {"talkgroup_id", "talkgroup"});
    c.startedAt = text(o, {"started_at", "startedAt", "time"});
    c.audioUrl = text(o, {"audio_url", "audioUrl"});
    // An audio address is enough by itself: the call counts as having audio even when the flag is
    // missing or false.
    c.audioAvailable =
        toBool(firstOf(o, {"audio_available", "audioAvailable"})) || c.audioUrl.has_value();
    c.tonesDetected = toBool(firstOf(o, {"tones_detected", "tonesDetected"}));
    return c;
}

QString ScannerCall::resolvedChannelName() const
{
    QString name = QStringLiteral("Unknown Channel");
    // The first field that has a value wins, in this order, and the placeholder stays only when
    // none has one.
    for (const auto* field : {&talkgroupName, &channelDisplayName, &channelName}) {
        if (*field) {
            name = **field;
            break;
        }
    }
    // Trimming goes first so that slashes behind leading blanks are found too: "  /Fire" gives
    // "Fire".
    return withoutLeadingSlashes(trim(name));
}

// Gives the talkgroup label only when it adds something to the channel name. Both are compared
// folded, so a label that differs just in case, blanks or punctuation is dropped, as is a blank
// one.
std::optional<QString> ScannerCall::secondaryChannelLabel() const
{
    if (!talkgroupLabel) {
        return std::nullopt;
    }
    const auto label = trim(*talkgroupLabel);
    if (label.isEmpty() || folded(label) == folded(resolvedChannelName())) {
        return std::nullopt;
    }
    return label;
}

std::optional<QString> ScannerCall::resolvedCountyName() const
{
    // The order of these fields does not affect the result, since countyFrom goes by its own word
    // list. The summary is searched as well, so a county named only there is found.
    return countyFrom(countyName, {&channelDisplayName, &channelName, &talkgroupName,
                                   &talkgroupLabel, &summary, &radioAlias, &radioId});
}

std::optional<QString> ScannerCall::localStartedTime() const
{
    if (!startedAt || trim(*startedAt).isEmpty()) {
        return std::nullopt;
    }
    const auto at = ScannerText::parseScannerTimestamp(*startedAt);
    if (!at) {
        // Text that is no readable timestamp is shown as it came, trimmed, so the listener still
        // sees what the service sent.
        return trim(*startedAt);
    }
    const int hour = at->time().hour();
    // Twelve-hour clock: hour 0 shows as 12, 12 stays 12 and 13 becomes 1. With the minute padded
    // to two digits, 0:07 reads "12:07 AM" and 13:05 reads "1:05 PM".
    const int shown = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
    return QStringLiteral("%1:%2 %3")
        .arg(shown)
        .arg(at->time().minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// ---- ScannerChannel ----

std::optional<QString> ScannerChannel::toStringOrNull(const Json* value)
{
    return nullableText(value);
}

ScannerChannel ScannerChannel::fromJson(const Json& o)
{
    ScannerChannel c;
    c.id = whole(o, {"id", "channel_id"});
    c.name = text(o, {"name", "channel_name"});
    c.label = text(o, {"label", "display_name"});
    c.sourceName = text(o, {"source_name"});
    c.countyName = text(o, {"county_name", "county"});
    c.agencyType = text(o, {"agency_type", "service_group"});
    c.talkgroupId = text(o, {"talkgroup_id", "talkgroup"});
    c.groupLevel1 = text(o, {"group_level_1", "groupLevel1"});
    c.groupLevel2 = text(o, {"group_level_2", "groupLevel2"});
    c.groupLevel3 = text(o, {"group_level_3", "groupLevel3"});
    return c;
}

QString ScannerChannel::resolvedDisplayName() const
{
    const QString name = label ? *label : (this->name ? *this->name : QStringLiteral("Channel"));
    return withoutLeadingSlashes(trim(name));
}

std::optional<QString> ScannerChannel::resolvedCountyName() const
{
    return countyFrom(countyName, {&sourceName, &agencyType, &groupLevel1, &groupLevel2,
                                   &groupLevel3, &label, &name});
}

// Joins the fields that have a value into one lowered text and tests it for keywords. The order of
// the tests is the ranking: text naming both fire and EMS is "EMS", and police comes before fire.
// With no field set the text is empty and the result is "Other".
QString ScannerChannel::resolvedServiceGroup() const
{
    QStringList present;
    for (const auto* field :
         {&agencyType, &label, &name, &groupLevel1, &groupLevel2, &groupLevel3}) {
        if (*field) {
            present << **field;
        }
    }
    const auto s = present.join(QLatin1Char(' ')).toLower();
    auto has = [&s](const char16_t* keyword) { return s.contains(QStringView(keyword)); };
    auto starts = [&s](const char16_t* keyword) { return s.startsWith(QStringView(keyword)); };
    auto ends = [&s](const char16_t* keyword) { return s.endsWith(QStringView(keyword)); };
    // The blank before a keyword ties it to the start of a word, so the "ems" inside "systems"
    // does not count.
    if (has(u" ems") || starts(u"ems") || has(u" medic") || has(u" ambulance") || has(u" amr")) {
        return QStringLiteral("EMS");
    }
    // Two letters turn up inside many words, so "pd" must stand alone: between blanks, first with
    // a blank after it, or last with a blank before it. "fd" is treated the same way below.
    if (has(u" police") || has(u" sheriff") || has(u" law") || has(u" pd ") || starts(u"pd ") ||
        ends(u" pd") || has(u" troop")) {
        return QStringLiteral("Police");
    }
    if (has(u" fire") || has(u" fd ") || starts(u"fd ") || ends(u" fd") || has(u" dispatch") ||
        has(u" response") || has(u" rescue")) {
        return QStringLiteral("Fire");
    }
    return QStringLiteral("Other");
}

// ---- queue state ----

ScannerQueueMeta ScannerQueueMeta::fromJson(const Json& o)
{
    ScannerQueueMeta m;
    m.autoplayAfterCallId = whole(o, {"autoplay_after_call_id", "autoplayAfterCallId"});
    m.autoReleasedHoldChannelId =
        positive(o, {"auto_released_hold_channel_id", "autoReleasedHoldChannelId"});
    const auto* latch = member(o, "tone_latch_active");
    // Stricter than flag: apart from a boolean true, only a value whose trimmed text is exactly
    // "1" counts, so the string "true" leaves the latch off.
    m.toneLatchActive = latch && ((latch->is_boolean() && latch->get<bool>()) ||
                                  (!latch->is_boolean() && trim(textOrEmpty(latch)) == u"1"));
    m.toneLatchStartCallId = whole(o, {"tone_latch_start_call_id", "toneLatchStartCallId"});
    return m;
}

ScannerQueueState ScannerQueueState::fromJson(const Json& o)
{
    ScannerQueueState q;
    if (const auto* current = member(o, "current"); current && current->is_object()) {
        q.current = ScannerCall::fromJson(*current);
    }
    if (const auto* list = member(o, "queue"); list && list->is_array()) {
        for (const auto& item : *list) {
            // Entries that are not objects are skipped, so the queue can be shorter than the list
            // that came.
            if (item.is_object()) {
                q.queue << ScannerCall::fromJson(item);
            }
        }
    }
    // The service's own count, not the size of the list read above; the two may differ, and it is
    // 0 when missing.
    q.queueCount = whole(o, {"queue_count", "queueCount"});
    q.holdChannelId = positive(o, {"hold_channel_id", "holdChannelId"});
    q.manualCallId = positive(o, {"manual_call_id", "manualCallId"});
    if (const auto* ids = member(o, "monitored_channel_ids"); ids && ids->is_array()) {
        for (const auto& item : *ids) {
            const auto id = intOf(&item).value_or(0);
            // Drops unreadable ids, which became 0, along with zero and negative ones: 5, 0, -2, 7
            // leaves 5 and 7.
            if (id > 0) {
                q.monitoredChannelIds << id;
            }
        }
    }
    q.playbackMode = text(o, {"playback_mode", "playbackMode"}).value_or(QStringLiteral("normal"));
    if (const auto* meta = member(o, "meta"); meta && meta->is_object()) {
        q.meta = ScannerQueueMeta::fromJson(*meta);
    }
    return q;
}

// ---- backup streams ----

bool ScannerMainChannelFallback::boolOf(const Json* value)
{
    // Reads like ScannerCall::toBool except for text, where boolish gets the PlainFlag set of
    // words instead of YesNo.
    return flag(value, false);
}

ScannerMainChannelFallback ScannerMainChannelFallback::fromJson(const Json& o)
{
    ScannerMainChannelFallback f;
    f.channelId = whole(o, {"channel_id"});
    // Assigned only when text came, so that the member's default stays otherwise; provider and
    // attribution work the same way.
    if (auto name = text(o, {"channel_name"})) {
        f.channelName = *name;
    }
    f.active = boolOf(member(o, "active"));
    if (auto provider = text(o, {"provider"})) {
        f.provider = *provider;
    }
    f.feedName = text(o, {"feed_name"});
    f.feedPageUrl = text(o, {"feed_page_url"});
    f.streamUrl = text(o, {"stream_url"});
    if (auto attribution = text(o, {"attribution"})) {
        f.attribution = *attribution;
    }
    return f;
}

MediaAttachIncident MediaAttachIncident::fromJson(const Json& object)
{
    MediaAttachIncident row;
    const Json* id = firstOf(object, {"incident_id", "id"});
    const auto idText = id ? textForm(id) : std::nullopt;
    // The id is read through its text form, and 0 marks one that is missing or not a whole number.
    row.incidentId = idText ? parseIntText(trim(*idText)).value_or(0) : 0;
    row.title = trimmedText(object, {"type"});
    if (row.title.isEmpty()) {
        row.title = QStringLiteral("Incident");
    }
    row.details = trimmedText(object, {"text", "details"});
    QStringList meta;
    const QString nic = trimmedText(object, {"nic"});
    if (!nic.isEmpty()) {
        meta << QStringLiteral("NIC ") + nic;
    }
    // Blank parts are left out before joining, so no stray separator appears: nic "12", no city
    // and county "Warren" give "NIC 12 • Warren".
    for (const char* key : {"city", "county_name", "time"}) {
        const QString value = trimmedText(object, {key});
        if (!value.isEmpty()) {
            meta << value;
        }
    }
    row.meta = meta.join(QStringLiteral(" • "));
    return row;
}

// Gives no value when the body is not a JSON object, which a caller can tell apart from a valid
// answer that neither refuses nor commands anything.
std::optional<ScannerListenerAnswer> ScannerListenerAnswer::fromText(const QString& body)
{
    const auto decoded = parse(body.trimmed());
    if (!decoded || !decoded->is_object()) {
        return std::nullopt;
    }
    ScannerListenerAnswer answer;
    const auto* allowed = member(*decoded, "allowed");
    // Only an explicit boolean false refuses; a missing, null or text value does not.
    answer.refused = allowed && allowed->is_boolean() && !allowed->get<bool>();
    const auto* command = member(*decoded, "command");
    const auto* action = command && command->is_object() ? member(*command, "action") : nullptr;
    answer.returnToPrimary =
        action && action->is_string() && action->get<std::string>() == "return_primary";
    if (answer.returnToPrimary) {
        // The command cannot be null here: returnToPrimary is true only if an action was found
        // inside it.
        const auto* id = member(*command, "id");
        // A float beyond what an integer holds has no whole number to send back.
        constexpr double kIntegerLimit = 9223372036854775808.0; // 2^63
        // The range is checked before the conversion below because casting a float that does not
        // fit an integer is undefined in C++. An id that fails leaves commandId unset, while
        // returnToPrimary stays true.
        const bool whole = id && (id->is_number_integer() ||
                                  (id->is_number_float() && std::isfinite(id->get<double>()) &&
                                   std::abs(id->get<double>()) < kIntegerLimit));
        if (whole) {
            // A fraction is cut toward zero: 7.9 gives 7 and -7.9 gives -7.
            answer.commandId = id->is_number_integer()
                                   ? id->get<qint64>()
                                   : static_cast<qint64>(std::trunc(id->get<double>()));
        }
    }
    return answer;
}
