/*
 * Turns one JSON incident of the feed into a RecentIncident and derives the texts, sort key and
 * map links that a card or page shows. fromJson runs small single-value readers over alternative
 * key names; a number that does not parse becomes 0 and an unknown role or kind becomes empty, so
 * later code tests for those values instead of handling errors. The responder lines are built in
 * steps from the normalised roles and kinds: names, then shortened summaries, then captioned
 * lines. The link builders prefer coordinates and fall back to the address text.
 */
#include "incidents/recent_incident.h"

#include "backend/json_read_flags.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

using JsonRead::firstOf;
using JsonRead::member;

QString toString(IncidentFilter filter)
{
    switch (filter) {
    case IncidentFilter::all:
        return QStringLiteral("IncidentFilter.all");
    case IncidentFilter::fire:
        return QStringLiteral("IncidentFilter.fire");
    case IncidentFilter::ems:
        return QStringLiteral("IncidentFilter.ems");
    case IncidentFilter::police:
        return QStringLiteral("IncidentFilter.police");
    case IncidentFilter::other:
        return QStringLiteral("IncidentFilter.other");
    }
    // Reached only by a value outside the enumerators. Without a default case the compiler can
    // warn when a new enumerator is not handled above.
    return {};
}

QString RecentIncident::s(const Json* value)
{
    return JsonRead::textOrEmpty(value).trimmed();
}

// Reads a whole number in decimal or 0x form with an optional sign; anything else, overflow
// included, gives 0. "-0x1F" loses its sign, reads 1F as 31 and returns -31, while "12.5" returns
// 0. Callers therefore can't tell a missing number from a real 0, and the labels below treat ids
// and levels under 1 as absent.
qint64 RecentIncident::i(const Json* value)
{
    QString text = JsonRead::textOrEmpty(value).trimmed();
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.startsWith(u'-');
        text = text.mid(1);
    }
    if (text.isEmpty()) {
        return 0;
    }
    bool ok = false;
    qint64 parsed = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = text.mid(2);
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
        if (!hex.match(digits).hasMatch()) {
            return 0;
        }
        parsed = digits.toLongLong(&ok, 16);
    } else {
        // The pattern is stricter than toLongLong, which would accept a second sign or a leading
        // blank: "--5" and "- 5" both end up as 0.
        static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
        if (!decimal.match(text).hasMatch()) {
            return 0;
        }
        parsed = text.toLongLong(&ok, 10);
    }
    if (!ok) {
        return 0;
    }
    return negative ? -parsed : parsed;
}

bool RecentIncident::b(const Json* value)
{
    // A real JSON boolean is taken as it is; other values go through their text, so that flags
    // sent as words can be read too.
    if (value && value->is_boolean()) {
        return value->get<bool>();
    }
    return JsonRead::boolish(s(value), JsonRead::YesNo);
}

// Folds the spellings of a role into the two values the summaries look up. The results must stay
// equal to the strings passed to roleNames and compared in otherResponderNames; an unknown role
// becomes empty, which leaves the department to its kind or to the remaining names.
QString RecentIncident::normalizeResponderRole(const Json* value)
{
    const QString v = s(value).toLower();
    static const QSet<QString> mutual = {QStringLiteral("mutual_aid"), QStringLiteral("mutual aid"),
                                         QStringLiteral("mutualaid"), QStringLiteral("mutual"),
                                         QStringLiteral("aid")};
    static const QSet<QString> primary = {QStringLiteral("primary"),
                                          QStringLiteral("primary_agency"), QStringLiteral("host"),
                                          QStringLiteral("host_agency")};
    if (mutual.contains(v)) {
        return QStringLiteral("mutual_aid");
    }
    if (primary.contains(v)) {
        return QStringLiteral("primary");
    }
    return {};
}

