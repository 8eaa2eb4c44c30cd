/*
 * Turns server data into what the feed shows and decides what the viewer may do with it; the
 * functions keep no state between calls. A reply passes through feedFromReply, which drops
 * unusable items and sorts the rest, and then through filtered, which asks categoryForType about
 * each incident. The rights checks all start from viewerLevel, so a missing user is treated alike
 * everywhere. Link and audio texts are trimmed, completed or rejected before they become a QUrl,
 * and failure texts pass through withoutSecrets before they are shortened.
 */
#include "incidents/feed_rules.h"

#include "backend/api.h"
#include "platform/errors.h"
#include "platform/redact.h"

#include <QUrlQuery>
#include <algorithm>

namespace FeedRules {

namespace {
// True at the first word found anywhere in the text, even inside a longer word. The comparison is
// case-sensitive and the lists are in capitals, so callers pass text that is already upper case.
bool containsAny(const QString& text, std::initializer_list<const char16_t*> words)
{
    for (const char16_t* word : words) {
        if (text.contains(QStringView(word))) {
            return true;
        }
    }
    return false;
}
} // namespace

// The first list with a hit decides, so the order of the tests is part of the rule. "Vehicle fire
// with injury" contains words of two lists and becomes fire, because the medical list is never
// reached.
IncidentFilter categoryForType(const QString& type)
{
    const QString t = type.trimmed().toUpper();
    if (t.isEmpty()) {
        return IncidentFilter::other;
    }
    if (containsAny(
            t, {u"FIRE", u"SMOKE", u"ALARM", u"BRUSH", u"STRUCT", u"HOUSE", u"BARN", u"CHIMNEY"})) {
        return IncidentFilter::fire;
    }
    // Medical words come before police words: "Assault with injury" matches INJURY here and is
    // ems, although ASSAULT stands in the next list.
    if (containsAny(t, {u"EMS", u"MEDICAL", u"MEDIC", u"AMBULANCE", u"CARDIAC", u"INJURY", u"MVA",
                        u"ACCIDENT", u"OVERDOSE"})) {
        return IncidentFilter::ems;
    }
    // Some entries are stems: STABB finds both "stabbed" and "stabbing", SHOOT also finds
    // "shooting". Lengthening them to full words would lose matches.
    if (containsAny(t, {u"POLICE", u"LAW", u"SHOOT", u"GUN", u"ASSAULT", u"ROBBERY", u"BURGLARY",
                        u"DOMESTIC", u"STABB", u"HOMICIDE", u"MURDER", u"SUSPECT"})) {
        return IncidentFilter::police;
    }
    return IncidentFilter::other;
}

// This word list is separate from that of categoryForType and does not affect filtering.
// "Rollover" is a vehicle incident here while its category stays other, so a change to one list
// does not carry over to the other.
bool isMvaType(const QString& type)
{
    const QString t = type.trimmed().toUpper();
    return !t.isEmpty() && containsAny(t, {u"MVA", u"MVC", u"ACCIDENT", u"ROLLOVER", u"ENTRAP",
                                           u"EJECTION", u"CAR VS", u"VEH"});
}

// Works in three steps: read and check the items, sort small key and index pairs, then move the
// records into that order. The count of dropped items is added to leftOut, not assigned, so the
// caller must start it at a known value and can sum several replies.
QList<RecentIncident> feedFromReply(const QList<Json>& items, qsizetype* leftOut)
{
    QList<RecentIncident> out;
    out.reserve(items.size());
    qsizetype unusable = 0;
    for (const Json& item : items) {
        RecentIncident incident = RecentIncident::fromJson(item);
        if (incident.id >= 1) {
            out.append(std::move(incident));
        } else {
            ++unusable;
        }
    }
    if (unusable > 0) {
        // Nothing can open, edit or follow an incident without its number.
        qWarning("[feed] %lld incident(s) of the reply have no usable id and are not shown",
                 static_cast<long long>(unusable));
    }
    if (leftOut) {
        *leftOut += unusable;
    }
    // Each key is computed once: parsing the time text per comparison would dominate the sort.
    QList<std::pair<qint64, qsizetype>> keys;
    keys.reserve(out.size());
    for (qsizetype i = 0; i < out.size(); ++i) {
        keys.append({out[i].sortKey(), i});
    }
    // Stable, so incidents with equal keys keep the order of the reply and do not change places
    // from one load to the next.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<RecentIncident> sorted;
    sorted.reserve(out.size());
    for (const auto& key : keys) {
        // Each index occurs once in keys, so no record is moved from twice. After this loop the
        // records in out are spent and must not be read.
        sorted.append(std::move(out[key.second]));
    }
    return sorted;
}

// Keeps the order of the input, so a list sorted by feedFromReply stays newest first. The filter
// all is answered before the loop because categoryForType never returns it, and comparing would
// give an empty list.
QList<RecentIncident> filtered(const QList<RecentIncident>& incidents, IncidentFilter filter)
{
    if (filter == IncidentFilter::all) {
        return incidents;
    }
    QList<RecentIncident> out;
    for (const RecentIncident& incident : incidents) {
        if (categoryForType(incident.type) == filter) {
            out.append(incident);
        }
    }
    return out;
}

QList<ImportantNotice> urgentNotices(const QList<ImportantNotice>& notices)
{
    QList<ImportantNotice> out;
    for (const ImportantNotice& notice : notices) {
        // Case and outer spaces are ignored, so " Warning " counts. An empty or unknown severity
        // is not urgent.
        const QString severity = notice.severity.trimmed().toLower();
        if (severity == u"critical" || severity == u"warning") {
            out.append(notice);
        }
    }
    return out;
}

int viewerLevel(const std::optional<ZelUser>& user)
{
    return user ? user->userlevel : 1;
}

// Level 2 is the lowest that may edit. A missing user has level 1 and is refused.
bool canEdit(const std::optional<ZelUser>& user)
{
    return viewerLevel(user) >= 2;
}

// Either level 4 or the user's own flag is enough, so a level 1 user with canNavigate set may
// navigate.
bool canNav(const std::optional<ZelUser>& user)
{
    return viewerLevel(user) >= 4 || (user && user->canNavigate);
}

// Level 4 and above may delete any incident, level 3 only one tied to the user by id or name, and
// lower levels none.
bool canDelete(const std::optional<ZelUser>& user, const RecentIncident& incident)
{
    const int level = viewerLevel(user);
    if (level >= 4) {
        return true;
    }
    // An id below 1 is refused before the ids are compared: fromZelIncident writes 0 for a missing
    // dispatcher, and a user with id 0 would otherwise match every such incident.
    if (level != 3 || !user || user->id < 1) {
        return false;
    }
    if (user->id == incident.dispatcherId || user->id == incident.coDispatcher) {
        return true;
    }
    // The screen name may hold the user's number as text: user 42 matches the screen name "42".
    if (incident.screenName == QString::number(user->id)) {
        return true;
    }
    const QString login = user->login.trimmed().toLower();
    // Without the test for an empty login, a user without one would match every incident whose
    // screen name is empty.
    return !login.isEmpty() && login == incident.screenName.toLower();
}

// Asks for a usable account id on top of the level. A level 4 user with id 0 passes canEdit and
// canNav but is no administrator.
bool isAdmin(const std::optional<ZelUser>& user)
{
    return viewerLevel(user) >= 4 && user && user->id >= 1;
}

// Missing texts become empty and missing numbers 0, so readers of the result need no optional
// handling. Fields not assigned here keep the defaults of RecentIncident.
RecentIncident fromZelIncident(const ZelIncident& z)
{
    auto text = [](const std::optional<QString>& v) { return v.value_or(QString()).trimmed(); };
    RecentIncident r;
    r.id = z.id;
    r.type = text(z.type);
    r.text = text(z.text);
    r.street = text(z.street);
    r.city = text(z.city);
    r.county = text(z.countyName);
    r.state = text(z.state);
    r.time = text(z.time);
    r.lat = text(z.lat);
    r.lon = text(z.lon);
    // The choice goes by presence, not content: responders is used only when respondingAgency is
    // absent altogether.
    r.agency = z.respondingAgency ? text(z.respondingAgency) : text(z.responders);
    r.dispatcherId = z.dispatcherId.value_or(0);
    r.coDispatcher = z.coDispatcher.value_or(0);
    r.approvalStatus = z.approvalStatus.value_or(QString());
    r.approvedByUserId = z.approvedByUserId.value_or(0);
    r.approvedByName = z.approvedByName.value_or(QString());
    r.approvedByLevel = z.approvedByLevel.value_or(0);
    return r;
}

// The id must match exactly, while a text that is blank on either side counts as agreeing.
// "Structure  Fire" and "structure fire" agree, and so do "Main St" and a missing street; two
// different cities do not.
bool isCardsIncident(const RecentIncident& card, const ZelIncident& record)
{
    const auto agrees = [](const QString& shown, const std::optional<QString>& loaded) {
        const QString a = shown.simplified().toCaseFolded();
        const QString b = loaded.value_or(QString()).simplified().toCaseFolded();
        return a.isEmpty() || b.isEmpty() || a == b;
    };
    return record.id == card.id && agrees(card.type, record.type) &&
           agrees(card.street, record.street) && agrees(card.city, record.city);
}

QString notTheCardsIncidentText(qint64 id)
{
    return QStringLiteral("Incident #%1 on the server no longer reads as the list showed it: its "
                          "type or place changed, or the server gave its number to another "
                          "incident. Shown here as the server holds it now.")
        .arg(id);
}

// Completes a link text typed without a scheme. An @ without space or slash makes it a mail
// address, a leading slash a path on the site, and anything else a web address.
std::optional<QUrl> promoUrl(const QString& linkText, const QString& siteUrl)
{
    QString link = linkText.trimmed();
    // Replaced before all other tests, so the corrected script name is in the address whichever
    // branch completes it.
    link.replace(QStringLiteral("dispatcher-application.php"),
                 QStringLiteral("dispatcher_application.php"));
    if (link.isEmpty()) {
        return std::nullopt;
    }
    const QString lower = link.toLower();
    const bool hasScheme = lower.startsWith(u"http://") || lower.startsWith(u"https://") ||
                           lower.startsWith(u"mailto:") || lower.startsWith(u"tel:") ||
                           lower.startsWith(u"sms:");
    if (!hasScheme) {
        if (link.contains(u'@') && !link.contains(u' ') && !link.contains(u'/')) {
            link = QStringLiteral("mailto:") + link;
        } else if (!lower.startsWith(u"www.") && link.startsWith(u'/')) {
            // The two texts are joined as they are: the path brings its own slash, so siteUrl
            // should not end in one.
            link = siteUrl + link;
        } else {
            link = QStringLiteral("https://") + link;
        }
    }
    // Strict parsing rejects malformed text instead of repairing it, so such a link gives no
    // address.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

std::optional<QUrl> normalizedAttachmentAudioUri(const std::optional<QString>& text)
{
    const QString t = text.value_or(QString()).trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    QUrl url(t, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") {
        return std::nullopt;
    }
    // An address of another script or file is returned as it was parsed, with its query untouched.
    if (!url.path().toLower().endsWith(u"/v2/da.php")) {
        return url;
    }
    // Parameters by name, each once at its first place with its last value; "raw" asks the
    // script for the audio itself instead of its player page.
    const QUrlQuery query(url);
    // A list and not a map, so the order of the parameters survives. The query id=5&raw=0&id=7
    // becomes id=7, raw=0 here and leaves the function as id=7&raw=1.
    QList<std::pair<QString, QString>> params;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        auto it = std::find_if(params.begin(), params.end(),
                               [&k = key](const auto& p) { return p.first == k; });
        if (it != params.end()) {
            it->second = value;
        } else {
            params.append({key, value});
        }
    }
    auto raw =
        std::find_if(params.begin(), params.end(), [](const auto& p) { return p.first == u"raw"; });
    if (raw != params.end()) {
        raw->second = QStringLiteral("1");
    } else {
        params.append({QStringLiteral("raw"), QStringLiteral("1")});
    }
    QUrlQuery rebuilt;
    for (const auto& [key, value] : params) {
        // The items were fully decoded above, so they are encoded again. Otherwise an & or =
        // inside a value would split it into further parameters. The encoded bytes are plain
        // ASCII, which makes fromLatin1 lossless.
        rebuilt.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                             QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    url.setQuery(rebuilt);
    return url;
}

namespace {
// Skips texts that give no playable address and addresses already listed. The comparison comes
// after normalizing, so two addresses of the audio script that differ only in raw=1 become one
// entry.
void addCandidate(QList<QUrl>& list, const std::optional<QString>& text)
{
    const auto url = normalizedAttachmentAudioUri(text);
    if (!url) {
        return;
    }
    const QString full = url->toString(QUrl::FullyEncoded);
    for (const QUrl& existing : list) {
        if (existing.toString(QUrl::FullyEncoded) == full) {
            return;
        }
    }
    list.append(*url);
}
} // namespace

// The order of the calls is the order of the list, with the raw address first. The list is empty
// when neither text is usable.
QList<QUrl> attachmentPlaybackUris(const ZelIncidentAudioAttachment& attachment)
{
    QList<QUrl> list;
    addCandidate(list, attachment.rawAudioUrl);
    addCandidate(list, attachment.audioUrl);
    return list;
}

QList<QUrl> recommendationPlaybackUris(const ZelIncidentAudioRecommendation& recommendation)
{
    QList<QUrl> list;
    addCandidate(list, recommendation.rawAudioUrl);
    addCandidate(list, recommendation.audioUrl);
    addCandidate(list, recommendation.shareUrl);
    return list;
}

// The one rule for every shown text, a success's as a failure's: the held secrets (the session
// and administration tokens, the scanner keys) and the selected deployment's key.
QString leftOutText(qsizetype count, const QString& item, const QString& items)
{
    if (count <= 0) {
        return {};
    }
    if (count == 1) {
        return QStringLiteral("1 %1 in the server's reply could not be read and is not shown.")
            .arg(item);
    }
    // Both values go into one arg call, which fills the places in a single pass, so a % sequence
    // inside items is not taken for a place.
    return QStringLiteral("%1 %2 in the server's reply could not be read and are not shown.")
        .arg(QString::number(count), items);
}

QString withoutSecrets(const QString& text)
{
    return withoutHeldSecrets(text, {Api::scannerKey()});
}

// Secrets are taken out before the text is cut, so that the search sees each of them whole and not
// broken off at the cut.
QString errorText(const std::exception& error)
{
    // Cut to the length every failure keeps: a reply body can make the text a page long.
    return Api::readableFailureText(withoutSecrets(displayText(error)));
}

// The switch has no default, so compilers can warn when a new category is not handled. The return
// after it covers values outside the enumeration.
QString filterLabel(IncidentFilter filter)
{
    switch (filter) {
    case IncidentFilter::all:
        return QStringLiteral("All");
    case IncidentFilter::fire:
        return QStringLiteral("Fire");
    case IncidentFilter::ems:
        return QStringLiteral("EMS");
    case IncidentFilter::police:
        return QStringLiteral("Police");
    case IncidentFilter::other:
        return QStringLiteral("Other");
    }
    return {};
}

char16_t filterIcon(IncidentFilter filter)
{
    switch (filter) {
    case IncidentFilter::all:
        return 0xe9b0; // grid_view
    case IncidentFilter::fire:
        return 0xef55; // local_fire_department
    case IncidentFilter::ems:
        return 0xf109; // medical_services
    case IncidentFilter::police:
        return 0xe9e0; // shield
    case IncidentFilter::other:
        return 0xe7f7; // notifications_active
    }
    return 0xe7f7;
}

// The colour for all is white at 217 of 255, about 85 percent opaque. The others use the
// constructor that takes one number, which ignores its alpha byte and gives an opaque colour.
QColor filterColor(IncidentFilter filter)
{
    switch (filter) {
    case IncidentFilter::all:
        return QColor(255, 255, 255, 217);
    case IncidentFilter::fire:
        return QColor(0xFFFFAB40); // orange accent
    case IncidentFilter::ems:
        return QColor(0xFF69F0AE); // green accent
    case IncidentFilter::police:
        return QColor(0xFF40C4FF); // light-blue accent
    case IncidentFilter::other:
        return QColor(0xFFE040FB); // purple accent
    }
    return QColor(Qt::white);
}

} // namespace FeedRules
