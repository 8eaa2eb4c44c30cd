#include "backend/api_error.h"
#include "backend/app_session.h"
#include "incidents/chat.h"
#include "incidents/chat_api.h"
#include "incidents/chat_parts.h"
#include "incidents/feed_rules.h"
#include "incidents/incident_widgets.h"
#include "platform/errors.h"
#include "platform/off_thread.h"
#include "platform/outbox.h"
#include "ui/banner.h"
#include "ui/busy_indicator.h"
#include "ui/icon_font.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/painted_list.h"
#include "ui/plain_tooltip.h"
#include "ui/poller.h"
#include "ui/progress_button.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QCoroFuture>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using ChatParts::busyBar;
using ChatParts::card;
using ChatParts::disabledBody;

namespace {
constexpr auto kSend = static_cast<Icon>(0xe163);
// The outcomes of the sends to a room: in its strip, or over the window once it was left.
QString sendOutcomeOf(qint64 incidentId)
{
    return u"chat send "_s + QString::number(incidentId);
}
// The widest a bubble grows, in logical pixels.
constexpr qreal kBubbleMaxWidth = 340;

using Bubbles = PaintedRows<ChatBubbleRow>;

QString bubbleKey(const ChatBubbleRow& row)
{
    return row.key();
}

// What the bubbles shown were when a fetch started: a comparison made on a worker holds only
// while they are the same version.
struct ShownBubbles {
    QList<QString> keys;
    QList<ChatBubbleRow> rows;
    quint64 version = 0;
};

// A fetch's messages as bubbles, and how the bubbles shown when it started become these.
struct RoomRead {
    Bubbles::Change change;
    bool sameAsShown = false;
    qsizetype unreadable = 0;
};

// The key of each fresh bubble, as the bubble shown at its place holds it when that one has the
// same id and repeat: a refresh of a long room then makes no new key for a bubble that stayed,
// and the shown keys are not freed between fresh ones, which would leave the heap's pages partly
// used and resident. Asked in the order of the fresh bubbles, the bubble shown at the place after
// the last one found (or the next, past one removed) is the one to look at; any other is given a
// key of its own.
Bubbles::KeyOf keysAsShown(const ShownBubbles& shown)
{
    return [&shown, place = qsizetype(0)](const ChatBubbleRow& row) mutable {
        const auto sameKey = [&row](const ChatBubbleRow& other) {
            return other.keyPart == row.keyPart &&
                   (row.id > 0 ? other.id == row.id : other.id <= 0);
        };
        for (const qsizetype at : {place, place + 1}) {
            if (at < shown.rows.size() && sameKey(shown.rows[at])) {
                place = at + 1;
                return shown.keys[at];
            }
        }
        return row.key();
    };
}

// Made where the reply is read. A bubble equal to the one shown at its place is that one: after
// the refresh a single copy of the room is held, and the bubbles are compared without reading
// their texts. Each message's texts are let go of once packed into its bubble, so that the
// room is not held twice over while it is read.
RoomRead readRoom(QList<ChatMessage> messages, const ShownBubbles& shown, qint64 me)
{
    RoomRead out;
    QList<ChatBubbleRow> rows;
    rows.reserve(messages.size());
    QHash<qint64, int> seen;
    bool same = messages.size() == shown.rows.size();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage m = std::exchange(messages[i], {});
        const int keyPart = m.id > 0 ? seen[m.id]++ : int(i);
        ChatBubbleRow row = ChatBubbleRow::of(m, keyPart, ChatModels::isOwn(m, me));
        if (i < shown.rows.size() && shown.rows[i] == row) {
            rows.append(shown.rows[i]);
        } else {
            same = false;
            rows.append(std::move(row));
        }
    }
    messages = {};
    out.sameAsShown = same;
    if (same) {
        // Kept for the case that another fetch changes the bubbles before this one is shown. The
        // bubbles read are those shown, one by one: the shown list is kept rather than a second
        // array of the room, which would be freed wherever the read is let go of, after the
        // reading thread has handed back what it freed.
        rows = {};
        out.change.rows = shown.rows;
        out.change.from = shown.version;
    } else {
        out.change = Bubbles::planFrom(shown.keys, shown.rows, shown.version, std::move(rows),
                                       keysAsShown(shown));
    }
    return out;
}
} // namespace