// Works like normalizeResponderRole for the kind of agency. "fire" is kept in the record although
// no summary reads it, so a fire department without a role is listed by otherResponderNames.
QString RecentIncident::normalizeResponderKind(const Json* value)
{
    const QString v = s(value).toLower();
    if (v == u"fire"_s || v == u"fd"_s) {
        return QStringLiteral("fire");
    }
    if (v == u"police"_s || v == u"pd"_s || v == u"law"_s || v == u"law_enforcement"_s) {
        return QStringLiteral("police");
    }
    if (v == u"ems"_s || v == u"medical"_s || v == u"ambulance"_s) {
        return QStringLiteral("ems");
    }
    return {};
}

QList<ResponderRow> RecentIncident::deptRows(const Json* value)
{
    QList<ResponderRow> rows;
    if (!value || !value->is_array()) {
        return rows;
    }
    for (const Json& item : *value) {
        if (!item.is_object()) {
            continue;
        }
        ResponderRow row;
        row.name = s(firstOf(item, {"name", "dept_name"}));
        row.code = s(firstOf(item, {"code", "dept_code"}));
        row.role = normalizeResponderRole(firstOf(item, {"role", "agency_role"}));
        row.kind = normalizeResponderKind(firstOf(item, {"kind", "agency_kind"}));
        // A row without name and code could not be shown, so it is dropped. Duplicates stay in the
        // list; the name collectors remove them later.
        if (!row.name.isEmpty() || !row.code.isEmpty()) {
            rows.append(row);
        }
    }
    return rows;
}

// Finds the agency text in order of preference: the ready-made responding_agency, then responders,
// then the distinct names of the department list joined with commas. In the last case the text
// repeats what respondingDepartments holds, which responderLines has to allow for.
QString RecentIncident::agencyOf(const Json& object)
{
    const QString responding = s(member(object, "responding_agency"));
    if (!responding.isEmpty()) {
        return responding;
    }
    const QString responders = s(member(object, "responders"));
    if (!responders.isEmpty()) {
        return responders;
    }
    const Json* depts = member(object, "responding_departments");
    if (!depts || !depts->is_array()) {
        return {};
    }
    QStringList names;
    for (const Json& item : *depts) {
        if (!item.is_object()) {
            continue;
        }
        QString name = s(member(item, "name"));
        if (name.isEmpty()) {
            name = s(member(item, "code"));
        }
        if (!name.isEmpty() && !names.contains(name)) {
            names.append(name);
        }
    }
    return names.join(QStringLiteral(", "));
}

