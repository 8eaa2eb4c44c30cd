/*
 * Turns the queue's JSON objects into plain value records and derives from them what the cards and
 * the review page show or open. A lookup by key hands a value, possibly none, to the text reader;
 * the integer, flag and number readers parse that trimmed text, and a value they cannot read
 * becomes 0, false or 0.0 instead of an error. The records' factories fill their fields from these
 * readers, and their display methods fall back from better to poorer fields. The media helpers
 * work on finished records: they build clip keys, percentages and web addresses. Nothing here
 * keeps changing state between calls.
 */
#include "admin/approval_models.h"

#include "backend/json_read_flags.h"

#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using JsonRead::firstOf;
using JsonRead::member;

namespace ApprovalRead {

QString text(const Json* value)
{
    return JsonRead::trim(JsonRead::textOrEmpty(value));
}

// Missing, empty and malformed values all give 0, so a caller cannot tell them from a real 0. The
// code that shows ids therefore treats only 1 and above as known.
qint64 integer(const Json* value)
{
    return JsonRead::parseIntText(text(value)).value_or(0);
}

// A JSON boolean is taken as it is; a flag sent as text or number goes through its text form, so "
// Yes " is trimmed and lower-cased to "yes" and reads true, while an absent value reads false.
bool flag(const Json* value)
{
    if (value && value->is_boolean()) {
        return value->get<bool>();
    }
    const QString t = text(value).toLower();
    return JsonRead::boolish(t, JsonRead::YesNo);
}

// Works in stages: the named special values first, then a check of the characters, then the sign,
// then the parse, which must use up the whole text. "+0.85" gives 0.85; "1.2.3" stops parsing at
// the second point and gives 0.0.
double real(const Json* value)
{
    QString t = text(value);
    // The special spellings are matched exactly and must come before the character check, which
    // would turn their letters into 0.0.
    if (t == u"NaN"_s) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (t == u"Infinity"_s || t == u"+Infinity"_s) {
        return std::numeric_limits<double>::infinity();
    }
    if (t == u"-Infinity"_s) {
        return -std::numeric_limits<double>::infinity();
    }
    // Only plain decimal notation: the library parser would also take "inf" and "nan".
    for (const QChar c : t) {
        if (!(c.isDigit() || c == u'.' || c == u'e' || c == u'E' || c == u'+' || c == u'-')) {
            return 0.0;
        }
    }
    // std::from_chars takes no leading plus, so it is removed here. A second sign has to be
    // refused at this point: "+-5" would otherwise be left as "-5" and read as a valid number.
    if (t.startsWith(u'+')) {
        t.remove(0, 1);
        if (t.startsWith(u'-') || t.startsWith(u'+')) {
            return 0.0;
        }
    }
    const QByteArray bytes = t.toLatin1();
    double out = 0.0;
    const auto [end, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(),
                                              out, std::chars_format::general);
    // A number outside the range of a double, such as "1e999", reports an error and ends as 0.0,
    // not as infinity. Comparing the end pointer rejects text that is a number only at its start,
    // such as "1e".
    if (error != std::errc() || end != bytes.constData() + bytes.size() || bytes.isEmpty()) {
        return 0.0;
    }
    return out;
}

} // namespace ApprovalRead

