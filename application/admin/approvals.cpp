#include "admin/approvals.h"

#include "admin/admin_kit.h"
#include "admin/approval_review.h"
#include "admin/approvals_widgets.h"
#include "admin/control_panel.h"
#include "admin/review_lock.h"
#include "admin/system_config.h"
#include "audio_playback/audio_player.h"
#include "backend/api.h"
#include "backend/api_moderation.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/off_thread.h"
#include "platform/preference_store.h"
#include "platform/redact.h"
#include "shell/page_registry.h"
#include "shell/tab_table.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/dialogs.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/painted_list.h"
#include "ui/planned_rows.h"
#include "ui/screen_task.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QCoroFuture>
#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <charconv>
#include <variant>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace ApprovalWidgets;

namespace {
const QString kPartnerSubtitle =
    u"Posts the responding department list, time, county, incident description, and address to "
    u"the ONDREL Facebook page."_s;

QString reviewedByText(const PendingApprovalIncident& incident)
{
    return u"Incident is currently being reviewed by "_s + incident.approvalLockDisplay() + u'.';
}

// The kinds a card's key starts with ("photo:3"), in the order of ApprovalRecord's kinds.
constexpr std::array<QLatin1StringView, 3> kCardKinds{"incident"_L1, "photo"_L1, "audio"_L1};

// A queue longer than this has its rows made and compared on a pooled thread; a shorter one is
// shown in the same turn.
constexpr qsizetype kInlineRecords = 1000;

// The records a load is compared with, found by place or by kind and id.
class ShownRecords {
public:
    explicit ShownRecords(const QList<ApprovalRecord>& shown) : m_shown(shown) {}

    // The record shown equal to `fresh`: the one at its place, else one of its kind and id;
    // none when it is new or changed.
    template <typename Record> const ApprovalRecord* equalTo(qsizetype place, const Record& fresh)
    {
        if (place < m_shown.size()) {
            const auto* there = std::get_if<Record>(&m_shown[place]);
            if (there && *there == fresh) {
                return &m_shown[place];
            }
        }
        if (!m_indexed) {
            m_indexed = true;
            m_at.reserve(m_shown.size());
            for (qsizetype at = 0; at < m_shown.size(); ++at) {
                m_at.insert(approvalRecordKey(m_shown[at]), at);
            }
        }
        const auto found = m_at.constFind({approvalKind<Record>(), fresh.id});
        if (found == m_at.cend()) {
            return nullptr;
        }
        const auto* known = std::get_if<Record>(&m_shown[found.value()]);
        return known && *known == fresh ? &m_shown[found.value()] : nullptr;
    }

    const ApprovalRecord* at(qsizetype place) const
    {
        return place < m_shown.size() ? &m_shown[place] : nullptr;
    }

private:
    const QList<ApprovalRecord>& m_shown;
    QHash<ApprovalRecordKey, qsizetype> m_at;
    bool m_indexed = false;
};

// Appends each JSON object of the reply's list under `key`, read as Record (as approvalList
// reads it). A record equal to one shown is that one, sharing its texts: a refresh holds one
// copy of each record that did not change, and frees what it read at once. Returns whether
// every record read is the one shown at its place.
template <typename Record>
bool readRecords(QList<ApprovalRecord>& out, const Json& reply, const char* key,
                 ShownRecords& shown)
{
    const Json* list = JsonRead::member(reply, key);
    if (!list || !list->is_array()) {
        return true;
    }
    bool inPlace = true;
    for (const Json& item : *list) {
        if (!item.is_object()) {
            continue;
        }
        Record fresh = Record::fromJson(item);
        const qsizetype place = out.size();
        if (const ApprovalRecord* known = shown.equalTo(place, fresh)) {
            inPlace = inPlace && known == shown.at(place);
            out.append(*known);
        } else {
            inPlace = false;
            out.append(std::move(fresh));
        }
    }
    return inPlace;
}

// How many records the reply's list under `key` holds.
qsizetype listLength(const Json& reply, const char* key)
{
    const Json* list = JsonRead::member(reply, key);
    return list && list->is_array() ? qsizetype(list->size()) : 0;
}

// The three lists, in the order the queue shows them; `shown` itself when they read as the
// records shown (then the window neither compares nor frees a full queue's records).
QCoro::Task<ApprovalRecords> fetchQueue(QString token, ApprovalRecords shown)
{
    Json pending = co_await Api::incidentsPendingApproval(token);
    Json photoReply = co_await Api::photoApprovalsList(token);
    Json audioReply = co_await Api::incidentAudioApprovalsList(token);
    const qsizetype items = listLength(pending, "incidents") + listLength(photoReply, "photos") +
                            listLength(audioReply, "approvals");
    // A full reply holds tens of thousands of records: reading them would hold the window for
    // longer than a frame.
    // (The work and its future are named, and its captures named apart from the coroutine's
    // variables: GCC mishandles both inside a coroutine.)
    auto read = [a = std::move(pending), b = std::move(photoReply), c = std::move(audioReply),
                 d = std::move(shown)] {
        ShownRecords known(*d);
        QList<ApprovalRecord> records;
        records.reserve(d->size());
        bool same = readRecords<PendingApprovalIncident>(records, a, "incidents", known);
        same = readRecords<PendingPhotoApproval>(records, b, "photos", known) && same;
        same = readRecords<PendingAudioApproval>(records, c, "approvals", known) && same;
        return same && records.size() == d->size() ? d : heldApprovalRecords(std::move(records));
    };
    // Read on the thread the replies were parsed on: the records are made in the heap the
    // parse just freed, instead of in one more thread's heap at every refresh. The replies'
    // documents are let go of there, and what that frees handed back, before the records reach
    // the page: the page then shows them without the refresh's peak still resident.
    QFuture<ApprovalRecords> reading = OffThread::run(std::move(read), &Api::readerThread(), items);
    ApprovalRecords records = co_await reading;
    co_return records;
}

const ApprovalRecords& noRecords()
{
    static const ApprovalRecords none = heldApprovalRecords({});
    return none;
}

} // namespace