ChatPage::ChatPage(const AppServices& services, qint64 incidentId, QWidget* parent)
    : Screen(parent), m_services(services), m_session(*services.session), m_incidentId(incidentId)
{
    setTitle(ChatModels::roomTitle(incidentId));
    m_access = new QStackedWidget;
    m_room = buildRoom();
    m_disabled = disabledBody(m_access, m_services.config().shortCode());
    m_access->addWidget(m_room);
    m_access->addWidget(m_disabled);
    setBody(m_access);
    if (Outbox* outbox = m_services.outbox.get()) {
        // A message whose send failed after its room was left comes back into the field, also
        // while the room is open again.
        const QString place = ChatModels::outboxPlace(m_incidentId);
        if (takeUnsent(outbox->take(place))) {
            // The field holds the message now: the message over the window that said it would
            // be here goes, or it would still say so once the message is sent or dropped.
            afterNextFrame([this] { SnackBar::withdraw(this, sendOutcomeOf(m_incidentId)); });
        }
        connect(outbox, &Outbox::kept, this, [this, outbox, place](const QString& kept) {
            if (kept == place) {
                takeUnsent(outbox->take(place));
            }
        });
    }

    if (!canUseChatHere()) {
        m_loading = false;
        render();
        return;
    }
    launch(
        this, [this] { return load(true, true); }, "[chat load]");
    m_pollTimer = new Poller(
        this, 3s, [this] { return load(false, false); }, "[chat poll]", Poller::Overlap::Run);
    m_pollTimer->start();
    m_presenceTimer = new Poller(
        this, 20s, [this] { return presencePing(); }, "[chat presence]", Poller::Overlap::Run);
    m_presenceTimer->start();
    launch(
        this, [this] { return presencePing(); }, "[chat presence]");
    render();
}

ChatPage::~ChatPage() = default;

QList<ChatMessage> ChatPage::messages() const
{
    QList<ChatMessage> out;
    out.reserve(m_bubbles->rows().size());
    for (const ChatBubbleRow& row : m_bubbles->rows()) {
        out.append(row.message());
    }
    return out;
}

bool ChatPage::takeUnsent(const QString& unsent)
{
    if (unsent.isEmpty()) {
        return false;
    }
    const QString typed = m_composer->toPlainText();
    m_composer->setPlainText(typed.trimmed().isEmpty() ? unsent : unsent + u'\n' + typed);
    m_composer->moveCursor(QTextCursor::End);
    return true;
}

bool ChatPage::canUseChatHere() const
{
    return ChatModels::canUseChatHere(m_session, *m_services.systemSettings);
}