// The keys of each list stand in order of preference, the alternatives covering other spellings of
// the same value. Reordering a list changes which value wins when a record carries several of
// them.
RecentIncident RecentIncident::fromJson(const Json& o)
{
    RecentIncident r;
    r.id = i(firstOf(o, {"id", "incident_id"}));
    r.nic = s(firstOf(o, {"nic"}));
    r.type = s(firstOf(o, {"type", "incident_type", "incidentType"}));
    r.text = s(firstOf(o, {"text", "message", "details", "nature"}));
    r.notes = s(firstOf(o, {"notes", "updates", "note"}));
    r.street = s(firstOf(o, {"street", "address", "addr"}));
    r.city = s(firstOf(o, {"city", "town"}));
    r.county = s(firstOf(o, {"county_name", "county"}));
    r.state = s(firstOf(o, {"state"}));
    r.time = s(firstOf(o, {"time", "created_at", "date", "timestamp"}));
    r.agency = agencyOf(o);
    r.respondingDepartments = deptRows(firstOf(o, {"responding_departments"}));
    // The count and the flag are read independently; neither is worked out from the other, so they
    // can disagree if the record does.
    r.audioAttachmentCount = i(firstOf(o, {"audio_attachment_count", "audioAttachmentCount"}));
    r.hasAudioAttachments = b(firstOf(o, {"has_audio_attachments", "hasAudioAttachments"}));
    r.lat = s(firstOf(o, {"lat", "latitude"}));
    r.lon = s(firstOf(o, {"lon", "lng", "longitude"}));
    r.dispatcherLogin =
        s(firstOf(o, {"dispatcher_username", "dispatcher_login", "dispatcher", "dispatcherLogin"}));
    // co_dispatcher is the last resort here and is also read into its own field below, so a record
    // with only that key gives both fields the same number.
    r.dispatcherId =
        i(firstOf(o, {"dispatcher_id", "dispatcherId", "dispatcherid", "co_dispatcher"}));
    r.coDispatcher = i(firstOf(o, {"co_dispatcher", "coDispatcher"}));
    r.screenName = s(firstOf(o, {"screen_name", "screenName"}));
    r.dispatcherRealName =
        s(firstOf(o, {"dispatcher_realname", "dispatcher_real_name", "dispatch_realname",
                      "dispatcher_name", "dispatcherRealName", "realname"}));
    r.dispatcherLevel = i(firstOf(o, {"dispatcher_userlevel", "dispatcher_user_level",
                                      "dispatcherLevel", "dispatcher_level"}));
    r.dispatcherPremium = b(firstOf(o, {"dispatcher_premium_dispatcher", "dispatcher_is_premium",
                                        "dispatcher_premium", "premium_dispatcher"}));
    r.approvalStatus = s(firstOf(o, {"approval_status", "approvalStatus"}));
    r.approvedByUserId = i(firstOf(o, {"approved_by_user_id", "approvedByUserId"}));
    r.approvedByName = s(firstOf(o, {"approved_by_name", "approvedByName"}));
    r.approvedByLevel = i(firstOf(o, {"approved_by_level", "approvedByLevel"}));
    if (const Json* reasons = member(o, "approval_reason_messages");
        reasons && reasons->is_array()) {
        for (const Json& item : *reasons) {
            const QString text = s(&item);
            // Blank reasons and repeats are dropped, and the first occurrence keeps its place.
            if (!text.isEmpty() && !r.approvalReasonMessages.contains(text)) {
                r.approvalReasonMessages.append(text);
            }
        }
    }
    return r;
}

// Gives a position only when both texts are numbers within range, the limits included; one bad
// half discards the pair, and the link builders then use the address.
std::optional<std::pair<double, double>> RecentIncident::latLon() const
{
    bool latOk = false;
    bool lonOk = false;
    const double la = lat.trimmed().toDouble(&latOk);
    const double lo = lon.trimmed().toDouble(&lonOk);
    if (!latOk || !lonOk || !std::isfinite(la) || !std::isfinite(lo)) {
        return std::nullopt;
    }
    if (la < -90.0 || la > 90.0 || lo < -180.0 || lo > 180.0) {
        return std::nullopt;
    }
    return std::make_pair(la, lo);
}

namespace {
// Joins the parts that are not blank, so a missing one leaves no stray comma: an empty street with
// city "Salem" and state "OR" gives "Salem, OR". The county is left to the callers, which use it
// only when this is empty.
QString addressJoin(const RecentIncident& r)
{
    QStringList parts;
    for (const QString& part : {r.street, r.city, r.state}) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) {
            parts.append(t);
        }
    }
    return parts.join(QStringLiteral(", "));
}
} // namespace

QString RecentIncident::locationLine() const
{
    const QString joined = addressJoin(*this);
    if (!joined.isEmpty()) {
        return joined;
    }
    if (!county.trimmed().isEmpty()) {
        return county.trimmed();
    }
    return QStringLiteral("Unknown location");
}

// Follows locationLine, but the result is meant for a map search: a bare county gets the home
// state's code added, and with no location at all the home state's name is used in place of
// "Unknown location".
QString RecentIncident::navQuery() const
{
    const QString joined = addressJoin(*this);
    if (!joined.isEmpty()) {
        return joined;
    }
    if (!county.trimmed().isEmpty()) {
        return county.trimmed() + u", "_s + HomeState::code;
    }
    return HomeState::name;
}

// Milliseconds since the epoch when the time can be read, otherwise the id. A time without an
// offset is taken as local time, as Qt does for ISO texts.
qint64 RecentIncident::sortKey() const
{
    QString t = time.trimmed();
    if (t.isEmpty()) {
        return id;
    }
    const qsizetype blank = t.indexOf(u' ');
    if (blank >= 0) {
        // The ISO format expects a T between date and time: "2024-05-01 14:07:00" becomes
        // "2024-05-01T14:07:00". Only the first blank is replaced.
        t[blank] = u'T';
    }
    const QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        return id;
    }
    return parsed.toMSecsSinceEpoch();
}