ApprovalRecordKey approvalRecordKey(const ApprovalRecord& record)
{
    return {record.index(), std::visit([](const auto& one) { return one.id; }, record)};
}

ApprovalRecords heldApprovalRecords(QList<ApprovalRecord> records)
{
    return OffThread::heldList(std::move(records));
}

// What the queue's rows are made from, held by value: a pooled thread makes them while the page
// may change or go.
struct ApprovalRowInputs {
    ApprovalRecords records;
    ApprovalEdits edits;
    std::optional<QString> message;
    QSet<QString> deciding;
    std::optional<QString> playingAudioKey;
    QString audioError;
    // Whether the records are the queue as the server last told it, not what a failed load left.
    bool queueKnown = true;
};

namespace {

// A card's key ("incident:7"), as the row shown at the same place holds it when that one reads
// the same: a refresh of a long queue then makes no new key for a card that stayed in place, and
// the shown keys are not freed between the fresh ones, which would leave the heap's pages partly
// used and resident.
QString cardKey(QLatin1StringView kind, qint64 id, const QList<QString>& shownKeys, qsizetype place)
{
    char text[48];
    const qsizetype kindLength = std::min<qsizetype>(kind.size(), 24);
    std::copy_n(kind.data(), kindLength, text);
    text[kindLength] = ':';
    const auto end = std::to_chars(text + kindLength + 1, text + sizeof text, id).ptr;
    const QLatin1StringView key(text, end - text);
    if (place < shownKeys.size() && shownKeys[place] == key) {
        return shownKeys[place];
    }
    return key.toString();
}

// The queue's rows: the page's message, then each kind's header and cards; a record whose key
// repeats an earlier one's is left out. `shownKeys` are the keys of the rows shown now.
QList<ApprovalQueueRow> buildQueueRows(const ApprovalRowInputs& in, const QList<QString>& shownKeys)
{
    // The records by kind, without copying them: a full queue is tens of thousands. A row
    // shares its record with the load, or with the edit, it comes from.
    using Edited = const std::shared_ptr<const ApprovalRecord>*;
    QList<std::pair<const PendingApprovalIncident*, Edited>> incidents;
    QList<std::pair<const PendingPhotoApproval*, Edited>> photos;
    QList<std::pair<const PendingAudioApproval*, Edited>> audioApprovals;
    eachApprovalRecord(
        *in.records, in.edits, [&](const ApprovalRecord& record, qsizetype, Edited edited) {
            if (const auto* incident = std::get_if<PendingApprovalIncident>(&record)) {
                incidents.append({incident, edited});
            } else if (const auto* photo = std::get_if<PendingPhotoApproval>(&record)) {
                photos.append({photo, edited});
            } else {
                audioApprovals.append({&std::get<PendingAudioApproval>(record), edited});
            }
        });
    auto shared = [&in](const auto& one) {
        using Record = std::remove_cv_t<std::remove_pointer_t<decltype(one.first)>>;
        return one.second ? std::shared_ptr<const Record>(*one.second, one.first)
                          : std::shared_ptr<const Record>(in.records, one.first);
    };
    QList<ApprovalQueueRow> rows;
    rows.reserve(in.records->size() + 6);
    QSet<QString> seen;
    seen.reserve(in.records->size());
    auto add = [&rows, &seen](QString key, auto item) {
        if (!seen.contains(key)) {
            seen.insert(key);
            rows.append({std::move(key), std::move(item)});
        }
    };
    auto text = [](QueueText::Kind kind, const QString& shown = {}) {
        return QueueText{kind, shown};
    };
    if (in.message) {
        add(u"message"_s, text(QueueText::Kind::Message, *in.message));
    }
    // A load that failed says only that it failed: that nothing is pending is not known.
    if (in.queueKnown && incidents.isEmpty() && photos.isEmpty() && audioApprovals.isEmpty()) {
        add(u"empty"_s, text(QueueText::Kind::Empty,
                             u"No incidents, photos, or audio clips pending approval."_s));
    }
    if (!incidents.isEmpty()) {
        add(u"header:incidents"_s, text(QueueText::Kind::Header, u"Incident Approvals"_s));
    }
    for (const auto& incident : incidents) {
        QString key = cardKey(kCardKinds[approvalKind<PendingApprovalIncident>()],
                              incident.first->id, shownKeys, rows.size());
        const bool deciding = in.deciding.contains(key);
        add(std::move(key), IncidentApprovalItem{shared(incident), deciding});
    }
    if (!photos.isEmpty()) {
        add(u"gap:photos"_s, text(QueueText::Kind::Gap));
        add(u"header:photos"_s, text(QueueText::Kind::Header, u"Photo Approvals"_s));
    }
    for (const auto& photo : photos) {
        QString key = cardKey(kCardKinds[approvalKind<PendingPhotoApproval>()], photo.first->id,
                              shownKeys, rows.size());
        const bool deciding = in.deciding.contains(key);
        add(std::move(key), PhotoApprovalItem{shared(photo), deciding});
    }
    if (!audioApprovals.isEmpty()) {
        add(u"gap:audio"_s, text(QueueText::Kind::Gap));
        add(u"header:audio"_s, text(QueueText::Kind::Header, u"Dispatch Audio Approvals"_s));
    }
    // The clip playing is told to its own card alone, so that starting and stopping it repaints
    // one card.
    for (const auto& approval : audioApprovals) {
        const qint64 id = approval.first->id;
        QString key =
            cardKey(kCardKinds[approvalKind<PendingAudioApproval>()], id, shownKeys, rows.size());
        std::optional<QString> playing;
        if (in.playingAudioKey && in.playingAudioKey->startsWith(QString::number(id) + u':')) {
            playing = in.playingAudioKey;
        }
        const bool deciding = in.deciding.contains(key);
        add(std::move(key), AudioApprovalItem{shared(approval), deciding, playing, in.audioError});
    }
    return rows;
}

using QueueRows = PaintedRows<ApprovalQueueRow>;

// The rows shown when a build started: its change applies to that version of them only.
struct ShownRows {
    QList<QString> keys;
    QList<ApprovalQueueRow> rows;
    quint64 version = 0;
};

// How the rows shown become `fresh`; runs on any thread.
QueueRows::Change queueRowsChange(const ShownRows& shown, QList<ApprovalQueueRow> fresh)
{
    return QueueRows::planFrom(shown.keys, shown.rows, shown.version, std::move(fresh),
                               &ApprovalCards::keyOf);
}

QCoro::Task<> silentReload(QPointer<ApprovalsPage> page)
{
    if (page && page->isShown()) {
        co_await page->load(true);
    }
}

// The list approval's question, with the partner-page switch preset from the incident.
QCoro::Task<std::optional<bool>> confirmApproval(QWidget* context, bool postToOndrel)
{
    auto* dialog = new Dialog(context, u"Approve incident"_s);
    dialog->setMessage(u"This will release the incident."_s);
    auto value = std::make_shared<bool>(postToOndrel);
    auto* tile = new SwitchTile(u"Post to ONDREL"_s, kPartnerSubtitle);
    tile->setChecked(postToOndrel);
    QObject::connect(tile, &SwitchTile::clicked, tile, [value](bool on) { *value = on; });
    dialog->setContent(tile);
    dialog->addButton(u"Cancel"_s, Dialog::ButtonRole::Text, QVariant(false));
    dialog->addButton(u"Approve"_s, Dialog::ButtonRole::Primary, QVariant(true));
    const QVariant answer = co_await dialog->exec();
    if (!answer.isValid() || !answer.toBool()) {
        co_return std::nullopt;
    }
    co_return *value;
}

} // namespace