QWidget* ChatPage::buildRoom()
{
    auto* room = new QWidget;
    auto* layout = new QVBoxLayout(room);
    const int margin = Metrics::em(this, 0.8);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(Metrics::em(this, 0.6));

    QFrame* header = card(room);
    auto* headerRow = new QHBoxLayout;
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(Metrics::em(this, 0.15));
    const QString name = ChatModels::roomName(m_incidentId, m_services.config().shortCode());
    auto* nameLabel = new ElidedLabel(header);
    QFont titleFont = nameLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    titleFont.setWeight(QFont::Bold);
    nameLabel->setFont(titleFont);
    nameLabel->setText(name);
    setPlainToolTip(nameLabel, name);
    headerTexts->addWidget(nameLabel);
    headerTexts->addWidget(textLabel(u"Live updates"_s, Theme::success(), header));
    headerRow->addLayout(headerTexts, 1);
    auto* refresh = new QToolButton(header);
    refresh->setIcon(IconFont::icon(Icon::Refresh, Theme::textPrimary()));
    refresh->setToolTip(u"Refresh"_s);
    refresh->setAccessibleName(u"Refresh messages"_s);
    refresh->setAutoRaise(true);
    connect(refresh, &QToolButton::clicked, this, [this, refresh] {
        launchFromPress(
            refresh, this, [this] { return load(false, true); }, "[chat refresh]");
    });
    headerRow->addWidget(refresh);
    static_cast<QVBoxLayout*>(header->layout())->addLayout(headerRow);
    layout->addWidget(header);

    // The messages of the last read that could not be read are named, not silently missing.
    m_leftOutBanner = new Banner(Banner::Kind::Warning, QString(), room);
    m_leftOutBanner->hide();
    // A send that failed is told in the room's own strip, where it stays until the next send
    // ends: a passing message over the field covered what was to be sent again, and went.
    m_sendFailure = new Banner(Banner::Kind::Error, QString(), room);
    m_sendFailure->hide();
    m_sendFailure->setOutcomeOf(sendOutcomeOf(m_incidentId));
    Banner::addSharingRoom(layout, {m_leftOutBanner, m_sendFailure});

    m_area = new QStackedWidget(room);
    m_loadingView = new QWidget(m_area);
    auto* loadingLayout = new QVBoxLayout(m_loadingView);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(busyBar(m_loadingView, 8), 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);

    m_errorView = new QWidget(m_area);
    auto* errorLayout = new QVBoxLayout(m_errorView);
    errorLayout->addStretch(1);
    errorLayout->addWidget(new IconLabel(Icon::ReportProblem, Theme::warning(), 2.2, m_errorView),
                           0, Qt::AlignCenter);
    m_errorText = textLabel(QString(), Theme::textPrimary(), m_errorView);
    m_errorText->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(m_errorText);
    auto* retry = new QPushButton(u"Retry"_s, m_errorView);
    connect(retry, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return load(false, true); }, "[chat retry]");
    });
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);

    m_emptyView = new QWidget(m_area);
    auto* emptyLayout = new QVBoxLayout(m_emptyView);
    emptyLayout->addStretch(1);
    QLabel* none = textLabel(u"No messages yet."_s, Theme::textPrimary(), m_emptyView, true);
    none->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(none);
    QLabel* first =
        textLabel(u"Be the first to post an update."_s, Theme::textSecondary(), m_emptyView);
    first->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(first);
    emptyLayout->addStretch(1);

    m_list = new PaintedList(m_area);
    m_list->setAccessibleName(u"Messages"_s);
    // A room is read from its end; the heights of bubbles far above are estimated, as a room of
    // a hundred thousand messages would otherwise be measured for seconds.
    m_list->setAnchoredToEnd(true);
    m_list->setMeasuresAhead(false);
    m_bubbles = new Bubbles(
        bubbleKey,
        [list = m_list](const ChatBubbleRow& row) {
            return ChatBubbles::card(row, kBubbleMaxWidth / QFontMetricsF(list->font()).height());
        },
        m_list);
    m_list->setModel(m_bubbles);
    m_area->addWidget(m_loadingView);
    m_area->addWidget(m_errorView);
    m_area->addWidget(m_emptyView);
    m_area->addWidget(m_list);
    layout->addWidget(m_area, 1);

    auto* composerRow = new QHBoxLayout;
    composerRow->setSpacing(Metrics::em(this, 0.5));
    m_composer = new QPlainTextEdit(room);
    keepsTypedText(m_composer);
    m_composer->setPlaceholderText(u"Message…"_s);
    m_composer->setAccessibleName(u"Message"_s);
    // Return adds a line (only the button sends); Tab goes on to the button instead of typing a
    // tab, so the keyboard is not held in the field.
    m_composer->setTabChangesFocus(true);
    connect(m_composer, &QPlainTextEdit::textChanged, this, [this] { fitComposer(); });
    composerRow->addWidget(m_composer, 1);
    m_sendStack = new QStackedWidget(room);
    m_sendButton = new ProgressButton(QString(), m_sendStack);
    m_sendButton->setIcon(IconFont::icon(kSend, IncidentWidgets::orangeAccent()));
    m_sendButton->setIconSize(QSize(Metrics::em(this, 1.4), Metrics::em(this, 1.4)));
    m_sendButton->setToolTip(u"Send"_s);
    m_sendButton->setAccessibleName(u"Send"_s);
    m_sendButton->setFlat(true);
    connect(m_sendButton, &QPushButton::clicked, this, [this] {
        launch(
            this, [this] { return send(); }, "[chat send]");
    });
    m_sendStack->addWidget(m_sendButton);
    m_sendStack->setFixedWidth(Metrics::em(this, 2.6));
    composerRow->addWidget(m_sendStack, 0, Qt::AlignBottom);
    layout->addLayout(composerRow);
    fitComposer();
    // Once the style has given the field its padding, the first fit was made without it.
    afterNextFrame([this] { fitComposer(); });
    return room;
}

void ChatPage::fitComposer()
{
    // One to four lines: the field grows with its text, then scrolls.
    const QFontMetrics fm(m_composer->font());
    const int lines = qBound(1, int(m_composer->document()->size().height()), 4);
    const QMargins inner = m_composer->contentsMargins();
    // The contents margins hold the frame and the style's padding already.
    const int chrome =
        int(m_composer->document()->documentMargin() * 2) + inner.top() + inner.bottom();
    m_composer->setFixedHeight(fm.lineSpacing() * lines + chrome + Metrics::em(this, 0.3));
    m_composer->setVerticalScrollBarPolicy(m_composer->document()->size().height() > 4
                                               ? Qt::ScrollBarAsNeeded
                                               : Qt::ScrollBarAlwaysOff);
}

