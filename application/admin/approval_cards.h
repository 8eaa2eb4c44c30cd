#pragma once

#include "admin/approval_models.h"
#include "ui/card_painter.h"
#include "ui/painted_list.h"

#include <QString>
#include <memory>
#include <optional>
#include <variant>

// A record of the queue as a row shows it: shared with the load it was read in, so that a full
// queue's records are held once, not once more in its rows. Two rows read the same when their
// records are equal.
template <typename Record>
bool sameRecord(const std::shared_ptr<const Record>& a, const std::shared_ptr<const Record>& b)
{
    return a == b || (a && b && *a == *b);
}

// What an incident card shows: the record and whether its decision is on its way.
struct IncidentApprovalItem {
    std::shared_ptr<const PendingApprovalIncident> incident;
    bool deciding = false;
    bool operator==(const IncidentApprovalItem& o) const
    {
        return deciding == o.deciding && sameRecord(incident, o.incident);
    }
};

struct PhotoApprovalItem {
    std::shared_ptr<const PendingPhotoApproval> photo;
    bool deciding = false;
    bool operator==(const PhotoApprovalItem& o) const
    {
        return deciding == o.deciding && sameRecord(photo, o.photo);
    }
};

// An audio card shows which of its own clips plays, and the page's last playback failure.
struct AudioApprovalItem {
    std::shared_ptr<const PendingAudioApproval> approval;
    bool deciding = false;
    std::optional<QString> playingAudioKey;
    QString audioError;
    bool operator==(const AudioApprovalItem& o) const
    {
        return deciding == o.deciding && playingAudioKey == o.playingAudioKey &&
               audioError == o.audioError && sameRecord(approval, o.approval);
    }
};

// What stands between the cards: the page's message, the empty queue's note, a section's
// header, the gap above a section.
struct QueueText {
    enum class Kind { Message, Empty, Header, Gap };
    Kind kind = Kind::Gap;
    QString text;
    bool operator==(const QueueText&) const = default;
};

// One row of the queue's list.
struct ApprovalQueueRow {
    QString key;
    std::variant<QueueText, IncidentApprovalItem, PhotoApprovalItem, AudioApprovalItem> item;
    bool operator==(const ApprovalQueueRow&) const = default;
};

// The queue's cards as they are painted, and the actions their buttons report.
namespace ApprovalCards {
inline const QString approveAction = QStringLiteral("approve");
inline const QString rejectAction = QStringLiteral("reject");
// A photo: approved and posted to the social page; its picture opened in the browser.
inline const QString approveWithPostAction = QStringLiteral("approve-post");
inline const QString previewAction = QStringLiteral("preview");
// A dispatch-audio candidate's buttons: "listen:<candidate id>", "approve:<candidate id>".
QString listenAction(qint64 candidateId);
QString approveClipAction(qint64 candidateId);
// The candidate id of a candidate's action, or none for another action.
std::optional<qint64> candidateOf(const QString& action, const QString& prefix);
inline const QString listenPrefix = QStringLiteral("listen:");
inline const QString approveClipPrefix = QStringLiteral("approve:");

QString keyOf(const ApprovalQueueRow& row);
PaintedCard cardOf(const ApprovalQueueRow& row);
} // namespace ApprovalCards

// The queue's painted list. Its cards hold framed boxes (the reasons for an approval, the
// review note, each candidate clip) that the card painter does not draw: the cards mark where
// a box starts and ends, and the list draws the box's tint and frame over the painted card.
class ApprovalQueueList : public PaintedList {
    Q_OBJECT
public:
    using PaintedList::PaintedList;

protected:
    void paintEvent(QPaintEvent* event) override;
};