ApprovalsPage::ApprovalsPage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_services(services),
      m_requests(
          this, [this] { render(); },
          [](const std::exception& e) { return AdminKit::failureText(e); }),
      m_records(noRecords())
{
    setTitle(u"Approvals"_s);
    m_refresh = addAppBarAction(Icon::Refresh, u"Refresh"_s, [this] {
        launch(
            this, [this] { return load(); }, "[approvals]");
    });

    // The page's player ends with the page.
    connect(this, &Screen::disposed, this, [this] {
        if (m_player) {
            m_player->setOnCompleted({});
            m_player->setOnError({});
            m_player->stop();
        }
    });

    m_stack = new QStackedWidget;
    m_gate = new QWidget;
    auto* gateLayout = new QVBoxLayout(m_gate);
    gateLayout->addWidget(textLabel(u"Admin level required"_s, Theme::textPrimary(), m_gate), 0,
                          Qt::AlignCenter);
    m_gate->findChild<QLabel*>()->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_gate);

    m_progress = new QWidget;
    auto* progressLayout = new QVBoxLayout(m_progress);
    progressLayout->addWidget(new BusyIndicator(m_progress), 0, Qt::AlignCenter);
    m_stack->addWidget(m_progress);

    m_list = new ApprovalQueueList;
    m_list->setAccessibleName(u"Approval queue"_s);
    m_rows = new QueueRows(&ApprovalCards::keyOf, &ApprovalCards::cardOf, m_list);
    m_list->setModel(m_rows);
    connect(m_list, &PaintedList::activated, this, [this](const QString& key) {
        if (const ApprovalQueueRow* row = m_rows->find(key)) {
            if (const auto* item = std::get_if<IncidentApprovalItem>(&row->item)) {
                openDetail(*item->incident);
            }
        }
    });
    connect(m_list, &PaintedList::actionTriggered, this, &ApprovalsPage::act);
    m_stack->addWidget(m_list);
    setBody(m_stack);

    render();
    launch(
        this, [this] { return load(); }, "[approvals]");
}