// Takes the text after the last blank line of the notes as the latest update and drops its
// bracketed heading. From "[14:02] A", "first", a blank line, "[14:10] B", "second" it returns
// "second".
QString RecentIncident::latestUpdatePreview() const
{
    const QString trimmed = notes.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    static const QRegularExpression blankLine(QStringLiteral("\\n\\s*\\n"));
    // split returns at least one part even when no blank line is found, so constLast has an
    // element to read.
    const QString last = trimmed.split(blankLine).constLast().trimmed();
    QStringList lines;
    for (const QString& line : last.split(u'\n')) {
        if (!line.trimmed().isEmpty()) {
            lines.append(line);
        }
    }
    // A heading is removed only if text follows it; a single line that starts with a bracket is
    // returned whole. After removal the other lines are joined with blanks, whereas a block
    // without a heading keeps its line breaks.
    if (lines.size() >= 2) {
        QString first = lines.first();
        while (!first.isEmpty() && first.front().isSpace()) {
            first.remove(0, 1);
        }
        if (first.startsWith(u'[')) {
            return lines.mid(1).join(u' ').trimmed();
        }
    }
    return last;
}

QString RecentIncident::timeShort() const
{
    return formatRecentIncidentTime(time);
}

namespace {
// A department as its summary names it: its name, else its code; empty when it has neither.
QString responderName(const ResponderRow& row)
{
    const QString name = row.name.trimmed();
    return name.isEmpty() ? row.code.trimmed() : name;
}

// The departments whose role or kind (`field`) is `value`, each named once, in order.
QStringList responderNamesWhere(const QList<ResponderRow>& rows, QString ResponderRow::*field,
                                const QString& value)
{
    QStringList names;
    for (const ResponderRow& row : rows) {
        // A row that does not match yields an empty name, so the one test below skips both
        // non-matching rows and rows without a name.
        const QString name = row.*field == value ? responderName(row) : QString();
        if (!name.isEmpty() && !names.contains(name)) {
            names.append(name);
        }
    }
    return names;
}
} // namespace

QStringList RecentIncident::roleNames(const QString& role) const
{
    return responderNamesWhere(respondingDepartments, &ResponderRow::role, role);
}

QStringList RecentIncident::kindNames(const QString& kind) const
{
    return responderNamesWhere(respondingDepartments, &ResponderRow::kind, kind);
}

// Up to three names are listed in full; five give "A, B, C + 2 more". An empty list gives an empty
// text, which hasResponderRoleSplit and responderLines read as no such departments.
QString RecentIncident::summarizeNames(const QStringList& names)
{
    if (names.size() <= 3) {
        return names.join(QStringLiteral(", "));
    }
    return names.mid(0, 3).join(QStringLiteral(", ")) + u" + "_s +
           QString::number(names.size() - 3) + u" more"_s;
}

QString RecentIncident::primaryResponderSummary() const
{
    return summarizeNames(roleNames(QStringLiteral("primary")));
}

QString RecentIncident::mutualAidResponderSummary() const
{
    return summarizeNames(roleNames(QStringLiteral("mutual_aid")));
}

QString RecentIncident::policeResponderSummary() const
{
    return summarizeNames(kindNames(QStringLiteral("police")));
}

QString RecentIncident::emsResponderSummary() const
{
    return summarizeNames(kindNames(QStringLiteral("ems")));
}

bool RecentIncident::hasResponderRoleSplit() const
{
    return !primaryResponderSummary().isEmpty() || !mutualAidResponderSummary().isEmpty() ||
           !policeResponderSummary().isEmpty() || !emsResponderSummary().isEmpty();
}