namespace {
using namespace ApprovalRead;

// The object under "incident", or an empty one when it is missing or no object.
const Json& nestedIncident(const Json& o)
{
    // Static because a reference to it is returned. In the other case the reference points into
    // the caller's object, so it must not be used after that object is gone.
    static const Json empty = Json::object();
    const Json* nested = member(o, "incident");
    return nested && nested->is_object() ? *nested : empty;
}

// A person as the queue names them: their real name, else their login, else "User #<id>" for an
// id, else `nobody`.
QString personShown(const QString& realName, const QString& login, qint64 id, const QString& nobody)
{
    // A name made only of spaces counts as missing and falls through to the next choice. An id
    // that could not be read is 0 and so ends at the last one.
    if (const QString name = realName.trimmed(); !name.isEmpty()) {
        return name;
    }
    if (const QString name = login.trimmed(); !name.isEmpty()) {
        return name;
    }
    return id >= 1 ? u"User #"_s + QString::number(id) : nobody;
}

// Blank parts are dropped before joining, so no stray comma appears: " Dover " with an empty state
// gives "Dover", and with "DE" it gives "Dover, DE".
QString joinedPlace(const QString& city, const QString& state)
{
    QStringList parts;
    for (const QString& part : {city.trimmed(), state.trimmed()}) {
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    return parts.join(u", "_s);
}

// NaN is unequal to itself, so a plain comparison would report a record with a NaN score as
// changed each time the same data is read again.
bool sameReal(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}
} // namespace

PendingApprovalIncident PendingApprovalIncident::fromJson(const Json& o)
{
    PendingApprovalIncident r;
    r.id = integer(firstOf(o, {"id", "incident_id"}));
    // The qualified name is needed: this struct has a field called text, which would hide the
    // reader function of that name.
    r.time = ApprovalRead::text(member(o, "time"));
    r.type = ApprovalRead::text(member(o, "type"));
    r.text = ApprovalRead::text(member(o, "text"));
    r.street = ApprovalRead::text(member(o, "street"));
    r.city = ApprovalRead::text(member(o, "city"));
    r.state = ApprovalRead::text(member(o, "state"));
    r.zipcode = ApprovalRead::text(member(o, "zipcode"));
    r.nic = ApprovalRead::text(member(o, "nic"));
    r.aiReviewNote = ApprovalRead::text(member(o, "ai_review_note"));
    // Anything but an array leaves the list empty. Entries that are blank after trimming are
    // skipped, so the review page prints no bullet without words.
    if (const Json* reasons = member(o, "approval_reason_messages");
        reasons && reasons->is_array()) {
        for (const Json& item : *reasons) {
            const QString message = ApprovalRead::text(&item);
            if (!message.isEmpty()) {
                r.approvalReasonMessages << message;
            }
        }
    }
    r.dispatcherId = integer(member(o, "dispatcher_id"));
    // The order of the keys is the order of preference; the same holds for the real name below.
    r.dispatcherUsername =
        ApprovalRead::text(firstOf(o, {"dispatcher_username", "dispatcher_login", "dispatcher"}));
    r.dispatcherRealname =
        ApprovalRead::text(firstOf(o, {"realname", "dispatcher_name", "dispatcher_realname"}));
    r.approvalLockExists = _b(member(o, "approval_lock_exists"));
    r.approvalLockMine = _b(member(o, "approval_lock_mine"));
    r.approvalLockedByOther = _b(member(o, "approval_locked_by_other"));
    r.approvalLockUserId = integer(member(o, "approval_lock_user_id"));
    r.approvalLockUserName = ApprovalRead::text(member(o, "approval_lock_user_name"));
    r.postToOndrel = _b(member(o, "post_to_ondrel"));
    return r;
}

// "12 Main St", "Dover", "DE" and "19901" give "12 Main St, Dover, DE 19901": the zip follows the
// state after a space, the other parts after a comma.
QString PendingApprovalIncident::displayAddress() const
{
    QStringList parts;
    if (const QString s = street.trimmed(); !s.isEmpty()) {
        parts << s;
    }
    QString locality = joinedPlace(city, state);
    if (const QString zip = zipcode.trimmed(); !zip.isEmpty()) {
        // With neither city nor state the locality is empty, and the trim removes the space that
        // would then stand before the zip.
        locality = (locality + u' ' + zip).trimmed();
    }
    if (!locality.isEmpty()) {
        parts << locality;
    }
    return parts.isEmpty() ? u"\u2014"_s : parts.join(u", "_s);
}

QString PendingApprovalIncident::dispatcherDisplay() const
{
    return personShown(dispatcherRealname, dispatcherUsername, dispatcherId, u"\u2014"_s);
}

// The lock carries a single name, passed as the real name with no login. A holder known only by id
// 7 reads "User #7", and one with neither reads "Another admin".
QString PendingApprovalIncident::approvalLockDisplay() const
{
    return personShown(approvalLockUserName, {}, approvalLockUserId, u"Another admin"_s);
}

ReviewLockReply ReviewLockReply::fromJson(const Json& reply)
{
    ReviewLockReply r;
    r.exists = flag(member(reply, "lock_exists"));
    r.mine = flag(member(reply, "lock_mine"));
    // The two flags above do not depend on this object: a reply can say that a lock exists and
    // still leave the owner's name empty.
    if (const Json* lock = member(reply, "lock"); lock && lock->is_object()) {
        r.ownerName = ApprovalRead::text(member(*lock, "locked_by_name"));
        const qint64 by = integer(member(*lock, "locked_by"));
        if (r.ownerName.isEmpty() && by > 0) {
            r.ownerName = u"User #"_s + QString::number(by);
        }
    }
    return r;
}

PendingPhotoApproval PendingPhotoApproval::fromJson(const Json& o)
{
    const Json& nested = nestedIncident(o);
    PendingPhotoApproval r;
    r.id = integer(member(o, "id"));
    const Json* incident = member(o, "incident_id");
    // The two ids lie in different objects, so one key search cannot cover both. The record's own
    // incident_id wins unless it is absent or null; a 0 or an unreadable value there is kept as 0
    // and the nested id is not consulted.
    r.incidentId = integer(incident && !incident->is_null() ? incident : firstOf(nested, {"id"}));
    r.photoUrl = ApprovalRead::text(member(o, "photo_url"));
    r.uploadedAt = ApprovalRead::text(member(o, "uploaded_at"));
    r.uploadedBy = integer(member(o, "uploaded_by"));
    r.uploaderUsername = ApprovalRead::text(member(o, "uploader_username"));
    r.uploaderRealname = ApprovalRead::text(member(o, "uploader_realname"));
    // Type, city and state come from the nested incident alone and stay empty without it.
    r.type = ApprovalRead::text(member(nested, "type"));
    r.city = ApprovalRead::text(member(nested, "city"));
    r.state = ApprovalRead::text(member(nested, "state"));
    return r;
}

QString PendingPhotoApproval::uploaderDisplay() const
{
    return personShown(uploaderRealname, uploaderUsername, uploadedBy, u"Unknown"_s);
}

PendingAudioApprovalCandidate PendingAudioApprovalCandidate::fromJson(const Json& o)
{
    PendingAudioApprovalCandidate r;
    r.id = integer(member(o, "id"));
    r.callId = integer(member(o, "call_id"));
    r.audioUrl = ApprovalRead::text(member(o, "audio_url"));
    r.rawAudioUrl = ApprovalRead::text(member(o, "raw_audio_url"));
    r.shareUrl = ApprovalRead::text(member(o, "share_url"));
    r.summary = ApprovalRead::text(member(o, "summary"));
    r.score = _d(member(o, "score"));
    r.confidence = ApprovalRead::text(member(o, "confidence"));
    r.transcriptText = ApprovalRead::text(member(o, "transcript_text"));
    r.label = ApprovalRead::text(member(o, "label"));
    r.isBestMatch = _b(member(o, "is_best_match"));
    return r;
}

QString PendingAudioApprovalCandidate::displayLabel() const
{
    if (const QString l = label.trimmed(); !l.isEmpty()) {
        return l;
    }
    // A clip without a label is named after its call, so call 42 gives "Candidate Clip #42"; a
    // call id of 0 leaves the number out.
    return callId >= 1 ? u"Candidate Clip #"_s + QString::number(callId) : u"Candidate Clip"_s;
}

// Written out because a defaulted comparison would use plain equality on the score. A field added
// to the struct must be added here too, or a change in it goes unnoticed.
bool PendingAudioApprovalCandidate::operator==(const PendingAudioApprovalCandidate& o) const
{
    return id == o.id && callId == o.callId && audioUrl == o.audioUrl &&
           rawAudioUrl == o.rawAudioUrl && shareUrl == o.shareUrl && summary == o.summary &&
           sameReal(score, o.score) && confidence == o.confidence &&
           transcriptText == o.transcriptText && label == o.label && isBestMatch == o.isBestMatch;
}

PendingAudioApproval PendingAudioApproval::fromJson(const Json& o)
{
    const Json& nested = nestedIncident(o);
    PendingAudioApproval r;
    r.id = integer(member(o, "id"));
    const Json* incident = member(o, "incident_id");
    // Same rule as for a photo: the record's own id first, the nested one only when that is absent
    // or null.
    r.incidentId = integer(incident && !incident->is_null() ? incident : firstOf(nested, {"id"}));
    r.bestScore = PendingAudioApprovalCandidate::_d(member(o, "best_score"));
    r.bestConfidence = ApprovalRead::text(member(o, "best_confidence"));
    r.updatedAt = ApprovalRead::text(member(o, "updated_at"));
    r.dispatcherRealname = ApprovalRead::text(member(o, "dispatcher_realname"));
    r.dispatcherUsername = ApprovalRead::text(member(o, "dispatcher_username"));
    r.type = ApprovalRead::text(member(nested, "type"));
    r.city = ApprovalRead::text(member(nested, "city"));
    r.state = ApprovalRead::text(member(nested, "state"));
    r.nic = ApprovalRead::text(member(nested, "nic"));
    r.candidates = approvalList<PendingAudioApprovalCandidate>(o, "candidates");
    return r;
}

QString PendingAudioApproval::dispatcherDisplay() const
{
    // The suggestion carries no dispatcher id.
    return personShown(dispatcherRealname, dispatcherUsername, 0, u"Dispatcher"_s);
}

// Lists its fields by hand for the same reason as the candidate's comparison, and new fields must
// be added here as well. The candidates are compared in order, each with its own operator.
bool PendingAudioApproval::operator==(const PendingAudioApproval& o) const
{
    return id == o.id && incidentId == o.incidentId && sameReal(bestScore, o.bestScore) &&
           bestConfidence == o.bestConfidence && updatedAt == o.updatedAt &&
           dispatcherRealname == o.dispatcherRealname &&
           dispatcherUsername == o.dispatcherUsername && type == o.type && city == o.city &&
           state == o.state && nic == o.nic && candidates == o.candidates;
}

bool partnerPostChoiceAllowed(const std::optional<ZelUser>& user)
{
    // The test for a user comes first, so without a signed-in user the answer is no and nothing is
    // dereferenced.
    return user && user->userlevel >= 3 && user->userlevel <= 5 && user->id > 0;
}

namespace ApprovalMedia {

// Approval 12 with candidate 3 gives "12:3". The colon keeps apart pairs such as 1 and 23, whose
// digits alone would read the same.
QString candidateKey(const PendingAudioApproval& approval,
                     const PendingAudioApprovalCandidate& candidate)
{
    return QString::number(approval.id) + u':' + QString::number(candidate.id);
}

std::optional<int> confidencePercent(double score)
{
    // NaN needs its own test, since comparing it with 0 is false and converting it to int is
    // undefined.
    if (std::isnan(score) || score <= 0) {
        return std::nullopt;
    }
    // 0.856 gives 86 and 1.7 is limited to 100. A tiny positive score such as 0.004 gives 0, which
    // is a value and not the same as none.
    return int(std::round(std::clamp(score, 0.0, 1.0) * 100.0));
}

QString place(const QString& city, const QString& state)
{
    return joinedPlace(city, state);
}

std::optional<QUrl> openableWebAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // Strict parsing makes a malformed address invalid instead of repairing it. Text without a
    // scheme, such as a bare host and path, fails the scheme test below.
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Addresses come from uploaders and the server: only web pages leave for the browser or
    // the player, never a local file or another program's scheme.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http"_s && scheme != u"https"_s)) {
        return std::nullopt;
    }
    return url;
}