ApprovalsPage::~ApprovalsPage()
{
    if (m_player) {
        m_player->setOnCompleted({});
        m_player->setOnError({});
        m_player->stop();
    }
    // A full queue's records and rows are let go of on a pooled thread: freeing them would hold
    // the window for longer than a frame.
    OffThread::release(std::exchange(m_records, nullptr));
    QueueRows::Change none;
    none.from = m_rows->version();
    none.steps.replaceAll = true;
    m_rows->apply(std::move(none));
}

AudioPlayer* ApprovalsPage::player()
{
    if (m_player || !m_services.audio) {
        return m_player.get();
    }
    m_player = m_services.audio->createPlayer();
    if (m_player) {
        m_player->setOnCompleted([this] {
            if (isShown()) {
                m_playingAudioKey.reset();
                render();
            }
        });
        m_player->setOnError([this](const QString& message) {
            if (isShown()) {
                playbackFailed(message);
            }
        });
    }
    return m_player.get();
}

bool ApprovalsPage::isBuilding() const
{
    return m_rowBuilds > 0 || m_list->isMeasuring();
}

void ApprovalsPage::act(const QString& rowKey, const QString& action)
{
    const ApprovalQueueRow* row = m_rows->find(rowKey);
    if (!row) {
        return;
    }
    if (const auto* item = std::get_if<IncidentApprovalItem>(&row->item)) {
        const PendingApprovalIncident incident = *item->incident;
        if (action == ApprovalCards::approveAction) {
            launch(
                this, [this, incident] { return approve(incident); }, "[approvals approve]");
        } else if (action == ApprovalCards::rejectAction) {
            launch(
                this, [this, incident] { return reject(incident); }, "[approvals reject]");
        }
    } else if (const auto* item = std::get_if<PhotoApprovalItem>(&row->item)) {
        actOnPhoto(*item->photo, action);
    } else if (const auto* item = std::get_if<AudioApprovalItem>(&row->item)) {
        actOnAudio(*item->approval, action);
    }
}