QStringList RecentIncident::otherResponderNames() const
{
    // The full name lists are collected, not the shortened summaries, so a department hidden
    // behind "+ 2 more" still counts as named and is not listed again.
    QStringList summarised = roleNames(QStringLiteral("primary"));
    summarised += roleNames(QStringLiteral("mutual_aid"));
    summarised += kindNames(QStringLiteral("police"));
    summarised += kindNames(QStringLiteral("ems"));
    QStringList names;
    for (const ResponderRow& row : respondingDepartments) {
        if (row.role == u"primary"_s || row.role == u"mutual_aid"_s || row.kind == u"police"_s ||
            row.kind == u"ems"_s) {
            continue;
        }
        const QString name = responderName(row);
        // The test by name catches what the test by role and kind cannot: a second row for the
        // same department without a role, when another row already put it in a summary.
        if (!name.isEmpty() && !summarised.contains(name) && !names.contains(name)) {
            names.append(name);
        }
    }
    return names;
}

QList<std::pair<QString, QString>> RecentIncident::responderLines() const
{
    QList<std::pair<QString, QString>> lines;
    // A department can stand in two lines, for example as primary and as police, because role and
    // kind are looked up separately.
    const std::pair<QString, QString> summaries[] = {
        {u"Primary Department: "_s, primaryResponderSummary()},
        {u"Mutual Aid: "_s, mutualAidResponderSummary()},
        {u"Police: "_s, policeResponderSummary()},
        {u"EMS: "_s, emsResponderSummary()}};
    for (const auto& line : summaries) {
        if (!line.second.isEmpty()) {
            lines.append(line);
        }
    }
    // A department added without a role or of a kind no summary reads would otherwise not show
    // at all once any summary does.
    QStringList others;
    const QString agencyText = agency.trimmed();
    // The agency text stands in only when there are no summaries; beside them it could repeat the
    // names they show.
    if (lines.isEmpty() && !agencyText.isEmpty()) {
        others.append(agencyText);
    }
    // agencyOf may have built the agency text from these same departments. With "Engine 1, Ladder
    // 2" as the text, both names are found among its comma-separated parts and are not appended a
    // second time.
    const QStringList named = agencyText.split(u',', Qt::SkipEmptyParts);
    for (const QString& name : otherResponderNames()) {
        const bool inAgencyText =
            lines.isEmpty() && std::any_of(named.cbegin(), named.cend(), [&name](const QString& n) {
                return n.trimmed() == name;
            });
        if (!inAgencyText) {
            others.append(name);
        }
    }
    if (!others.isEmpty()) {
        lines.append({u"Responding Departments: "_s, others.join(u", "_s)});
    }
    return lines;
}

QString RecentIncident::dispatcherPublicLabel() const
{
    if (!dispatcherLogin.isEmpty()) {
        return u"Dispatcher: "_s + dispatcherLogin;
    }
    if (dispatcherId >= 1) {
        return u"Dispatcher: #"_s + QString::number(dispatcherId);
    }
    return QStringLiteral("Dispatcher: \u2014");
}

// Adds the real name to what the public label shows: name and login together, then the name alone.
// Without a real name it falls back to the public label, which covers login, id and the dash.
QString RecentIncident::dispatcherPrivateLabel() const
{
    const QString fullName = dispatcherRealName.trimmed();
    const QString login = dispatcherLogin.trimmed();
    if (!fullName.isEmpty() && !login.isEmpty()) {
        return u"Dispatcher: "_s + fullName + u" ("_s + login + u")"_s;
    }
    if (!fullName.isEmpty()) {
        return u"Dispatcher: "_s + fullName;
    }
    return dispatcherPublicLabel();
}

// Empty unless the status is "approved" in any letter case and an approver is known. With no name,
// user id 12 and level 3 the result is "User #12 (L3)"; a level below 1 adds no suffix.
QString RecentIncident::approverLabel() const
{
    if (approvalStatus.trimmed().toLower() != u"approved"_s) {
        return {};
    }
    QString name = approvedByName.trimmed();
    if (name.isEmpty() && approvedByUserId >= 1) {
        name = u"User #"_s + QString::number(approvedByUserId);
    }
    if (name.isEmpty()) {
        return {};
    }
    if (approvedByLevel >= 1) {
        return name + u" (L"_s + QString::number(approvedByLevel) + u")"_s;
    }
    return name;
}