void ChatPage::render()
{
    if (!canUseChatHere()) {
        setFocusProxy(nullptr);
        m_access->setCurrentWidget(m_disabled);
        return;
    }
    // The room opens with the keyboard in its field: words typed at once are the message, where
    // on "Refresh messages", its first control, they were lost and each space refreshed.
    setFocusProxy(m_composer);
    m_access->setCurrentWidget(m_room);
    const QString leftOut = m_loading || m_error
                                ? QString()
                                : FeedRules::leftOutText(m_unreadable, u"message"_s, u"messages"_s);
    m_leftOutBanner->setText(leftOut);
    m_leftOutBanner->setVisible(!leftOut.isEmpty());
    if (m_loading) {
        m_area->setCurrentWidget(m_loadingView);
    } else if (m_error) {
        setBoundedText(m_errorText, u"Unable to load chat.\n"_s + *m_error);
        m_area->setCurrentWidget(m_errorView);
    } else if (m_bubbles->rowCount() == 0) {
        m_area->setCurrentWidget(m_emptyView);
    } else {
        m_area->setCurrentWidget(m_list);
    }
    renderSending();
}

void ChatPage::renderSending()
{
    // Busy, not disabled: a disabled button hands the focus on, round to Back.
    m_sendButton->setBusy(m_sending);
}