void ApprovalsPage::setError(const QString& text)
{
    if (isShown()) {
        m_requests.error = withoutHeldSecrets(text);
        render();
    }
}

void ApprovalsPage::setMessage(const QString& text)
{
    if (isShown()) {
        m_requests.message = withoutHeldSecrets(text);
        render();
    }
}

QCoro::Task<> ApprovalsPage::load(bool silent)
{
    ScreenGuard self(this);
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        if (!silent) {
            m_loading = false;
            m_loadFailed = true;
            m_requests.error = u"Missing token. Please log out and log back in."_s;
            render();
        }
        co_return;
    }
    if (!silent) {
        m_loading = true;
        render();
    }
    // What was shown stays on a failure; a list fetched before it is dropped. The failure's
    // text leaves out every secret the program holds.
    const quint64 generation = ++m_loadGeneration;
    ApprovalRecords fresh;
    std::optional<QString> failure;
    try {
        fresh = co_await fetchQueue(token, m_records);
    } catch (const std::exception& e) {
        failure = displayText(e);
    }
    if (!self || generation != m_loadGeneration) {
        // A later load is on its way and ends the loading view itself.
        OffThread::release(std::move(fresh));
        co_return;
    }
    std::optional<QString>& error = m_requests.error;
    const std::optional<QString> errorBefore = error;
    const bool failedBefore = std::exchange(m_loadFailed, failure.has_value());
    if (failure) {
        error = failure;
        // A reply that failed to read may have been parsed in part on the reader thread; what
        // that freed is handed back, or the resident size would grow with every failed refresh.
        OffThread::releaseFreedMemoryLater(m_records->size());
    } else {
        error.reset();
        // The loaded records read as the queue is now, decisions and reviews included.
        if (!m_edits.isEmpty()) {
            m_edits.clear();
            m_queueChanged = true;
        }
        setRecords(std::move(fresh));
        launch(
            this, [this] { return openPendingIncidentFromPush(); }, "[approvals pending]");
    }
    // A refresh that brought the same queue shows what is shown: a full queue's rows are not
    // made and compared again for nothing.
    const bool changed = std::exchange(m_queueChanged, false) || m_loading ||
                         error != errorBefore || failedBefore != m_loadFailed;
    m_loading = false;
    if (changed) {
        render();
    }
}

void ApprovalsPage::setRecords(ApprovalRecords records)
{
    if (records == m_records) {
        return;
    }
    // The records before go with their last holder (the rows shown may still read them).
    m_records = std::move(records);
    m_queueChanged = true;
}

QCoro::Task<> ApprovalsPage::openPendingIncidentFromPush()
{
    if (m_openingPendingIncident) {
        co_return;
    }
    m_openingPendingIncident = true;
    try {
        PreferenceStore& prefs = *m_services.prefs;
        const qint64 id = prefs.getInt(pendingIncidentKey).value_or(0);
        // Looked up in place: a full queue holds tens of thousands of records, and most loads
        // have no push waiting.
        const PendingApprovalIncident* found = nullptr;
        if (id >= 1) {
            eachApprovalRecord(
                *m_records, m_edits, [&found, id](const ApprovalRecord& record, qsizetype, auto) {
                    const auto* incident = std::get_if<PendingApprovalIncident>(&record);
                    if (!found && incident && incident->id == id) {
                        found = incident;
                    }
                });
        }
        // An id not (yet) in the queue stays stored for a later load.
        if (found) {
            const PendingApprovalIncident incident = *found;
            prefs.remove(pendingIncidentKey);
            afterNextFrame([this, incident] {
                if (isShown()) {
                    openDetail(incident);
                }
            });
        }
    } catch (const std::exception&) {
        // An unreadable or unwritable store ends the check quietly.
    }
    m_openingPendingIncident = false;
}