QString percentEncodeComponent(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    // Three characters per byte is the most the loop can append, so the text does not have to
    // grow.
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        // Plain char may be signed, and a byte above 0x7F would then give a negative index into
        // hex. As unsigned, 0xC3 splits into 12 and 3 and is written as %C3.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                                byte == '.' || byte == '!' || byte == '~' || byte == '*' ||
                                byte == '\'' || byte == '(' || byte == ')';
        if (unreserved) {
            out.append(QLatin1Char(char(byte)));
        } else {
            out.append(u'%');
            out.append(QLatin1Char(hex[byte >> 4]));
            out.append(QLatin1Char(hex[byte & 0x0F]));
        }
    }
    return out;
}

// to_chars ignores the locale, so the separator is a point, and the fixed format avoids exponents:
// 0.00001 stays in that form instead of 1e-05. A whole value such as 40 comes out without a point
// and gets ".0" appended.
QString coordinateText(double value)
{
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    if (!text.contains(u'.')) {
        text += QStringLiteral(".0");
    }
    return text;
}

namespace {
// The query is put together by hand: QUrl's own encoder would re-encode ! * ' ( ).
QUrl secureUrl(const QString& host, const QString& path, const QString& query)
{
    // Strict mode does not repair the text, so callers must pass a query that is already encoded.
    return QUrl(u"https://"_s + host + path + u"?"_s + query, QUrl::StrictMode);
}

QString coordinatePair(const std::pair<double, double>& ll)
{
    return coordinateText(ll.first) + u","_s + coordinateText(ll.second);
}
} // namespace

QUrl buildWazeUri(const RecentIncident& incident)
{
    const auto ll = incident.latLon();
    // Coordinates 40 and -74.5 give "ll=40.0,-74.5&navigate=yes". The address has to be encoded,
    // since an & or # in a street would otherwise end the parameter early.
    const QString query =
        ll ? u"ll="_s + coordinatePair(*ll) + u"&navigate=yes"_s
           : u"q="_s + percentEncodeComponent(incident.navQuery()) + u"&navigate=yes"_s;
    return secureUrl(NavigationHosts::waze, QStringLiteral("/ul"), query);
}

QUrl buildGoogleMapsUri(const RecentIncident& incident)
{
    const auto ll = incident.latLon();
    // One parameter carries either form of the place. The parentheses are needed because + binds
    // tighter than the conditional operator.
    const QString query = u"api=1&query="_s +
                          (ll ? coordinatePair(*ll) : percentEncodeComponent(incident.navQuery()));
    return secureUrl(NavigationHosts::googleMaps, QStringLiteral("/maps/search/"), query);
}

QString formatRecentIncidentTime(const QString& time)
{
    const QString t = time.trimmed();
    if (t.isEmpty()) {
        return {};
    }
    static const QRegularExpression whole(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})[ T]([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?$"));
    // Catches times that the full pattern refuses, such as those with fractions or a zone suffix,
    // by taking the first hh:mm in the text. A text without one is returned trimmed but otherwise
    // unchanged.
    static const QRegularExpression anywhere(QStringLiteral("([0-9]{2}):([0-9]{2})(?::[0-9]{2})?"));
    int hour = 0;
    QString minute;
    if (const auto m = whole.match(t); m.hasMatch()) {
        hour = m.captured(4).toInt();
        minute = m.captured(5);
    } else if (const auto m2 = anywhere.match(t); m2.hasMatch()) {
        hour = m2.captured(1).toInt();
        minute = m2.captured(2);
    } else {
        return t;
    }
    // Hours 0 and 12 both leave a remainder of 0 and are shown as 12: 00:05 becomes "12:05 AM" and
    // 14:07 becomes "2:07 PM". The minute stays text, which preserves its leading zero.
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    const QString suffix = hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    return QString::number(h12) + u":"_s + minute + u" "_s + suffix;
}