std::optional<QUrl> normalizedApprovalAudioUri(const QString& text, bool forceRawShare)
{
    std::optional<QUrl> url = openableWebAddress(text);
    // Other addresses return unchanged. The path is compared in lower case, and only its end has
    // to match, so the page may lie below another folder.
    if (!url || !url->path().toLower().endsWith(u"/v2/da.php"_s)) {
        return url;
    }
    // With or without the flag the same address results: the query is always rebuilt.
    Q_UNUSED(forceRawShare);
    const QUrlQuery query(*url);
    // Rebuilt as a map of its parameters: one value per name, "raw" set to "1" in its place.
    QList<std::pair<QString, QString>> items;
    bool rawSet = false;
    // The first value of a repeated name wins and the order of first appearance is kept:
    // "id=5&raw=0&id=6" becomes "id=5&raw=1".
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        const bool seen = std::any_of(items.cbegin(), items.cend(),
                                      [&n = name](const auto& item) { return item.first == n; });
        if (seen) {
            continue;
        }
        if (name == u"raw"_s) {
            items.append({name, u"1"_s});
            rawSet = true;
        } else {
            items.append({name, value});
        }
    }
    if (!rawSet) {
        items.append({u"raw"_s, u"1"_s});
    }
    QUrlQuery rebuilt;
    rebuilt.setQueryItems(items);
    QUrl result = *url;
    result.setQuery(rebuilt);
    return result;
}

// The order of the offers is the order of the result. The audio and share texts are each offered
// twice, but both flags give the same address, so the second is dropped as a repeat and at most
// three addresses come out.
QList<QUrl> audioCandidatePlaybackUris(const PendingAudioApprovalCandidate& candidate)
{
    QList<QUrl> out;
    const std::pair<QString, bool> offers[] = {{candidate.rawAudioUrl, false},
                                               {candidate.audioUrl, true},
                                               {candidate.audioUrl, false},
                                               {candidate.shareUrl, true},
                                               {candidate.shareUrl, false}};
    for (const auto& [text, forceRaw] : offers) {
        const std::optional<QUrl> url = normalizedApprovalAudioUri(text, forceRaw);
        if (!url) {
            continue;
        }
        // Repeats are found by the encoded form after normalizing, so two texts that differ only
        // in their raw parameter's value count as one address.
        const QString full = url->toString(QUrl::FullyEncoded);
        const bool repeated = std::any_of(out.cbegin(), out.cend(), [&full](const QUrl& known) {
            return known.toString(QUrl::FullyEncoded) == full;
        });
        if (!repeated) {
            out.append(*url);
        }
    }
    return out;
}

} // namespace ApprovalMedia