void ApprovalsPage::openDetail(const PendingApprovalIncident& incident)
{
    Navigator* nav = navigator();
    if (!nav || !isShown()) {
        return;
    }
    QPointer<ApprovalsPage> self(this);
    auto* page =
        new ApprovalDetailPage(m_services, incident, [self]() { return silentReload(self); });
    // The review learns the lock's state before the queue reloads: the row and a "being reviewed
    // by" banner follow it, so a lock that has gone no longer reads as held.
    ReviewLock* lock = page->lock();
    connect(lock, &ReviewLock::changed, this,
            [this, id = incident.id, lock] { lockStateKnown(id, *lock, false); });
    connect(page, &Screen::disposed, this,
            [this, id = incident.id, lock] { lockStateKnown(id, *lock, true); });
    // The queue neither waits for the screen nor reloads when it closes.
    (void)nav->push(page);
}

void ApprovalsPage::lockStateKnown(qint64 id, const ReviewLock& lock, bool reviewClosing)
{
    // The incident as the queue reads it now, and its place among the loaded records.
    std::optional<PendingApprovalIncident> found;
    qsizetype foundAt = -1;
    eachApprovalRecord(*m_records, m_edits,
                       [&found, &foundAt, id](const ApprovalRecord& record, qsizetype at, auto) {
                           const auto* shown = std::get_if<PendingApprovalIncident>(&record);
                           if (!found && shown && shown->id == id) {
                               found = *shown;
                               foundAt = at;
                           }
                       });
    if (!found) {
        return;
    }
    PendingApprovalIncident& incident = *found;
    const QString notice = reviewedByText(incident);
    // A review that closes releases the lock it holds.
    const bool ours = lock.mine() && !reviewClosing;
    incident.approvalLockExists = lock.lockedByOther() || ours;
    incident.approvalLockMine = ours;
    incident.approvalLockedByOther = lock.lockedByOther();
    if (lock.lockedByOther()) {
        incident.approvalLockUserName = lock.ownerName();
    } else {
        incident.approvalLockUserName.clear();
        incident.approvalLockUserId = 0;
    }
    if (m_requests.error == notice && reviewedByText(incident) != notice) {
        m_requests.error.reset();
    }
    // The one record changes; the queue's others stay where they are.
    m_edits.insert(
        {approvalKind<PendingApprovalIncident>(), id},
        ApprovalEdit{std::make_shared<const ApprovalRecord>(std::move(incident)), foundAt});
    m_queueChanged = true;
    render();
}

QString ApprovalsPage::cardKeyOf(ApprovalRecordKey record)
{
    return QString(kCardKinds[record.first]) + u':' + QString::number(record.second);
}

QCoro::Task<> ApprovalsPage::decide(ApprovalRecordKey record,
                                    std::function<QCoro::Task<Json>(QString token)> send,
                                    std::function<QString(const Json& reply)> told)
{
    const QString token = m_services.sessionToken();
    if (token.isEmpty() || isDeciding(record)) {
        co_return;
    }
    const auto busy =
        m_requests.busy(m_deciding, cardKeyOf(record), AdminRequests::Clears::Nothing);
    if (const std::optional<Json> reply = co_await m_requests.attempt(send(token))) {
        removeRecord(record);
        m_requests.message = told(*reply);
    }
}

bool ApprovalsPage::mayDecide(const PendingApprovalIncident& incident)
{
    if (isDeciding({approvalKind<PendingApprovalIncident>(), incident.id})) {
        return false;
    }
    if (incident.approvalLockedByOther) {
        setError(reviewedByText(incident));
        return false;
    }
    return true;
}

QCoro::Task<> ApprovalsPage::approve(PendingApprovalIncident incident)
{
    ScreenGuard self(this);
    if (!mayDecide(incident)) {
        co_return;
    }
    std::optional<bool> postToOndrel;
    if (partnerPostChoiceAllowed(m_services.session->user())) {
        postToOndrel = co_await confirmApproval(this, incident.postToOndrel);
        if (!self || !postToOndrel) {
            co_return;
        }
    }
    co_await decide(
        {approvalKind<PendingApprovalIncident>(), incident.id},
        [id = incident.id, postToOndrel](QString token) {
            return Api::incidentApprovalAction(u"approve"_s, id, token, postToOndrel);
        },
        [](const Json&) { return u"Incident approved."_s; });
}

QCoro::Task<> ApprovalsPage::reject(PendingApprovalIncident incident)
{
    ScreenGuard self(this);
    if (!mayDecide(incident)) {
        co_return;
    }
    const std::optional<QString> reason = co_await askText(
        this, u"Reject incident"_s, u"Provide a reason (shown to the submitter)."_s, u"Reason"_s, 3,
        u"Reject"_s);
    if (!self || !reason) {
        co_return;
    }
    co_await decide(
        {approvalKind<PendingApprovalIncident>(), incident.id},
        [id = incident.id, reason](QString token) {
            return Api::incidentApprovalAction(u"reject"_s, id, token, std::nullopt, *reason);
        },
        [](const Json&) { return u"Incident rejected."_s; });
}

