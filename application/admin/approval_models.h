#pragma once

#include "backend/json_read.h"
#include "backend/zel_user.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The records of the moderation queue: incidents, photos and dispatch-audio suggestions waiting
// for a moderator. Each is read once from one JSON object and never changed afterwards; reading
// never fails. Where a field names several keys, a later key is consulted only when every
// earlier one is absent or null: an empty text under an earlier key stops the search.
namespace ApprovalRead {
// Absent or null: ""; anything else: its text form, trimmed.
QString text(const Json* value);
// The text reader's result as a decimal integer (optional sign); anything else 0.
qint64 integer(const Json* value);
// A flag itself; otherwise the trimmed, lower-cased text is "1", "true" or "yes".
bool flag(const Json* value);
// The trimmed text as a floating-point number ("NaN" and "Infinity" included); otherwise 0.0.
double real(const Json* value);
} // namespace ApprovalRead

struct PendingApprovalIncident {
    qint64 id = 0;
    QString time;
    QString type;
    QString text;
    QString street;
    QString city;
    QString state;
    QString zipcode;
    QString nic;
    QString aiReviewNote;
    QStringList approvalReasonMessages;
    qint64 dispatcherId = 0;
    QString dispatcherUsername;
    QString dispatcherRealname;
    bool approvalLockExists = false;
    bool approvalLockMine = false;
    bool approvalLockedByOther = false;
    qint64 approvalLockUserId = 0;
    QString approvalLockUserName;
    bool postToOndrel = false;

    static PendingApprovalIncident fromJson(const Json& object);
    static bool _b(const Json* value) { return ApprovalRead::flag(value); }

    // "street, city, state zip" from the parts there are; "—" without any.
    QString displayAddress() const;
    QString dispatcherDisplay() const;
    // Who holds the review lock, as far as the list knows.
    QString approvalLockDisplay() const;

    bool operator==(const PendingApprovalIncident&) const = default;
};

struct PendingPhotoApproval {
    qint64 id = 0;
    qint64 incidentId = 0; // 0: not tied to an incident yet
    QString photoUrl;
    QString uploadedAt;
    qint64 uploadedBy = 0;
    QString uploaderUsername;
    QString uploaderRealname;
    QString type;
    QString city;
    QString state;

    static PendingPhotoApproval fromJson(const Json& object);
    static bool _b(const Json* value) { return ApprovalRead::flag(value); }

    QString uploaderDisplay() const;

    bool operator==(const PendingPhotoApproval&) const = default;
};

struct PendingAudioApprovalCandidate {
    qint64 id = 0;
    qint64 callId = 0;
    QString audioUrl;
    QString rawAudioUrl;
    QString shareUrl;
    QString summary;
    double score = 0.0;
    QString confidence;
    QString transcriptText;
    QString label;
    bool isBestMatch = false;

    static PendingAudioApprovalCandidate fromJson(const Json& object);
    static bool _b(const Json* value) { return ApprovalRead::flag(value); }
    static double _d(const Json* value) { return ApprovalRead::real(value); }

    QString displayLabel() const;

    // NaN scores compare unequal to themselves; two candidates read from the same item are the
    // same candidate.
    bool operator==(const PendingAudioApprovalCandidate& other) const;
};

struct PendingAudioApproval {
    qint64 id = 0;
    qint64 incidentId = 0;
    double bestScore = 0.0;
    QString bestConfidence;
    QString updatedAt;
    QString dispatcherRealname;
    QString dispatcherUsername;
    QString type;
    QString city;
    QString state;
    QString nic;
    QList<PendingAudioApprovalCandidate> candidates;

    static PendingAudioApproval fromJson(const Json& object);

    QString dispatcherDisplay() const;

    bool operator==(const PendingAudioApproval& other) const;
};

// What a reply to a review-lock request says of the lock: whether there is one, whether it is
// the signed-in user's, and who holds it ("User #<id>" for a holder known by number only; empty
// when the reply names nobody).
struct ReviewLockReply {
    bool exists = false;
    bool mine = false;
    QString ownerName;

    static ReviewLockReply fromJson(const Json& reply);
};

// Each JSON object of a reply's list under `key`, read as Record, in order; other entries are
// skipped, and a value that is no list gives none.
template <typename Record> QList<Record> approvalList(const Json& reply, const char* key)
{
    QList<Record> out;
    const Json* list = JsonRead::member(reply, key);
    if (!list || !list->is_array()) {
        return out;
    }
    for (const Json& item : *list) {
        if (item.is_object()) {
            out.append(Record::fromJson(item));
        }
    }
    return out;
}

class QUrl;

// Whether the approver may choose to post the incident to the partner page ("Post to ONDREL"):
// a signed-in user of level 3 to 5 with an id above 0. Only then is the choice sent.
bool partnerPostChoiceAllowed(const std::optional<ZelUser>& user);

// What the photo and dispatch-audio rows compute from their records, without widgets.
namespace ApprovalMedia {
// "<approval id>:<candidate id>": which clip the page's player is playing.
QString candidateKey(const PendingAudioApproval& approval,
                     const PendingAudioApprovalCandidate& candidate);
// The score as a whole percent (0..1 limited, halves away from zero); none for 0 or below and
// for a score that is no number.
std::optional<int> confidencePercent(double score);
// The non-empty trimmed city and state, joined with ", ".
QString place(const QString& city, const QString& state);
// One playable address: a web address with a host; a dispatch-audio page ("/v2/da.php") asks for
// the raw clip ("raw=1"). None for anything else.
std::optional<QUrl> normalizedApprovalAudioUri(const QString& text, bool forceRawShare);
// The candidate's playable addresses, raw first, without repeats.
QList<QUrl> audioCandidatePlaybackUris(const PendingAudioApprovalCandidate& candidate);
// A trimmed web address (http or https, with a host) that may be handed to the browser.
std::optional<QUrl> openableWebAddress(const QString& text);
} // namespace ApprovalMedia