void ChatPage::scrollToBottomSoon()
{
    // The list follows its end by itself while the user has not scrolled up: there is nothing
    // to animate, and no frame worth asking for.
    const QScrollBar* shown = m_list->verticalScrollBar();
    if (m_area->currentWidget() != m_list || shown->value() >= shown->maximum()) {
        return;
    }
    afterNextFrame([this] {
        if (m_area->currentWidget() != m_list) {
            return;
        }
        QScrollBar* bar = m_list->verticalScrollBar();
        auto* animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(250);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(qMin(bar->maximum(), bar->maximum() + 200));
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

QCoro::Task<void> ChatPage::load(bool first, bool showSpinner)
{
    if (!canUseChatHere()) {
        render();
        co_return;
    }
    ScreenGuard self(this);
    if (showSpinner) {
        m_error.reset();
        if (first) {
            m_loading = true;
        }
        render();
    }
    const qint64 dispatcherId = m_session.dispatcherId();
    const QString token = m_services.sessionToken();
    const quint64 fetch = ++m_fetchesStarted;
    auto read = std::make_shared<RoomRead>();
    // Named, not a temporary of the awaited call: the compiler would destroy that twice.
    std::function<void(QList<ChatMessage>, qsizetype)> made =
        [read, shown = ShownBubbles{m_bubbles->keys(), m_bubbles->rows(), m_bubbles->version()},
         me = dispatcherId](QList<ChatMessage> messages, qsizetype unreadable) mutable {
            const qsizetype count = messages.size();
            {
                // The shown bubbles are let go of here, on the worker, once compared.
                const ShownBubbles before = std::exchange(shown, {});
                *read = readRoom(std::move(messages), before, me);
            }
            read->unreadable = unreadable;
            // The reply's bytes, text, document and records are gone by now; a long room's peak
            // goes back to the system instead of staying with the reading thread.
            OffThread::releaseFreedMemory(count);
        };
    try {
        co_await ChatApi::fetch(m_incidentId, dispatcherId, token, std::move(made));
        if (!self || fetch < m_fetchShown) {
            OffThread::release(std::move(read));
            co_return;
        }
        m_fetchShown = fetch;
        const qsizetype count =
            std::max<qsizetype>(m_bubbles->rowCount(), read->change.rows.size());
        bool applied = false;
        // A poll that brings what is shown changes no row and paints nothing; the comparison
        // holds only if no other fetch changed the bubbles since it started.
        if (!read->sameAsShown || read->change.from != m_bubbles->version()) {
            while (!m_bubbles->apply(std::move(read->change))) {
                // Planned from bubbles another fetch changed meanwhile: planned again from
                // those shown now, on a worker as well, and what that freed handed back there.
                QFuture<Bubbles::Change> planned = OffThread::run(
                    [fresh = std::move(read->change.rows),
                     shown = ShownBubbles{m_bubbles->keys(), m_bubbles->rows(),
                                          m_bubbles->version()}]() mutable {
                        return Bubbles::planFrom(shown.keys, shown.rows, shown.version,
                                                 std::move(fresh), keysAsShown(shown));
                    },
                    QThreadPool::globalInstance(), count);
                read->change = co_await planned;
                if (!self || fetch < m_fetchShown) {
                    OffThread::release(std::move(read));
                    co_return;
                }
            }
            applied = true;
        }
        m_unreadable = read->unreadable;
        // Let go of on the thread the bubbles replaced are freed on, after them: released()
        // below waits for both.
        OffThread::release(std::move(read));
        m_error.reset();
        m_loading = false;
        render();
        settleUnsureSend();
        // The list keeps a reader at its end there by itself, and one scrolled up to older
        // messages where they are: only a message of the user's own is worth taking them down.
        if (std::exchange(m_showSent, false)) {
            scrollToBottomSoon();
        }
        const qint64 last = m_bubbles->rows().isEmpty() ? 0 : m_bubbles->rows().last().id;
        launch(
            this, [this, last] { return markSeen(last); }, "[chat mark seen]");
        if (applied) {
            // The bubbles replaced (and the read, should it be the last to hold them) are freed
            // away from the window, and what that freed handed back; the room is still
            // refreshing until then, so that a refresh of a long room ends without the bubbles
            // before it still resident beside the new ones.
            QFuture<void> replacedGone = OffThread::released(count);
            co_await replacedGone;
        }
    } catch (const std::exception& e) {
        if (!self || fetch < m_fetchShown) {
            co_return;
        }
        m_fetchShown = fetch;
        m_error = displayText(e);
        m_loading = false;
        render();
    }
}

QCoro::Task<void> ChatPage::markSeen(qint64 lastReadMessageId)
{
    const qint64 dispatcherId = m_session.dispatcherId();
    const QString token = m_services.sessionToken();
    if (!ChatModels::mayReport(canUseChatHere(), dispatcherId, token)) {
        co_return;
    }
    try {
        co_await ChatApi::markSeen(m_incidentId, dispatcherId, lastReadMessageId, token);
    } catch (const std::exception&) {
        // The backend learns the position again after the next load.
    }
}

QCoro::Task<void> ChatPage::presencePing()
{
    const qint64 dispatcherId = m_session.dispatcherId();
    const QString token = m_services.sessionToken();
    if (!ChatModels::mayReport(canUseChatHere(), dispatcherId, token)) {
        co_return;
    }
    try {
        co_await ChatApi::presence(dispatcherId, token);
    } catch (const std::exception&) {
        // Presence is renewed every 20 seconds; one lost ping changes nothing.
    }
}

QCoro::Task<void> ChatPage::send()
{
    ScreenGuard self(this);
    if (!canUseChatHere()) {
        SnackBar::show(this, u"Chat is disabled for this account."_s);
        co_return;
    }
    if (m_sending) {
        co_return;
    }
    const QString atSend = m_composer->toPlainText();
    const QString text = atSend.trimmed();
    if (text.isEmpty()) {
        co_return;
    }
    const qint64 dispatcherId = m_session.dispatcherId();
    if (dispatcherId <= 0) {
        SnackBar::show(this, u"Login/session not detected (dispatcher_id missing)."_s);
        co_return;
    }
    m_sending = true;
    m_sendingAtSend = atSend;
    m_sendingText = text;
    // Sent again by the user, who was told it may be in the room: this send's outcome is the one.
    m_unsure.reset();
    const qsizetype ownCopiesBefore = ownCopiesOf(text);
    // Tried again: the last failure's words go until this send has its own outcome, which is
    // then told afresh even when the words are the same.
    m_sendFailure->hide();
    renderSending();
    const auto& user = m_session.user();
    const QString username = user ? user->login : QString();
    const QString token = m_services.sessionToken();
    // Taken now: a user who leaves the room while the message is out is told the outcome where
    // they are, and a message that was not sent waits for the room's next screen.
    const auto elsewhere =
        SnackBar::overWindowOf(this, SnackBar::longDuration, sendOutcomeOf(m_incidentId));
    const auto mustAct =
        SnackBar::overWindowOf(this, SnackBar::untilDismissed, sendOutcomeOf(m_incidentId));
    const std::shared_ptr<Outbox> outbox = m_services.outbox;
    const qint64 room = m_incidentId;
    // Whose words these are: once that session has ended, nothing of them reaches the screen or
    // the message field of whoever signed in next.
    const AppServices services = m_services;
    const QString owner = services.sessionOwner();
    try {
        co_await ChatApi::send(m_incidentId, dispatcherId, username, text, token);
        // Only a room still open has a composer to clear.
        if (!self) {
            if (services.sessionOwner() == owner) {
                elsewhere(ChatModels::sentElsewhereText(room));
            }
            co_return;
        }
        // The field stays editable during the send: only the text that went out is removed.
        const QString now = m_composer->toPlainText();
        const QString left = ChatModels::composerAfterSend(now, atSend, text);
        if (left != now) {
            m_composer->setPlainText(left);
            m_composer->moveCursor(QTextCursor::End);
        }
        if (left.isEmpty()) {
            m_composer->clearFocus();
        }
        // Sent: no failure of an earlier send to this room stands, here or over the window.
        SnackBar::withdraw(this, sendOutcomeOf(room));
        m_showSent = true;
        co_await load(false, false);
    } catch (const std::exception& e) {
        // Out, and no answer that says how it went: the room may hold it, and calling it failed
        // would have it sent twice.
        const bool unsure = mayHaveReachedServer(e);
        if (self) {
            if (unsure) {
                m_unsure = UnsureSend{atSend, text, ownCopiesBefore};
                m_sendFailure->setKind(Banner::Kind::Warning);
                m_sendFailure->setText(ChatModels::mayBeSentText(displayText(e)));
            } else {
                m_sendFailure->setKind(Banner::Kind::Error);
                m_sendFailure->setText(u"Send failed: "_s + displayText(e));
            }
            m_sendFailure->show();
        } else if (services.sessionOwner() == owner) {
            const QString place = ChatModels::outboxPlace(room);
            const bool kept = outbox && outbox->keep(owner, place, text,
                                                     unsure ? ChatModels::keptMayBeSentWork(room)
                                                            : ChatModels::keptMessageWork(room));
            mustAct(!kept    ? ChatModels::notKeptElsewhereText(room, displayText(e), unsure)
                    : unsure ? ChatModels::mayBeSentElsewhereText(room, displayText(e))
                             : ChatModels::notSentElsewhereText(room, displayText(e)));
        }
    }
    if (self) {
        m_sending = false;
        renderSending();
        settleUnsureSend();
        // The room may show the message already: a read that ended during the send was too early
        // to count, the next one tells.
        if (m_unsure) {
            launch(
                this, [this] { return load(false, false); }, "[chat unsure send]");
        }
    }
}

qsizetype ChatPage::ownCopiesOf(const QString& text) const
{
    // Only the user's own bubbles are unpacked: a long room is mostly other people's.
    return std::count_if(m_bubbles->rows().cbegin(), m_bubbles->rows().cend(),
                         [&text](const ChatBubbleRow& row) {
                             return row.own && row.message().text.trimmed() == text;
                         });
}

void ChatPage::settleUnsureSend()
{
    if (!m_unsure || m_sending || ownCopiesOf(m_unsure->text) <= m_unsure->ownCopiesBefore) {
        return;
    }
    const UnsureSend sent = *std::exchange(m_unsure, std::nullopt);
    const QString now = m_composer->toPlainText();
    const QString left = ChatModels::composerAfterSend(now, sent.atSend, sent.text);
    if (left != now) {
        m_composer->setPlainText(left);
        m_composer->moveCursor(QTextCursor::End);
    }
    m_sendFailure->setKind(Banner::Kind::Success);
    m_sendFailure->setText(ChatModels::sentAfterAllText());
    m_sendFailure->show();
    Q_EMIT unsavedWorkChanged();
}

QString ChatPage::unsavedWork() const
{
    const QString now = m_composer->toPlainText();
    QStringList work;
    QString left = now;
    if (m_sending) {
        work.append(Screen::sendingWork());
        left = ChatModels::composerAfterSend(now, m_sendingAtSend, m_sendingText);
    } else if (m_unsure && now.contains(m_unsure->text)) {
        work.append(ChatModels::mayBeSentWork());
        left = ChatModels::composerAfterSend(now, m_unsure->atSend, m_unsure->text);
    }
    if (work.isEmpty()) {
        return Screen::unsavedWork();
    }
    if (!left.trimmed().isEmpty()) {
        work.append(u"More words you typed have not been sent."_s);
    }
    return work.join(u'\n');
}
