#pragma once

#include "admin/admin_requests.h"
#include "admin/approval_cards.h"
#include "admin/approval_models.h"
#include "backend/json_read.h"
#include "shell/app_services.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

class AudioPlayer;
class Banner;
class PageRegistry;
class QStackedWidget;
class QToolButton;
template <typename Row> class PaintedRows;
struct ApprovalRowInputs;

// One record of the queue: an incident, a photo or a dispatch-audio suggestion. The three lists
// load together, and a failure keeps all of them as they were.
using ApprovalRecord =
    std::variant<PendingApprovalIncident, PendingPhotoApproval, PendingAudioApproval>;
// The queue's records as read from one load. Never changed once made: a pooled thread may read
// them while the window shows them.
using ApprovalRecords = std::shared_ptr<const QList<ApprovalRecord>>;
// Holds `records` for the queue. A full queue's records are freed on a pooled thread once the
// last holder lets go (the page, a row, a build), and what that freed is then handed back to
// the system: freed on the window's thread they would hold it for longer than a frame, and left
// in the C library's per-thread heaps the program would grow with every refresh.
ApprovalRecords heldApprovalRecords(QList<ApprovalRecord> records);

// A record's kind (its alternative of ApprovalRecord) and id.
using ApprovalRecordKey = std::pair<std::size_t, qint64>;
template <typename Record> constexpr std::size_t approvalKind()
{
    if constexpr (std::is_same_v<Record, PendingApprovalIncident>) {
        return 0;
    } else if constexpr (std::is_same_v<Record, PendingPhotoApproval>) {
        return 1;
    } else {
        static_assert(std::is_same_v<Record, PendingAudioApproval>);
        return 2;
    }
}
ApprovalRecordKey approvalRecordKey(const ApprovalRecord& record);

// How decisions and open reviews changed the queue since its last load, by record: the records
// of that kind and id left it (no record), or the one at `at` reads as `record` now. Kept beside
// the loaded records instead of in a changed copy of them: copying a full queue's records would
// hold the window for longer than a frame. The next load's records replace both.
struct ApprovalEdit {
    std::shared_ptr<const ApprovalRecord> record;
    qsizetype at = -1;
};
using ApprovalEdits = QHash<ApprovalRecordKey, ApprovalEdit>;

// Calls `visit(record, at, edited)` for each record of the queue as it reads now, in order:
// `at` its place among the loaded records, `edited` the edit it reads as (or null).
template <typename Visit>
void eachApprovalRecord(const QList<ApprovalRecord>& records, const ApprovalEdits& edits,
                        Visit&& visit)
{
    for (qsizetype at = 0; at < records.size(); ++at) {
        const ApprovalRecord& record = records[at];
        if (!edits.isEmpty()) {
            const auto edit = edits.constFind(approvalRecordKey(record));
            if (edit != edits.cend() && !edit->record) {
                continue;
            }
            if (edit != edits.cend() && edit->at == at) {
                visit(*edit->record, at, &edit->record);
                continue;
            }
        }
        visit(record, at, static_cast<const std::shared_ptr<const ApprovalRecord>*>(nullptr));
    }
}

// The Approvals tab: incidents, photos and dispatch-audio suggestions waiting for a moderator,
// decided in place; an incident card opens the incident's review screen, which holds the review
// lock. The queue's own decisions take no lock. The queue is a painted list: however long, it
// costs what the window shows. The photo and audio decisions live in approvals_photo_audio.cpp.
class ReviewLock;

class ApprovalsPage : public Screen {
    Q_OBJECT
public:
    // Where a push handler leaves the id of an incident to open.
    static inline const QString pendingIncidentKey = QStringLiteral("QUARN_PENDING_INCIDENT_ID");

    explicit ApprovalsPage(const AppServices& services, QWidget* parent = nullptr);
    ~ApprovalsPage() override;

    // Reloads the three lists; a silent load shows nothing until it ends.
    QCoro::Task<> load(bool silent = false);
    QCoro::Task<> openPendingIncidentFromPush();
    void openDetail(const PendingApprovalIncident& incident);
    QCoro::Task<> approve(PendingApprovalIncident incident);
    QCoro::Task<> reject(PendingApprovalIncident incident);
    // Hands a web address to the browser; anything else is dropped.
    void openExternal(const QString& address);