void ApprovalsPage::openExternal(const QString& address)
{
    if (const std::optional<QUrl> url = ApprovalMedia::openableWebAddress(address)) {
        // Whether the browser opened it is not reported.
        m_services.openLink(*url);
    }
}

void ApprovalsPage::render()
{
    const std::optional<ZelUser>& user = m_services.session->user();
    const bool allowed = user && user->userlevel >= 4;
    setAppBarVisible(allowed);
    if (!allowed) {
        m_stack->setCurrentWidget(m_gate);
        return;
    }
    m_refresh->setEnabled(!m_loading);
    if (m_loading) {
        m_stack->setCurrentWidget(m_progress);
        return;
    }
    m_stack->setCurrentWidget(m_list);
    // A failed load or decision reads above the cards, in room kept for it from the first
    // cards on: a failure that arrives moves no card's Approve under the pointer.
    const QString error = m_requests.error.value_or(QString());
    if (!m_errorBanner) {
        m_errorBanner = new Banner(Banner::Kind::Error);
        m_list->setHeader(m_errorBanner);
    }
    m_errorBanner->setText(error);
    m_errorBanner->setVisible(!error.isEmpty());

    refreshRows();
}

void ApprovalsPage::refreshRows()
{
    ApprovalRowInputs inputs{m_records,    m_edits,           m_requests.message,
                             m_deciding,   m_playingAudioKey, m_audioError.value_or(QString()),
                             !m_loadFailed};
    const quint64 generation = ++m_rowsGeneration;
    // Measuring tens of thousands of cards ahead of the view would take a slice of every idle
    // turn for minutes: a long queue's heights out of view are estimated from the cards seen.
    m_list->setMeasuresAhead(m_records->size() <= kInlineRecords);
    // Going from a long queue to a short one is compared away from the window too: it walks
    // the long one's keys.
    if (m_records->size() <= kInlineRecords && m_rows->rowCount() <= kInlineRecords) {
        // Rows that read as before send nothing; a changed one repaints its card alone.
        m_rows->setRows(buildQueueRows(inputs, m_rows->keys()));
        return;
    }
    launch(this, refreshRowsOffThread(std::move(inputs), generation), "[approvals rows]");
}

QCoro::Task<> ApprovalsPage::refreshRowsOffThread(ApprovalRowInputs inputs, quint64 generation)
{
    ScreenGuard self(this);
    BusyScope building(this, m_rowBuilds);
    const qsizetype count = std::max<qsizetype>(inputs.records->size(), m_rows->rowCount());
    // Made on the thread the records were read on, in the heap each refresh reuses; what making
    // and comparing them freed there is handed back before the change reaches the list.
    auto build = [shown = ShownRows{m_rows->keys(), m_rows->rows(), m_rows->version()},
                  in = std::move(inputs)]() mutable {
        QList<ApprovalQueueRow> fresh = buildQueueRows(in, shown.keys);
        auto change = std::make_shared<QueueRows::Change>(
            queueRowsChange(std::exchange(shown, {}), std::move(fresh)));
        // The records are let go of here, should the page have dropped them meanwhile.
        in = {};
        return change;
    };
    // A later build started meanwhile (other records, a decision, a clip): its rows are the
    // ones to show.
    std::function<bool()> wanted = [&] { return self && generation == m_rowsGeneration; };
    Replan<ApprovalQueueRow> replan = [](QList<QString> keys, QList<ApprovalQueueRow> shown,
                                         quint64 version, QList<ApprovalQueueRow> fresh) {
        return queueRowsChange(ShownRows{std::move(keys), std::move(shown), version},
                               std::move(fresh));
    };
    // On failure the rows shown stay; the launcher logs why.
    co_await showPlannedRows(m_rows, std::move(build), count, std::move(wanted), std::move(replan),
                             &Api::readerThread());
}

void registerApprovalPages(PageRegistry& pages)
{
    pages.add(TabKeys::approvals,
              [](const PageContext& c) { return new ApprovalsPage(c.services); });
    registerUserAndAgencyPages(pages);
    registerAdminToolPages(pages);
}
