#include "admin/approvals.h"

#include "admin/admin_kit.h"
#include "admin/admin_page.h"
#include "admin/approval_review.h"
#include "admin/approvals_widgets.h"
#include "admin/review_lock.h"
#include "admin/system_config.h"
#include "audio_playback/audio_player.h"
#include "backend/api_moderation.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/preference_store.h"
#include "platform/redact.h"
#include "shell/page_registry.h"
#include "shell/tab_table.h"
#include "ui/busy_indicator.h"
#include "ui/card_list.h"
#include "ui/dialogs.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/screen_task.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <variant>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace ApprovalWidgets;

namespace {
// The least a queue card is tall, in em, for the share of cards made in one turn.
constexpr qreal kCardMinHeightEm = 5.0;

const QString kPartnerSubtitle =
    u"Posts the responding department list, time, county, incident description, and address to "
    u"the ONDREL Facebook page."_s;

QString reviewedByText(const PendingApprovalIncident& incident)
{
    return u"Incident is currently being reviewed by "_s + incident.approvalLockDisplay() + u'.';
}

// The three lists, in the order the queue shows them.
QCoro::Task<QList<ApprovalRecord>> fetchQueue(QString token)
{
    QList<ApprovalRecord> records;
    const Json pending = co_await Api::incidentsPendingApproval(token);
    for (auto& incident : approvalList<PendingApprovalIncident>(pending, "incidents")) {
        records.append(std::move(incident));
    }
    const Json photoReply = co_await Api::photoApprovalsList(token);
    for (auto& photo : approvalList<PendingPhotoApproval>(photoReply, "photos")) {
        records.append(std::move(photo));
    }
    const Json audioReply = co_await Api::incidentAudioApprovalsList(token);
    for (auto& audio : approvalList<PendingAudioApproval>(audioReply, "approvals")) {
        records.append(std::move(audio));
    }
    co_return records;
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

template <typename Row>
void updateCard(QWidget* widget, const Row& row, std::function<void()> onClick = {})
{
    auto* card = static_cast<ModerationCard<Row>*>(widget);
    card->setRow(row);
    if (onClick) {
        card->setOnClick(std::move(onClick));
    }
}

// What stands between the cards: the page's message, the empty queue's note, a section's
// header, the gap above a section.
struct QueueText {
    enum class Kind { Message, Empty, Header, Gap };
    Kind kind = Kind::Gap;
    QString text;
    bool operator==(const QueueText&) const = default;
};
} // namespace

// One row of the queue's column.
struct ApprovalQueueRow {
    QString key;
    std::variant<QueueText, IncidentApprovalItem, PhotoApprovalItem, AudioApprovalItem> item;
    bool operator==(const ApprovalQueueRow&) const = default;
};

ApprovalsPage::ApprovalsPage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_services(services), m_queue(new LoadableList<ApprovalRecord>(this))
{
    setTitle(u"Approvals"_s);
    m_refresh = addAppBarAction(Icon::Refresh, u"Refresh"_s, [this] {
        launch(
            this, [this] { return load(); }, "[approvals]");
    });

    if (m_services.audio) {
        m_player = m_services.audio->createPlayer();
    }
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

    m_list = new CardListView;
    m_list->setStyleSheet(cardListStyleSheet());
    m_cards = new CardList<ApprovalQueueRow, QWidget>(
        m_list, [](const ApprovalQueueRow& row) { return row.key; },
        [this](const ApprovalQueueRow& row) { return makeRowWidget(row); },
        [this](QWidget* widget, const ApprovalQueueRow& row) { refillRowWidget(widget, row); });
    // A full queue is hundreds of cards: the ones that can fill the window are made now, the
    // rest a window's worth per event loop turn, so the window never freezes.
    m_cards->buildInStages(Metrics::em(this, kCardMinHeightEm));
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
}

bool ApprovalsPage::isBuilding() const
{
    return m_cards->isBuilding();
}

QWidget* ApprovalsPage::makeRowWidget(const ApprovalQueueRow& row)
{
    if (const auto* text = std::get_if<QueueText>(&row.item)) {
        switch (text->kind) {
        case QueueText::Kind::Message:
        case QueueText::Kind::Empty:
            return new Banner(Banner::Kind::Info, text->text);
        case QueueText::Kind::Header:
            return sectionHeader(text->text, nullptr);
        case QueueText::Kind::Gap:
            break;
        }
        auto* spacer = new QWidget;
        spacer->setFixedHeight(Metrics::em(this, 0.6));
        return spacer;
    }
    if (const auto* item = std::get_if<IncidentApprovalItem>(&row.item)) {
        auto* card = new ModerationCard<IncidentApprovalItem>(
            *item, [this](QVBoxLayout* body, const IncidentApprovalItem& shown) {
                fillIncidentCard(body, shown);
            });
        card->setOnClick([this, incident = item->incident] { openDetail(incident); });
        return card;
    }
    if (const auto* item = std::get_if<PhotoApprovalItem>(&row.item)) {
        return new ModerationCard<PhotoApprovalItem>(
            *item, [this](QVBoxLayout* body, const PhotoApprovalItem& shown) {
                fillPhotoCard(body, shown);
            });
    }
    return new ModerationCard<AudioApprovalItem>(
        std::get<AudioApprovalItem>(row.item),
        [this](QVBoxLayout* body, const AudioApprovalItem& shown) { fillAudioCard(body, shown); });
}

void ApprovalsPage::refillRowWidget(QWidget* widget, const ApprovalQueueRow& row)
{
    if (const auto* text = std::get_if<QueueText>(&row.item)) {
        if (text->kind == QueueText::Kind::Message) {
            static_cast<Banner*>(widget)->setText(text->text);
        }
    } else if (const auto* item = std::get_if<IncidentApprovalItem>(&row.item)) {
        updateCard(widget, *item, [this, incident = item->incident] { openDetail(incident); });
    } else if (const auto* item = std::get_if<PhotoApprovalItem>(&row.item)) {
        updateCard(widget, *item);
    } else {
        updateCard(widget, std::get<AudioApprovalItem>(row.item));
    }
}

void ApprovalsPage::setError(const QString& text)
{
    if (isShown()) {
        m_error = withoutHeldSecrets(text);
        render();
    }
}

void ApprovalsPage::setMessage(const QString& text)
{
    if (isShown()) {
        m_message = text;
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
            m_error = u"Missing token. Please log out and log back in."_s;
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
    co_await m_queue->refresh([token] { return fetchQueue(token); });
    if (!self || m_queue->isLoading()) {
        // A later load is on its way and ends the loading view itself.
        co_return;
    }
    if (!m_queue->error().isEmpty()) {
        m_error = m_queue->error();
    } else {
        m_error.reset();
        launch(
            this, [this] { return openPendingIncidentFromPush(); }, "[approvals pending]");
    }
    m_loading = false;
    render();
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
        const QList<PendingApprovalIncident> incidents = records<PendingApprovalIncident>();
        const auto found = std::find_if(
            incidents.cbegin(), incidents.cend(),
            [id](const PendingApprovalIncident& incident) { return incident.id == id; });
        // An id not (yet) in the queue stays stored for a later load.
        if (id >= 1 && found != incidents.cend()) {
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
    QList<ApprovalRecord> rows = m_queue->rows();
    for (ApprovalRecord& record : rows) {
        auto* found = std::get_if<PendingApprovalIncident>(&record);
        if (!found || found->id != id) {
            continue;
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
        if (m_error == notice && reviewedByText(incident) != notice) {
            m_error.reset();
        }
        m_queue->setRows(std::move(rows));
        render();
        return;
    }
}

void ApprovalsPage::markDeciding(const QString& rowKey, bool deciding)
{
    if (deciding) {
        m_deciding.insert(rowKey);
    } else {
        m_deciding.remove(rowKey);
    }
    render();
}

QCoro::Task<> ApprovalsPage::approve(PendingApprovalIncident incident)
{
    ScreenGuard self(this);
    const QString rowKey = u"incident:"_s + QString::number(incident.id);
    if (isDeciding(rowKey)) {
        co_return;
    }
    if (incident.approvalLockedByOther) {
        setError(reviewedByText(incident));
        co_return;
    }
    std::optional<bool> postToOndrel;
    if (partnerPostChoiceAllowed(m_services.session->user())) {
        postToOndrel = co_await confirmApproval(this, incident.postToOndrel);
        if (!self || !postToOndrel || isDeciding(rowKey)) {
            co_return;
        }
    }
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        co_return;
    }
    BusyScope busy(this, [this, rowKey](bool on) { markDeciding(rowKey, on); });
    std::optional<QString> failure;
    try {
        co_await Api::incidentApprovalAction(u"approve"_s, incident.id, token, postToOndrel);
    } catch (const std::exception& e) {
        failure = AdminKit::failureText(e);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_error = failure;
    } else {
        removeRecord<PendingApprovalIncident>(incident.id);
        m_message = u"Incident approved."_s;
    }
    render();
}

QCoro::Task<> ApprovalsPage::reject(PendingApprovalIncident incident)
{
    ScreenGuard self(this);
    const QString rowKey = u"incident:"_s + QString::number(incident.id);
    if (isDeciding(rowKey)) {
        co_return;
    }
    if (incident.approvalLockedByOther) {
        setError(reviewedByText(incident));
        co_return;
    }
    const std::optional<QString> reason = co_await askText(
        this, u"Reject incident"_s, u"Provide a reason (shown to the submitter)."_s, u"Reason"_s, 3,
        u"Reject"_s);
    if (!self || !reason || isDeciding(rowKey)) {
        co_return;
    }
    const QString token = m_services.sessionToken();
    if (token.isEmpty()) {
        co_return;
    }
    BusyScope busy(this, [this, rowKey](bool on) { markDeciding(rowKey, on); });
    std::optional<QString> failure;
    try {
        co_await Api::incidentApprovalAction(u"reject"_s, incident.id, token, std::nullopt,
                                             *reason);
    } catch (const std::exception& e) {
        failure = AdminKit::failureText(e);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_error = failure;
    } else {
        removeRecord<PendingApprovalIncident>(incident.id);
        m_message = u"Incident rejected."_s;
    }
    render();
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
    m_list->setError(m_error.value_or(QString()));

    const QList<PendingApprovalIncident> incidents = records<PendingApprovalIncident>();
    const QList<PendingPhotoApproval> photos = records<PendingPhotoApproval>();
    const QList<PendingAudioApproval> audioApprovals = records<PendingAudioApproval>();
    QList<ApprovalQueueRow> rows;
    auto text = [](QueueText::Kind kind, const QString& shown = {}) {
        return QueueText{kind, shown};
    };
    if (m_message) {
        rows.append({u"message"_s, text(QueueText::Kind::Message, *m_message)});
    }
    if (incidents.isEmpty() && photos.isEmpty() && audioApprovals.isEmpty()) {
        rows.append(
            {u"empty"_s, text(QueueText::Kind::Empty,
                              u"No incidents, photos, or audio clips pending approval."_s)});
    }
    if (!incidents.isEmpty()) {
        rows.append(
            {u"header:incidents"_s, text(QueueText::Kind::Header, u"Incident Approvals"_s)});
    }
    for (const PendingApprovalIncident& incident : incidents) {
        const QString key = u"incident:"_s + QString::number(incident.id);
        rows.append({key, IncidentApprovalItem{incident, m_deciding.contains(key)}});
    }
    if (!photos.isEmpty()) {
        rows.append({u"gap:photos"_s, text(QueueText::Kind::Gap)});
        rows.append({u"header:photos"_s, text(QueueText::Kind::Header, u"Photo Approvals"_s)});
    }
    for (const PendingPhotoApproval& photo : photos) {
        const QString key = u"photo:"_s + QString::number(photo.id);
        rows.append({key, PhotoApprovalItem{photo, m_deciding.contains(key)}});
    }
    if (!audioApprovals.isEmpty()) {
        rows.append({u"gap:audio"_s, text(QueueText::Kind::Gap)});
        rows.append(
            {u"header:audio"_s, text(QueueText::Kind::Header, u"Dispatch Audio Approvals"_s)});
    }
    for (const PendingAudioApproval& approval : audioApprovals) {
        const QString key = u"audio:"_s + QString::number(approval.id);
        rows.append({key, AudioApprovalItem{approval, m_deciding.contains(key), m_playingAudioKey,
                                            m_audioError.value_or(QString())}});
    }
    // Cards already made stay and are refilled only when their row changed.
    m_cards->show(rows);
}

void ApprovalsPage::fillIncidentCard(QVBoxLayout* body, const IncidentApprovalItem& item)
{
    QWidget* card = body->parentWidget();
    const PendingApprovalIncident& incident = item.incident;

    auto* title = new QHBoxLayout;
    title->addWidget(
        elidedLabel(incident.type.isEmpty() ? u"Incident"_s : incident.type, Qt::white, card, true),
        1);
    if (!incident.nic.isEmpty()) {
        title->addWidget(textLabel(incident.nic, Theme::textSecondary(), card));
    }
    body->addLayout(title);
    body->addWidget(textLabel(incident.displayAddress(), Theme::textSecondary(), card));
    body->addWidget(textLabel(u"Submitted by: "_s + incident.dispatcherDisplay(),
                              Theme::textSecondary(), card));
    if (!incident.approvalReasonMessages.isEmpty()) {
        QStringList lines;
        for (const QString& reason : incident.approvalReasonMessages) {
            lines << u"\u2022 "_s + reason;
        }
        body->addWidget(
            cardTintedBox(lines.join(u'\n'), amber(), card, u"Why approval is required"_s));
    }
    if (const QString note = incident.aiReviewNote.trimmed(); !note.isEmpty()) {
        body->addWidget(cardTintedBox(note, orange(), card));
    }
    if (incident.approvalLockedByOther) {
        body->addWidget(
            textLabel(u"Locked by: "_s + incident.approvalLockDisplay(), amber(), card, true));
    } else if (incident.approvalLockExists) {
        body->addWidget(textLabel(incident.approvalLockMine
                                      ? u"You are reviewing this incident."_s
                                      : u"In review: "_s + incident.approvalLockDisplay(),
                                  Theme::success(), card, true));
    }
    auto* buttons = new QHBoxLayout;
    QPushButton* approveButton = cardButton(u"Approve"_s, orange(), card);
    QPushButton* rejectButton = cardButton(u"Reject"_s, red(), card);
    const bool enabled = !incident.approvalLockedByOther && !item.deciding;
    approveButton->setEnabled(enabled);
    rejectButton->setEnabled(enabled);
    connect(approveButton, &QPushButton::clicked, this, [this, incident] {
        launch(
            this, [this, incident] { return approve(incident); }, "[approvals approve]");
    });
    connect(rejectButton, &QPushButton::clicked, this, [this, incident] {
        launch(
            this, [this, incident] { return reject(incident); }, "[approvals reject]");
    });
    buttons->addWidget(approveButton, 1);
    buttons->addWidget(rejectButton, 1);
    body->addLayout(buttons);
}

void registerApprovalPages(PageRegistry& pages)
{
    pages.add(TabKeys::approvals,
              [](const PageContext& c) { return new ApprovalsPage(c.services); });
    registerUserAdminPages(pages);
    registerAdminToolPages(pages);
}