    QCoro::Task<> applyPhoto(PendingPhotoApproval photo, QString action,
                             std::optional<qint64> incidentId = std::nullopt,
                             bool postToFacebook = false,
                             std::optional<QString> reason = std::nullopt);
    QCoro::Task<> promptPhotoReject(PendingPhotoApproval photo);
    QCoro::Task<> promptPhotoAttachAndApprove(PendingPhotoApproval photo);
    QCoro::Task<> applyAudio(PendingAudioApproval approval, QString action,
                             std::optional<qint64> candidateId = std::nullopt,
                             std::optional<QString> reason = std::nullopt);
    QCoro::Task<> promptAudioReject(PendingAudioApproval approval);
    void toggleAudioCandidatePlayback(const PendingAudioApproval& approval,
                                      const PendingAudioApprovalCandidate& candidate);

    bool isLoading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_requests.error; }
    const std::optional<QString>& message() const { return m_requests.message; }
    QList<PendingApprovalIncident> incidents() const { return records<PendingApprovalIncident>(); }
    QList<PendingPhotoApproval> photos() const { return records<PendingPhotoApproval>(); }
    QList<PendingAudioApproval> audioApprovals() const { return records<PendingAudioApproval>(); }
    const std::optional<QString>& playingAudioKey() const { return m_playingAudioKey; }
    PaintedList* listView() const { return m_list; }
    // Heights of cards out of view are still to be learnt on later turns.
    bool isBuilding() const;

private:
    void render();
    void setError(const QString& text);
    void setMessage(const QString& text);
    // A card's key in the queue ("photo:3").
    static QString cardKeyOf(ApprovalRecordKey record);
    // A card's decision buttons are disabled while its decision is on its way, so that a second
    // tap does not send a second decision (or a second social post).
    bool isDeciding(ApprovalRecordKey record) const
    {
        return m_deciding.contains(cardKeyOf(record));
    }
    // Whether the incident may be decided from its card now: not while its decision is on its
    // way, nor while someone else reviews it (which is then said above the cards).
    bool mayDecide(const PendingApprovalIncident& incident);
    // Sends `send(token)`, the decision on one record, unless one is on its way for it or there is
    // no session. The record leaves the queue with the message `told(reply)`; a failure reads
    // above the cards and the card stays.
    QCoro::Task<> decide(ApprovalRecordKey record,
                         std::function<QCoro::Task<Json>(QString token)> send,
                         std::function<QString(const Json& reply)> told);
    template <typename Record> QList<Record> records() const
    {
        QList<Record> out;
        eachApprovalRecord(*m_records, m_edits, [&out](const ApprovalRecord& record, auto, auto) {
            if (const auto* one = std::get_if<Record>(&record)) {
                out.append(*one);
            }
        });
        return out;
    }
    // The record leaves the queue (it was decided).
    void removeRecord(ApprovalRecordKey record)
    {
        m_edits.insert(record, ApprovalEdit{});
        m_queueChanged = true;
    }
    // The queue reads these records now.
    void setRecords(ApprovalRecords records);
    // The rows of the records and of the page's state, made and compared with the rows shown on
    // a pooled thread for a long queue; the newest build wins.
    void refreshRows();
    QCoro::Task<> refreshRowsOffThread(ApprovalRowInputs inputs, quint64 generation);
    // What an open review learned of an incident's lock, newer than the list's.
    void lockStateKnown(qint64 id, const ReviewLock& lock, bool reviewClosing);
    // A card's button: what it does for the card's record.
    void act(const QString& rowKey, const QString& action);
    void actOnPhoto(const PendingPhotoApproval& photo, const QString& action);
    void actOnAudio(const PendingAudioApproval& approval, const QString& action);
    // The page's one player, made when a clip is first played.
    AudioPlayer* player();
    void playbackFailed(const QString& text);

    AppServices m_services;
    bool m_loading = true;
    // The texts above the cards, and how a decision is sent.
    AdminRequests m_requests;
    ApprovalRecords m_records;
    ApprovalEdits m_edits;
    // The last load failed: the records are not the queue as the server has it.
    bool m_loadFailed = false;
    // The load started last: only its outcome is shown.
    quint64 m_loadGeneration = 0;
    // Row builds: the one started last, and how many are on their way.
    quint64 m_rowsGeneration = 0;
    int m_rowBuilds = 0;
    std::unique_ptr<AudioPlayer> m_player;
    std::optional<QString> m_playingAudioKey;
    std::optional<QString> m_audioError;
    bool m_openingPendingIncident = false;
    // The queue's records changed since the last load ended.
    bool m_queueChanged = false;
    // Rows ("incident:7", "photo:3", "audio:5") whose decision is on its way.
    QSet<QString> m_deciding;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_gate = nullptr;
    QWidget* m_progress = nullptr;
    ApprovalQueueList* m_list = nullptr;
    QPointer<Banner> m_errorBanner;
    QToolButton* m_refresh = nullptr;
    PaintedRows<ApprovalQueueRow>* m_rows = nullptr;
};

// The Approvals tab's page for the tab shell.
void registerApprovalPages(PageRegistry& pages);
