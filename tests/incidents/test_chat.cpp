// The chat screens against the fake backend: what a room draws, what it sends and when, and who
// sees the locked page instead.
#include "backend/api.h"
#include "incident_world.h"
#include "incidents/chat.h"
#include "incidents/chat_api.h"
#include "incidents/chat_bubble.h"
#include "platform/http.h"
#include "shell/page_registry.h"
#include "shell/sign_out.h"
#include "shell/tabs.h"
#include "support/accessibility_recording.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/key_helpers.h"
#include "support/manual_scheduler.h"
#include "support/painted_list_probe.h"
#include "support/release_gate.h"
#include "ui/banner.h"
#include "ui/dialogs.h"
#include "ui/labels.h"
#include "ui/modal_overlay.h"
#include "ui/poller.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QAbstractAnimation>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace IncidentTest;
using WidgetHelpers::button;
using WidgetHelpers::labelTexts;

namespace {
const QString fetchPath = u"/v2/chat-fetch.php"_s;
const QString sendPath = u"/v2/chat-send.php"_s;
const QString seenPath = u"/v2/chat-mark-seen.php"_s;
const QString presencePath = u"/v2/chat-presence.php"_s;

json message(int id, const char* createdAt, int dispatcherId, const char* text,
             const char* login = "", const char* realname = "")
{
    return {{"id", id},
            {"dispatcher_id", dispatcherId},
            {"sender_login", login},
            {"sender_realname", realname},
            {"text", text},
            {"created_at", createdAt}};
}

// Messages 1..count in time order, every fourth the signed-in user's; `edit` replaces one field
// of one message.
json longRoom(int count, int editId = 0, const char* field = "", const char* value = "")
{
    json list = json::array();
    for (int id = 1; id <= count; ++id) {
        const std::string at = "2026-03-14 " + std::to_string(10 + id / 3600) + ":" +
                               std::to_string(10 + id / 60 % 60) + ":" +
                               std::to_string(10 + id % 60);
        json m = message(id, at.c_str(), id % 4 == 0 ? 42 : 9,
                         ("Engine " + std::to_string(id) + " on scene").c_str(), "bob");
        if (id == editId) {
            m[field] = value;
        }
        list.push_back(m);
    }
    return {{"messages", list}};
}

// longRoom(count) as a refresh brings it again: `how` is "edited" (message `id`'s text changed),
// "removed" (message `id` gone), "inserted" (a new message just after message `id`) or "added"
// (a new message at the end).
json roomAfter(int count, const QString& how, int id)
{
    if (how == u"edited"_s) {
        return longRoom(count, id, "text", "Engine clear, back in quarters");
    }
    if (how == u"added"_s) {
        return longRoom(count + 1);
    }
    json next = longRoom(count);
    json& list = next["messages"];
    if (how == u"removed"_s) {
        list.erase(list.begin() + (id - 1));
    } else {
        const std::string at = list[id - 1]["created_at"].get<std::string>() + ".5";
        list.insert(list.begin() + id, message(count + 100, at.c_str(), 9, "Inserted", "bob"));
    }
    return next;
}

// Which bubbles of a room are laid out again, whether bubbles already shown were made anew,
// and whether anything in its list is painted: from what its model tells the list and the
// paint events the list receives.
class ListActivity : public QObject {
public:
    explicit ListActivity(PaintedList* list) : m_list(list)
    {
        PaintedListModel* model = list->model();
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this, model](const QModelIndex& from, const QModelIndex& to) {
                    for (int row = from.row(); row <= to.row(); ++row) {
                        m_laidOut.insert(model->keyAt(row));
                    }
                });
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this, model](const QModelIndex&, int first, int last) {
                    for (int row = first; row <= last; ++row) {
                        m_laidOut.insert(model->keyAt(row));
                    }
                    m_laidOut.insert(u"list"_s);
                });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { remade(); });
        connect(model, &QAbstractItemModel::rowsMoved, this, [this] { remade(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { remade(); });
        qApp->installEventFilter(this);
    }
    ~ListActivity() override { qApp->removeEventFilter(this); }

    // Keys of the bubbles laid out again; "list" for anything else inside the list.
    QStringList laidOut() const
    {
        QStringList out(m_laidOut.cbegin(), m_laidOut.cend());
        out.sort();
        return out;
    }
    bool painted() const { return m_painted; }
    // Bubbles already shown were dropped and made again (a reset, a removal, a move).
    bool remadeShown() const { return m_remade; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == m_list || m_list->isAncestorOf(static_cast<QWidget*>(watched)))) {
            m_painted = true;
        }
        return false;
    }

private:
    void remade()
    {
        m_remade = true;
        m_laidOut.insert(u"list"_s);
    }

    PaintedList* m_list;
    QSet<QString> m_laidOut;
    bool m_painted = false;
    bool m_remade = false;
};

QStringList barLabels(const TabsRoot* shell)
{
    QStringList labels;
    for (int i = 0; i < shell->tabBar()->count(); ++i) {
        labels << shell->tabBar()->tabText(i);
    }
    return labels;
}

// A room whose reply is long enough to be read on a worker thread.
constexpr int kWorkerRoom = 2500;

// Ends when the task does, then notes it.
QCoro::Task<void> noteWhenDone(QCoro::Task<void> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

json room()
{
    // Out of order on purpose: the room sorts by the creation text.
    return {{"messages",
             json::array({message(12, "2026-03-14 10:00:00", 42, "On scene", "jdoe", "Jane Doe"),
                          message(11, "2026-03-14 09:00:00", 7, "Copy that", "bob"),
                          message(13, "2026-03-14 11:00:00", 9, "Clear")})}};
}
} // namespace

class TestChat : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> time;
    std::unique_ptr<IncidentWorld> w;
    QPointer<ChatPage> page = nullptr;
    // A system settings store of the world's own, apart from the process-wide one.
    std::unique_ptr<SystemSettingsStore> handedSettings;

    void openRoom(qint64 id)
    {
        page = new ChatPage(w->services(), id);
        w->nav->push(page);
    }
    int count(const QString& path) const { return int(w->backend.requestsTo(path).size()); }
    PaintedListProbe probe() const { return PaintedListProbe(page->messageList()); }
    // The bubbles' texts, top to bottom, as drawn.
    QStringList bubbles() const
    {
        QStringList out;
        const PaintedListProbe drawn = probe();
        for (int row = 0; row < drawn.count(); ++row) {
            out << drawn.texts(row).join(u'|');
        }
        return out;
    }
    QStringList keys() const { return probe().keys(); }
    // The bubble of a message as drawn in the list's viewport (scrolled into view first).
    QRect bubbleRect(const QString& key) const { return probe().cardRect(probe().rowOf(key)); }
    void waitUntilBuilt(int messages)
    {
        QTRY_VERIFY_WITH_TIMEOUT(keys().size() == messages && !page->messageList()->isMeasuring(),
                                 30000);
        WidgetHelpers::settle();
    }
    // The refreshes of a room that both refresh tables take: a message edited in a short and in
    // a long room, and one removed from a long room.
    static void addRefreshRows()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("id");
        QTest::newRow("short room, one edited") << 40 << u"edited"_s << 20;
        QTest::newRow("long room, one edited") << kWorkerRoom << u"edited"_s << 1250;
        QTest::newRow("long room, one removed") << kWorkerRoom << u"removed"_s << 1250;
    }
    // A dispatcher's room of `messages` messages, opened and every bubble built.
    void openBuiltRoom(int messages)
    {
        IncidentWorld::signIn(2, 42);
        w->backend.onJson("GET", fetchPath, longRoom(messages));
        openRoom(0);
        waitUntilBuilt(messages);
    }
    // One 3-second poll, until its reply has been shown and its mark-seen sent.
    void pollOnce()
    {
        // What the room sent before (the mark-seen of the last reply shown) is heard first: on
        // a loaded machine it can still be on its way, and would be counted as this poll's.
        (void)QTest::qWaitFor(noRequestRunning, 10000);
        const int seen = count(seenPath);
        time->advance(3s);
        QTRY_COMPARE(count(seenPath), seen + 1);
        WidgetHelpers::settle();
        QTest::qWait(50);
        WidgetHelpers::settle();
    }
    QString snack() const
    {
        SnackBar* bar = SnackBar::current(page);
        return bar ? bar->text() : QString();
    }
    // What the room says of its last send that failed: the error strip under its header.
    QString sendFailure() const
    {
        for (Banner* banner : page->findChildren<Banner*>()) {
            if (banner->isVisible() && banner->kind() == Banner::Kind::Error) {
                return banner->text();
            }
        }
        return {};
    }
    // What the room's strip under its header says now: a send's outcome.
    QString strip() const
    {
        if (!page) {
            return {};
        }
        for (Banner* banner : page->findChildren<Banner*>()) {
            if (banner->isVisible() && !banner->text().isEmpty()) {
                return banner->text();
            }
        }
        return {};
    }
    void type(const QString& text)
    {
        page->composer()->setFocus();
        // Enter adds a line; only the button sends.
        const QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(page->composer(), Qt::Key_Return);
            }
            QTest::keyClicks(page->composer(), lines[i]);
        }
    }

private Q_SLOTS:
    void init()
    {
        time = std::make_unique<ManualScheduler>();
        w = std::make_unique<IncidentWorld>();
        w->backend.onJson("GET", fetchPath, room());
        w->backend.onJson("POST", sendPath, json{{"ok", true}});
        w->backend.onJson("POST", seenPath, json{{"ok", true}});
        w->backend.onJson("POST", presencePath, json{{"ok", true}});
    }
    void cleanup()
    {
        page = nullptr;
        w.reset();
        handedSettings.reset();
        time.reset();
    }

    void generalRoom()
    {
        IncidentWorld::signIn(2, 42);
        openRoom(0);
        QCOMPARE(page->title(), u"General Chat"_s);
        QVERIFY(labelTexts(page).contains(u"QUARN Dispatch Chat"_s));
        QVERIFY(labelTexts(page).contains(u"Live updates"_s));
        QTRY_COMPARE(keys().size(), 3);
        QCOMPARE(bubbles(), (QStringList{u"bob|2026-03-14 09:00:00|Copy that"_s,
                                         u"Jane Doe (jdoe)|2026-03-14 10:00:00|On scene"_s,
                                         u"Dispatcher #9|2026-03-14 11:00:00|Clear"_s}));
        const RecordedRequest fetch = w->backend.requestsTo(fetchPath).value(0);
        QCOMPARE(fetch.rawQuery,
                 QByteArray("incident_id=0&dispatcher_id=42&since_id=0&token=tok-SECRET-77"));
        // Marked seen up to the message sorted last; one presence ping at once.
        QTRY_COMPARE(count(seenPath), 1);
        QCOMPARE(w->backend.requestsTo(seenPath).value(0).json().value("last_read_message_id", 0),
                 13);
        QTRY_COMPARE(count(presencePath), 1);
        QCOMPARE(w->backend.requestsTo(presencePath).value(0).rawQuery,
                 QByteArray("token=tok-SECRET-77"));
        // The user's own bubble sits at the right, the others at the left.
        const int width = page->messageList()->viewport()->width();
        const QRect own = bubbleRect(u"12"_s);
        const QRect other = bubbleRect(u"11"_s);
        QTRY_VERIFY(own.right() > width - 20);
        QVERIFY(other.left() < 20);
        QVERIFY(own.left() > width / 2);
        QVERIFY(own.width() <= 340);
    }

    void incidentRoom()
    {
        IncidentWorld::signIn(3, 42);
        w->backend.onJson("GET", fetchPath, json::array());
        openRoom(42);
        QCOMPARE(page->title(), u"Incident Chat"_s);
        QVERIFY(labelTexts(page).contains(u"Incident #42"_s));
        QTRY_VERIFY(labelTexts(page).contains(u"No messages yet."_s));
        QVERIFY(labelTexts(page).contains(u"Be the first to post an update."_s));
        QVERIFY(w->backend.requestsTo(fetchPath).value(0).rawQuery.startsWith("incident_id=42&"));
        // An empty room is marked seen at 0.
        QTRY_COMPARE(count(seenPath), 1);
        QCOMPARE(w->backend.requestsTo(seenPath).value(0).json().value("last_read_message_id", -1),
                 0);
        QCOMPARE(w->backend.requestsTo(seenPath).value(0).json().value("incident_id", -1), 42);
    }

    void pollsAndPings()
    {
        IncidentWorld::signIn(2, 42);
        w->nav->push(new Screen);
        openRoom(0);
        QTRY_COMPARE(count(fetchPath), 1);
        QTRY_COMPARE(count(presencePath), 1);
        time->advance(3s);
        QTRY_COMPARE(count(fetchPath), 2);
        time->advance(17s);
        QTRY_COMPARE(count(presencePath), 2);
        QTRY_COMPARE(count(fetchPath), 7);
        // Ticks do not wait for a hung fetch: each goes out on time.
        ScriptedReply hang;
        hang.hang = true;
        w->backend.on("GET", fetchPath, hang);
        time->advance(3s);
        time->advance(3s);
        QTRY_COMPARE(count(fetchPath), 9);
        QVERIFY(page->pollTimer()->isPolling());
        // Leaving the room stops both timers.
        w->nav->pop();
        WidgetHelpers::settle();
        page = nullptr;
        time->advance(60s);
        QTest::qWait(50);
        QCOMPARE(count(fetchPath), 9);
        QCOMPARE(count(presencePath), 2);
    }

    void noReportsWithoutTokenOrId_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("no token") << qint64(42) << false
                                  << QByteArray("incident_id=0&dispatcher_id=42&since_id=0");
        QTest::newRow("dispatcher 0")
            << qint64(0) << true
            << QByteArray("incident_id=0&dispatcher_id=0&since_id=0&token=tok-SECRET-77");
    }
    void noReportsWithoutTokenOrId()
    {
        QFETCH(qint64, id);
        QFETCH(bool, withToken);
        QFETCH(QByteArray, query);
        IncidentWorld::signIn(2, id);
        if (!withToken) {
            AppSession::I().setToken(std::nullopt);
        }
        openRoom(0);
        QTRY_COMPARE(keys().size(), 3);
        time->advance(20s);
        QTRY_COMPARE(count(fetchPath), 7);
        QCOMPARE(w->backend.requestsTo(fetchPath).value(0).rawQuery, query);
        QCOMPARE(count(seenPath), 0);
        QCOMPARE(count(presencePath), 0);
        // Sending is refused with its own reason.
        type(u"hello"_s);
        WidgetHelpers::click(page->sendButton());
        QTRY_VERIFY(!page->isSending());
        if (withToken) {
            QCOMPARE(snack(), u"Login/session not detected (dispatcher_id missing)."_s);
        } else {
            QCOMPARE(sendFailure(), u"Send failed: Missing login token."_s);
        }
        QCOMPARE(page->composer()->toPlainText(), u"hello"_s);
        QCOMPARE(count(sendPath), 0);
    }

    void sendsAndReloads()
    {
        IncidentWorld::signIn(2, 42, u"jdoe"_s);
        openRoom(7);
        QTRY_COMPARE(count(fetchPath), 1);
        ScriptedReply slow = ScriptedReply::json(json{{"ok", true}}, 201);
        slow.delayMs = 300;
        w->backend.on("POST", sendPath, slow);
        type(u"  Engine 4 on scene\nstaging north  "_s);
        WidgetHelpers::click(page->sendButton());
        QVERIFY(page->isSending());
        // Busy, and a second press while the first is under way does nothing.
        QVERIFY(QAccessible::queryAccessibleInterface(page->sendButton())->state().busy);
        WidgetHelpers::click(page->sendButton());
        launch(page, page->send(), "[test send]");
        QTRY_VERIFY(!page->isSending());
        QCOMPARE(count(sendPath), 1);
        QCOMPARE(count(fetchPath), 2);
        const json body = w->backend.requestsTo(sendPath).value(0).json();
        const json expected = {{"incident_id", 7},
                               {"dispatcher_id", 42},
                               {"username", "jdoe"},
                               {"text", "Engine 4 on scene\nstaging north"}};
        QCOMPARE(QString::fromStdString(body.dump()), QString::fromStdString(expected.dump()));
        QVERIFY(page->composer()->toPlainText().isEmpty());
        // The reload after the send finished before the button came back.
        QCOMPARE(count(fetchPath), 2);
        QVERIFY(page->sendButton()->isEnabled());
    }

    // The room opens on a control, and the composer lets the keyboard go: Tab leaves it for Send
    // (Return still adds a line), Space sends, and the keyboard is still on Send once the send is
    // over, not on Back.
    void keyboardSendsFromTheComposer()
    {
        QVERIFY(KeyHelpers::activate(w->window.get()));
        IncidentWorld::signIn(2, 42, u"jdoe"_s);
        openRoom(7);
        // The room opens with the keyboard on one of its controls, not on the page itself.
        QTRY_VERIFY(page->isAncestorOf(QApplication::focusWidget()) &&
                    QApplication::focusWidget() != page);
        QTRY_COMPARE(count(fetchPath), 1);
        ScriptedReply slow = ScriptedReply::json(json{{"ok", true}}, 201);
        slow.delayMs = 200;
        w->backend.on("POST", sendPath, slow);
        type(u"Engine 4\non scene"_s);
        KeyHelpers::press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), page->sendButton());
        QCOMPARE(page->composer()->toPlainText(), u"Engine 4\non scene"_s);
        KeyHelpers::press(Qt::Key_Space);
        QTRY_COMPARE(count(sendPath), 1);
        QCOMPARE(w->backend.requestsTo(sendPath).value(0).json().value("text", ""),
                 std::string("Engine 4\non scene"));
        QTRY_VERIFY(!page->isSending());
        QTRY_COMPARE(count(fetchPath), 2);
        WidgetHelpers::settle();
        QCOMPARE(QApplication::focusWidget(), page->sendButton());
        KeyHelpers::press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), page->composer());
    }

    // The room opens with the keyboard in its field: words typed at once, a space among them,
    // are the message, and no space refreshed the room.
    // Choosing another server on the Account page signs the user out; signed in there, the
    // rooms are that server's: what is fetched, sent, marked seen and pinged goes to it, and
    // nothing more to the server left behind.
    void theRoomIsOnTheServerChosen()
    {
        IncidentWorld::signIn(2, 42);
        openRoom(0);
        QTRY_COMPARE(count(fetchPath), 1);
        QTRY_VERIFY(noRequestRunning());
        const auto moved = [](const QString& path) { return u"/demo"_s + path; };
        w->backend.onJson("GET", moved(fetchPath), room());
        w->backend.onJson("POST", moved(sendPath), json{{"ok", true}});
        w->backend.onJson("POST", moved(seenPath), json{{"ok", true}});
        w->backend.onJson("POST", moved(presencePath), json{{"ok", true}});
        const int before =
            count(fetchPath) + count(sendPath) + count(seenPath) + count(presencePath);
        QVERIFY(w->world.deployments->applySelection(NelvoDeploymentStore::demoId,
                                                     {NelvoDeploymentStore::demoId}));
        IncidentWorld::signIn(2, 42);
        openRoom(0);
        QTRY_COMPARE(count(moved(fetchPath)), 1);
        QTRY_COMPARE(count(moved(seenPath)), 1);
        QTRY_COMPARE(count(moved(presencePath)), 1);
        type(u"Engine 4 on scene"_s);
        WidgetHelpers::click(page->sendButton());
        QTRY_COMPARE(count(moved(sendPath)), 1);
        QTRY_VERIFY(noRequestRunning());
        QCOMPARE(count(fetchPath) + count(sendPath) + count(seenPath) + count(presencePath),
                 before);
    }

    void theRoomOpensInItsField()
    {
        QVERIFY(KeyHelpers::activate(w->window.get()));
        IncidentWorld::signIn(2, 42, u"jdoe"_s);
        openRoom(7);
        QTRY_COMPARE(count(fetchPath), 1);
        QTRY_VERIFY(noRequestRunning());
        for (const QChar c : u"Engine 4 on scene"_s) {
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        }
        QVERIFY(page);
        QCOMPARE(page->composer()->toPlainText(), u"Engine 4 on scene"_s);
        QCOMPARE(QApplication::focusWidget(), page->composer());
        QTRY_VERIFY(noRequestRunning());
        QCOMPARE(count(fetchPath), 1);
    }

    void blankComposerSendsNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << u"   \n  "_s;
    }
    void blankComposerSendsNothing()
    {
        QFETCH(QString, text);
        IncidentWorld::signIn(2, 42);
        openRoom(0);
        type(text);
        WidgetHelpers::click(page->sendButton());
        QTest::qWait(50);
        QVERIFY(!page->isSending());
        QVERIFY(snack().isEmpty());
        QCOMPARE(count(sendPath), 0);
    }

    void failedSendKeepsTheText()
    {
        IncidentWorld::signIn(2, 42);
        openRoom(0);
        QTRY_COMPARE(count(fetchPath), 1);
        w->backend.on("POST", sendPath, ScriptedReply::text("", 500));
        type(u"Need a tow"_s);
        WidgetHelpers::click(page->sendButton());
        QTRY_VERIFY(!sendFailure().isEmpty());
        QCOMPARE(sendFailure(), u"Send failed: The server answered 500 (Internal Server Error)."_s);
        // Told in the room's strip, not over the field it is to be sent from again.
        QVERIFY(snack().isEmpty());
        QCOMPARE(page->composer()->toPlainText(), u"Need a tow"_s);
        QVERIFY(page->sendButton()->isEnabled());
        QCOMPARE(count(fetchPath), 1);
    }

    // Leaving the room while the message is out: its outcome is told over whatever is shown
    // then, and a message that was not sent is back in the room's field when the room is open
    // again (also when it was opened again before the send ended). Another room keeps nothing.
    void leftWhileSending_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("reopenedFirst");
        QTest::newRow("general room, sent") << qint64(0) << 200 << false;
        QTest::newRow("general room, not sent") << qint64(0) << 500 << false;
        QTest::newRow("incident room, not sent") << qint64(42) << 500 << false;
        QTest::newRow("not sent, the room open again meanwhile") << qint64(0) << 500 << true;
        // Status 0: the connection closed with no byte of a reply once the message was out.
        QTest::newRow("incident room, outcome unknown") << qint64(42) << 0 << false;
    }
    void leftWhileSending()
    {
        QFETCH(qint64, room);
        QFETCH(int, status);
        QFETCH(bool, reopenedFirst);
        IncidentWorld::signIn(2, 42);
        ScriptedReply reply = ScriptedReply::json(json{{"ok", status == 200}}, status);
        reply.delayMs = 400;
        reply.closeUnanswered = status == 0;
        w->backend.on("POST", sendPath, reply);
        // The page the room goes back to.
        w->nav->push(new Screen);
        openRoom(room);
        QTRY_VERIFY(!page->isLoading());
        type(u"Engine 5 on scene"_s);
        page->sendButton()->click();
        QVERIFY(page->isSending());
        QPointer<ChatPage> left(page);
        w->nav->pop();
        QTRY_VERIFY(!left);
        if (reopenedFirst) {
            openRoom(room);
            QTRY_VERIFY(!page->isLoading());
            QVERIFY(page->composer()->toPlainText().isEmpty());
        }
        const QString place =
            room > 0 ? u"the chat of Incident #%1"_s.arg(room) : u"General Chat"_s;
        const QString told =
            status == 200 ? u"Message sent to %1."_s.arg(place)
            : status == 0
                ? u"Your message to %1 may or may not have been sent: The server closed the "
                  u"connection before its reply was complete.\nIt is back in that room's message "
                  u"field: check the room before sending it again."_s.arg(place)
                : u"Send failed: The server answered 500 (Internal Server Error)."_s +
                      u"\nYour message to %1 is back in that room's message field."_s.arg(place);
        const auto shown = [this] {
            SnackBar* bar = SnackBar::current(w->window.get());
            return bar ? bar->text() : QString();
        };
        QTRY_COMPARE(shown(), told);
        // A message that is back in its field needs sending again: that outcome stays until
        // dismissed; the one of a sent message passes.
        QAbstractButton* dismiss = button(SnackBar::current(w->window.get()), u"Dismiss"_s);
        QCOMPARE(dismiss != nullptr && dismiss->isVisible(), status != 200);
        const QString kept = status == 200 ? QString() : u"Engine 5 on scene"_s;
        if (!reopenedFirst) {
            // Another room first: the message belongs to its own.
            openRoom(room + 7);
            QTRY_VERIFY(!page->isLoading());
            QVERIFY(page->composer()->toPlainText().isEmpty());
            w->nav->pop();
            openRoom(room);
            QTRY_VERIFY(!page->isLoading());
        }
        QCOMPARE(page->composer()->toPlainText(), kept);
        QCOMPARE(count(sendPath), 1);
        if (status != 200) {
            // Sent from the field it came back to, it goes once more and the field empties.
            w->backend.onJson("POST", sendPath, json{{"ok", true}});
            page->sendButton()->click();
            QTRY_VERIFY(!page->isSending());
            QCOMPARE(count(sendPath), 2);
            QCOMPARE(w->backend.requestsTo(sendPath).last().json().value("text", ""),
                     "Engine 5 on scene");
            QVERIFY(page->composer()->toPlainText().isEmpty());
        }
    }

    // What a user wrote is theirs: a message whose send failed after its room was left is not
    // in the next user's message field, in no request of theirs and in no notice over their
    // screen, whether it failed before its writer signed out or only once the next user had
    // signed in.
    void unsentWordsStayWithTheirUser_data()
    {
        QTest::addColumn<bool>("failsAfterSignOut");
        QTest::newRow("failed, then signed out") << false;
        QTest::newRow("failed once the next user had signed in") << true;
    }
    void unsentWordsStayWithTheirUser()
    {
        QFETCH(bool, failsAfterSignOut);
        IncidentWorld::signIn(2, 42, u"ann"_s);
        ScriptedReply hanging;
        hanging.hang = true;
        w->backend.on("POST", sendPath, hanging);
        w->nav->push(new Screen);
        openRoom(0);
        QTRY_VERIFY(!page->isLoading());
        type(u"Ann's words"_s);
        page->sendButton()->click();
        QTRY_COMPARE(count(sendPath), 1);
        QPointer<ChatPage> left(page);
        w->nav->pop();
        QTRY_VERIFY(!left);
        const auto failTheSend = [] {
            for (QNetworkReply* reply : Http::manager().findChildren<QNetworkReply*>()) {
                if (reply->url().path().endsWith(u"chat-send.php"_s)) {
                    reply->abort();
                }
            }
        };
        // Every message showing, the lasting ones beneath a passing one included.
        const auto shown = [this] {
            QStringList texts;
            for (SnackBar* bar : SnackBar::showing(w->window.get())) {
                texts << bar->text();
            }
            return texts.join(u" | "_s);
        };
        if (!failsAfterSignOut) {
            failTheSend();
            // Told to its writer, over their own screen, and it stays beneath a passing message.
            // Aborted once it was out, it may have reached the room: told as such, and kept.
            QTRY_VERIFY(shown().contains(u"is back in that room's message field"_s));
            SnackBar::show(w->window.get(), u"Copied."_s);
            QTRY_VERIFY(shown().contains(u"Copied."_s));
        }

        auto* signedInScreen = qobject_cast<Screen*>(w->nav->top());
        QVERIFY(signedInScreen);
        SignOut::endSession(w->services(), SignOut::Scope::Account);
        SignOut::showSignInOnly(signedInScreen, w->services());
        ZelUser bob;
        bob.id = 43;
        bob.login = u"bob"_s;
        bob.userlevel = 2;
        AppSession::I().setUser(bob);
        AppSession::I().setToken(u"tok-bob-1"_s);
        if (failsAfterSignOut) {
            // It ends now; neither its notice nor its words are the next user's business.
            failTheSend();
        }
        w->backend.onJson("POST", sendPath, json{{"ok", true}});
        openRoom(0);
        QTRY_VERIFY(!page->isLoading());
        WidgetHelpers::settle();
        QCOMPARE(page->composer()->toPlainText(), QString());
        QVERIFY2(!shown().contains(u"message"_s), qPrintable(shown()));
        // Send on the empty field sends nothing; what Bob writes goes alone.
        page->sendButton()->click();
        type(u"Bob here"_s);
        page->sendButton()->click();
        QTRY_COMPARE(count(sendPath), 2);
        QTRY_VERIFY(!page->isSending());
        // Ann's own send is the only request that ever carried her words.
        int carryingAnnsWords = 0;
        for (const auto& sent : w->backend.requests()) {
            carryingAnnsWords += sent.body.contains("Ann's words") ? 1 : 0;
        }
        QCOMPARE(carryingAnnsWords, 1);
        QCOMPARE(w->backend.requestsTo(sendPath).last().json().value("text", ""), "Bob here");
        QCOMPARE(page->composer()->toPlainText(), QString());
        QVERIFY2(!shown().contains(u"Ann"_s), qPrintable(shown()));
    }

    // What is typed while a send is under way was not sent: only the sent text leaves the
    // composer.
    void typingDuringASendStays_data()
    {
        QTest::addColumn<QString>("typedMeanwhile");
        QTest::addColumn<QString>("left");
        QTest::newRow("same line") << u" staging north"_s << u"staging north"_s;
        QTest::newRow("new line") << u"\nMedic 2 en route"_s << u"Medic 2 en route"_s;
        QTest::newRow("nothing") << QString() << QString();
    }
    void typingDuringASendStays()
    {
        QFETCH(QString, typedMeanwhile);
        QFETCH(QString, left);
        IncidentWorld::signIn(2, 42);
        openRoom(0);
        QTRY_COMPARE(count(fetchPath), 1);
        ScriptedReply slow = ScriptedReply::json(json{{"ok", true}});
        slow.delayMs = 300;
        w->backend.on("POST", sendPath, slow);
        type(u"Engine 4 on scene"_s);
        WidgetHelpers::click(page->sendButton());
        QVERIFY(page->isSending());
        type(typedMeanwhile);
        QTRY_VERIFY(!page->isSending());
        QCOMPARE(w->backend.requestsTo(sendPath).value(0).json().value("text", ""),
                 std::string("Engine 4 on scene"));
        QCOMPARE(page->composer()->toPlainText(), left);
    }

    // A send that went out and got no answer it could read (none within the deadline, or the
    // connection closed before a byte of one) may have reached the room: it is told as unknown
    // and its words stay, named as such by the question on leaving. Once the room shows the
    // message, the strip says it was sent after all and the field lets go of it; the words went
    // out once.
    void aSendOfUnknownOutcomeIsToldAsUnknown_data()
    {
        QTest::addColumn<bool>("late");
        QTest::addColumn<QString>("reason");
        QTest::newRow("answered after the deadline") << true << u"No answer within"_s;
        QTest::newRow("closed with no byte of a reply")
            << false << u"The server closed the connection"_s;
    }
    void aSendOfUnknownOutcomeIsToldAsUnknown()
    {
        QFETCH(bool, late);
        QFETCH(QString, reason);
        IncidentWorld::signIn(2, 42, u"jdoe"_s);
        const auto restore = qScopeGuard([] { ChatApi::setDeadline(20s); });
        ChatApi::setDeadline(1s);
        ScriptedReply stored = ScriptedReply::json(json{{"ok", true}});
        if (late) {
            stored.delayMs = 6000;
        } else {
            stored.closeUnanswered = true;
        }
        w->backend.on("POST", sendPath, stored);
        w->nav->push(new Screen);
        openRoom(0);
        QTRY_VERIFY(page && !page->isLoading());
        type(u"Ladder 2 to the rear"_s);
        QVERIFY(page);
        WidgetHelpers::click(page->sendButton());
        QTRY_VERIFY_WITH_TIMEOUT(!strip().isEmpty(), 15000);
        QVERIFY2(strip().startsWith(u"Your message may or may not have been sent: "_s + reason),
                 qPrintable(strip()));
        QVERIFY2(!strip().contains(u"Send failed"_s), qPrintable(strip()));
        QVERIFY(page);
        QCOMPARE(page->composer()->toPlainText(), u"Ladder 2 to the rear"_s);

        // Back asks, and names the words as what they may be.
        (void)w->nav->maybePop();
        QTRY_VERIFY(page && qobject_cast<Dialog*>(ModalOverlay::openOver(page)));
        const QString asked = WidgetHelpers::labelTexts(ModalOverlay::openOver(page)).join(u'\n');
        QVERIFY2(asked.contains(u"may or may not have been sent"_s), qPrintable(asked));
        QVERIFY2(!asked.contains(u"has not been sent"_s), qPrintable(asked));
        QTest::keyClick(ModalOverlay::openOver(page), Qt::Key_Escape);
        QTRY_VERIFY(!ModalOverlay::openOver(page));
        QVERIFY(page);

        // The server had stored it: the room's next read shows it.
        json withIt = room();
        withIt["messages"].push_back(
            message(14, "2026-03-14 12:00:00", 42, "Ladder 2 to the rear", "jdoe"));
        w->backend.onJson("GET", fetchPath, withIt);
        time->advance(3s);
        QTRY_COMPARE(strip(),
                     u"Your message was sent after all: the room shows it, and it was taken "
                     u"out of the message field."_s);
        QTRY_VERIFY(page && bubbles().last().contains(u"Ladder 2 to the rear"_s));
        QCOMPARE(page->composer()->toPlainText(), QString());
        QCOMPARE(count(sendPath), 1);
    }

    // A send refused, then one of unknown outcome: the strip that tells the second is known to a
    // screen reader by the second's words as it shows (a reader keeps the name it first read and
    // takes another only when told it changed), not by the refusal's, which would have the
    // message sent again.
    void theStripIsSpokenByTheOutcomeItShows()
    {
        IncidentWorld::signIn(2, 42, u"jdoe"_s);
        openRoom(0);
        QTRY_VERIFY(page && !page->isLoading());
        w->backend.onJson("POST", sendPath,
                          json{{"success", false}, {"error", "Chat service unavailable"}}, 503);
        HeardEvents heard;
        type(u"Engine 4 on scene"_s);
        WidgetHelpers::click(page->sendButton());
        QTRY_COMPARE(strip(), u"Send failed: Chat service unavailable"_s);
        ScriptedReply unanswered = ScriptedReply::json(json{{"ok", true}});
        unanswered.closeUnanswered = true;
        w->backend.on("POST", sendPath, unanswered);
        QVERIFY(page);
        WidgetHelpers::click(page->sendButton());
        QTRY_VERIFY(strip().startsWith(u"Your message may or may not have been sent"_s));
        QCoreApplication::processEvents();

        QPointer<Banner> told;
        for (Banner* banner : page->findChildren<Banner*>()) {
            if (banner->isVisible() && banner->text() == strip()) {
                told = banner;
            }
        }
        QVERIFY(told);
        QString held;
        QStringList shownAs;
        for (const Heard& h : heard.all()) {
            if (!h.object || h.object.data() != static_cast<QObject*>(told.data())) {
                continue;
            }
            if (held.isNull() || h.type == QAccessible::NameChanged) {
                held = h.name;
            }
            if (h.type == QAccessible::ObjectShow) {
                shownAs.append(held);
            }
        }
        QVERIFY2(!shownAs.isEmpty(), "the strip was never heard to show");
        QCOMPARE(shownAs.last(), strip());
        QCOMPARE(held, strip());
    }

    // A 2xx reply that says the message was refused is a failed send: the server's reason is
    // shown and the text stays.
    void refusedSendKeepsTheText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("error") << QByteArray(R"({"success":false,"error":"Room is closed"})")
                               << u"Send failed: Room is closed"_s;
        QTest::newRow("message") << QByteArray(R"({"success":"0","message":"Too long"})")
                                 << u"Send failed: Too long"_s;
        QTest::newRow("ok false") << QByteArray(R"({"ok":false})")
                                  << u"Send failed: Chat send failed."_s;
    }
    void refusedSendKeepsTheText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        IncidentWorld::signIn(2, 42);
        openRoom(0);
        QTRY_COMPARE(count(fetchPath), 1);
        w->backend.on("POST", sendPath, ScriptedReply::text(body, 200, "application/json"));
        type(u"Need a tow"_s);
        WidgetHelpers::click(page->sendButton());
        QTRY_VERIFY(!sendFailure().isEmpty());
        QCOMPARE(sendFailure(), shown);
        QCOMPARE(page->composer()->toPlainText(), u"Need a tow"_s);
        QTRY_VERIFY(page->sendButton()->isEnabled());
        QCOMPARE(count(fetchPath), 1);
    }

    // A sender's name is server text: its tooltip shows it as written, markup and all.
    // The field grows with a long message and is one line again once the message went out.
    void theComposerShrinksAfterASend()
    {
        // The field as the program draws it, with the theme's padding.
        Theme::apply(w->themes.themeData());
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        IncidentWorld::signIn(2, 42, u"jdoe"_s);
        openRoom(7);
        QTRY_COMPARE(count(fetchPath), 1);
        w->backend.on("POST", sendPath, ScriptedReply::json(json{{"ok", true}}, 201));
        WidgetHelpers::settle();
        const int oneLine = page->composer()->height();
        type(u"Engine 4 on scene"_s);
        QCOMPARE(page->composer()->height(), oneLine);
        type(u"\nstaging north\nladder 2 en route\ncommand on channel 3"_s);
        QTRY_VERIFY(page->composer()->height() > oneLine);
        WidgetHelpers::click(page->sendButton());
        QTRY_VERIFY(!page->isSending());
        QCOMPARE(count(sendPath), 1);
        QVERIFY(page->composer()->toPlainText().isEmpty());
        WidgetHelpers::settle();
        QTRY_COMPARE(page->composer()->height(), oneLine);
    }

    void senderNameTooltipIsPlain()
    {
        IncidentWorld::signIn(2, 42);
        const QString name = u"<b>Chief</b><table width=3000><tr><td>x</td></tr></table>"_s;
        w->backend.onJson(
            "GET", fetchPath,
            json{{"messages", json::array({message(5, "2026-03-14 10:00:00", 7, "Copy",
                                                   name.toUtf8().constData())})}});
        openRoom(0);
        QTRY_COMPARE(keys().size(), 1);
        // The name is cut to the bubble's width where it is drawn; its tooltip keeps it whole.
        const auto [tip, tipWidth] = probe().toolTip(0, name);
        QCOMPARE(tip, name);
        QVERIFY2(tipWidth < 600, qPrintable(QString::number(tipWidth)));
    }

    // A line or paragraph separator in a server's text starts no line of its own in the
    // bubble: a message cannot draw a line that reads as the program's under its sender's
    // name. A newline typed into a message stays a line break; the sender's name stays one line.
    void onlyANewlineBreaksABubble_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QStringList>>("lines");
        const QList<QStringList> joined = {
            {u"bob"_s}, {u"2026-03-14 10:00:00"_s}, {u"OK [System] Expired"_s}};
        QTest::newRow("line separator") << u"bob"_s << u"OK\u2028[System] Expired"_s << joined;
        QTest::newRow("paragraph separator") << u"bob"_s << u"OK\u2029[System] Expired"_s << joined;
        QTest::newRow("next line") << u"bob"_s << u"OK\u0085[System] Expired"_s << joined;
        QTest::newRow("vertical tab") << u"bob"_s << u"OK\u000b[System] Expired"_s << joined;
        QTest::newRow("carriage return") << u"bob"_s << u"OK\r[System] Expired"_s << joined;
        QTest::newRow("a typed newline")
            << u"bob"_s << u"OK\r\nOn my way"_s
            << QList<QStringList>{
                   {u"bob"_s}, {u"2026-03-14 10:00:00"_s}, {u"OK"_s, u"On my way"_s}};
        QTest::newRow("a name with a paragraph separator")
            << u"bo\u2029[S]"_s << u"OK"_s
            << QList<QStringList>{{u"bo [S]"_s}, {u"2026-03-14 10:00:00"_s}, {u"OK"_s}};
    }
    void onlyANewlineBreaksABubble()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QList<QStringList>, lines);
        IncidentWorld::signIn(2, 42);
        w->backend.onJson("GET", fetchPath,
                          json{{"messages", json::array({message(5, "2026-03-14 10:00:00", 7,
                                                                 text.toUtf8().constData(),
                                                                 name.toUtf8().constData())})}});
        openRoom(0);
        QTRY_COMPARE(keys().size(), 1);
        QTRY_COMPARE(probe().textLines(0), lines);
    }

    // A message the reply holds but that cannot be read (an id out of range) is not left out
    // without a word: the room says how many, in the feed's words, until a read has none.
    void unreadableMessagesAreNamed_data()
    {
        QTest::addColumn<QByteArray>("messages");
        QTest::addColumn<QString>("said");
        const QByteArray kept =
            R"({"id":5,"dispatcher_id":7,"sender_login":"bob","text":"Kept","created_at":"2026-03-14 10:00:00"})";
        QTest::newRow("one")
            << R"({"id":1e400,"dispatcher_id":7,"text":"Lost","created_at":"2026-03-14 09:00:00"},)" +
                   kept
            << u"1 message in the server's reply could not be read and is not shown."_s;
        QTest::newRow("two")
            << R"({"id":1e400,"text":"Lost","created_at":"2026-03-14 09:00:00"},)" + kept +
                   R"(,{"id":6,"dispatcher_id":-1e999,"text":"Lost too"})"
            << u"2 messages in the server's reply could not be read and are not shown."_s;
    }
    void unreadableMessagesAreNamed()
    {
        QFETCH(QByteArray, messages);
        QFETCH(QString, said);
        IncidentWorld::signIn(2, 42);
        ScriptedReply reply;
        reply.body = R"({"messages":[)" + messages + "]}";
        w->backend.on("GET", fetchPath, reply);
        openRoom(0);
        QTRY_COMPARE(keys(), QStringList{u"5"_s});
        QTRY_VERIFY2(labelTexts(page).contains(said), qPrintable(labelTexts(page).join(u'|')));

        w->backend.onJson("GET", fetchPath, room());
        pollOnce();
        QTRY_COMPARE(keys().size(), 3);
        QTRY_VERIFY(!labelTexts(page).contains(said));
    }

    void errorViewUntilTheNextGoodPoll()
    {
        IncidentWorld::signIn(2, 42);
        openRoom(0);
        QTRY_COMPARE(keys().size(), 3);
        w->backend.enqueue("GET", fetchPath, ScriptedReply::text("down", 502));
        time->advance(3s);
        const QString expected =
            u"Unable to load chat.\nThe server answered 502 (Bad Gateway): down"_s;
        QTRY_VERIFY(labelTexts(page).contains(expected));
        QVERIFY(button(page, u"Retry"_s));
        QVERIFY(!page->messageList()->isVisibleTo(page));
        // The token never shows.
        for (const QString& text : labelTexts(page)) {
            QVERIFY(!text.contains(IncidentWorld::token));
        }
        QCOMPARE(page->messages().size(), 3);
        time->advance(3s);
        QTRY_VERIFY(page->messageList()->isVisibleTo(page));
        QVERIFY(!labelTexts(page).contains(expected));
        QCOMPARE(keys().size(), 3);
    }

    void lockedForUsersWhoMayNotChat_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<std::optional<bool>>("ownRight");
        QTest::addColumn<bool>("serverSwitch");
        QTest::newRow("subscriber") << 1 << std::optional<bool>() << true;
        QTest::newRow("right withdrawn") << 3 << std::optional<bool>(false) << true;
        QTest::newRow("switch off") << 4 << std::optional<bool>() << false;
    }
    void lockedForUsersWhoMayNotChat()
    {
        QFETCH(int, level);
        QFETCH(std::optional<bool>, ownRight);
        QFETCH(bool, serverSwitch);
        ZelUser user = ScreenFixture::user(level, 42);
        user.canUseChat = ownRight;
        AppSession::I().setUser(user);
        AppSession::I().setToken(IncidentWorld::token);
        // The switch of the store the screens were handed decides; the process-wide store's is
        // left on.
        handedSettings = std::make_unique<SystemSettingsStore>(&w->env.prefs());
        handedSettings->chatEnabled = serverSwitch;
        w->world.systemSettings = handedSettings.get();
        QVERIFY(SystemSettingsStore::I().chatEnabled);
        const QString locked = u"Chat is not available for Subscriber accounts.\n\nIf you believe "
                               u"you should have dispatcher access, contact QUARN Admin."_s;
        auto* home = new ChatHomePage(w->services());
        w->nav->push(home);
        QCOMPARE(home->title(), u"Chat"_s);
        QVERIFY(labelTexts(home).contains(locked));
        QVERIFY(!labelTexts(home).contains(u"General Chat"_s));
        w->nav->pop();
        WidgetHelpers::settle();
        openRoom(5);
        QVERIFY(labelTexts(page).contains(locked));
        time->advance(60s);
        QTest::qWait(50);
        QVERIFY(w->backend.requests().isEmpty());
    }

    void rightWithdrawnWhileOpen()
    {
        IncidentWorld::signIn(2, 42);
        openRoom(0);
        QTRY_COMPARE(keys().size(), 3);
        QTRY_COMPARE(count(seenPath), 1);
        const int before = int(w->backend.requests().size());
        IncidentWorld::signIn(1, 42);
        time->advance(21s);
        QTest::qWait(50);
        QCOMPARE(int(w->backend.requests().size()), before);
        QVERIFY(labelsContaining(page, u"Chat is not available"_s).size() == 1);
        type(u"still here"_s);
        WidgetHelpers::click(page->sendButton());
        QCOMPARE(count(sendPath), 0);
    }

    void unchangedPollTouchesNoWidget_data()
    {
        QTest::addColumn<int>("messages");
        QTest::newRow("read here") << 40;
        // A reply too long to read within a frame: compared with what is shown on a worker.
        QTest::newRow("read on a worker") << kWorkerRoom;
    }
    void unchangedPollTouchesNoWidget()
    {
        QFETCH(int, messages);
        openBuiltRoom(messages);
        const QStringList drawn = bubbles();
        const QPointer<QScrollBar> bar = page->messageList()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        const QImage image = page->messageList()->viewport()->grab().toImage();
        ListActivity activity(page->messageList());
        pollOnce();
        QCOMPARE(count(fetchPath), 2);
        QCOMPARE(activity.laidOut(), QStringList());
        QVERIFY(!activity.painted());
        QVERIFY(!activity.remadeShown());
        QCOMPARE(bubbles(), drawn);
        QVERIFY(bar);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(bar->findChildren<QAbstractAnimation*>().isEmpty());
        QCOMPARE(page->messageList()->viewport()->grab().toImage(), image);
    }

    void changedMessageUpdatesOnlyItsBubble_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("drawn");
        QTest::addColumn<int>("messages");
        QTest::newRow("text edited") << 37 << u"text"_s << u"Engine 37 clear"_s
                                     << u"bob|2026-03-14 10:10:47|Engine 37 clear"_s << 40;
        QTest::newRow("text edited, read on a worker")
            << 37 << u"text"_s << u"Engine 37 clear"_s
            << u"bob|2026-03-14 10:10:47|Engine 37 clear"_s << kWorkerRoom;
        QTest::newRow("sender named")
            << 12 << u"sender_realname"_s << u"Bob Ray"_s
            << u"Bob Ray (bob)|2026-03-14 10:10:22|Engine 12 on scene"_s << 40;
        QTest::newRow("time corrected") << 3 << u"created_at"_s << u"2026-03-14 10:10:13.5"_s
                                        << u"bob|2026-03-14 10:10:13.5|Engine 3 on scene"_s << 40;
    }
    void changedMessageUpdatesOnlyItsBubble()
    {
        QFETCH(int, id);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, drawn);
        QFETCH(int, messages);
        openBuiltRoom(messages);
        QStringList expected = bubbles();
        const QString key = QString::number(id);
        expected[id - 1] = drawn;
        QVERIFY(bubbles()[id - 1] != drawn);
        ListActivity activity(page->messageList());
        w->backend.onJson(
            "GET", fetchPath,
            longRoom(messages, id, field.toUtf8().constData(), value.toUtf8().constData()));
        pollOnce();
        // A long reply is read on a worker, perhaps after the poll's other requests have gone.
        QTRY_COMPARE(bubbles(), expected);
        // The same bubbles, refilled in place, and only the changed one laid out again.
        QVERIFY(!activity.remadeShown());
        QStringList laidOut = activity.laidOut();
        laidOut.removeAll(u"list"_s);
        QCOMPARE(laidOut, QStringList{key});
    }

    // A refresh of a long room makes no new key for a bubble that stayed: the keys shown before
    // are the ones the list reads after, so that the old keys are not freed between the new
    // ones, leaving the heap's pages partly used.
    void bubblesThatStayKeepTheirKeys_data()
    {
        addRefreshRows();
        QTest::newRow("long room, one removed at the start") << kWorkerRoom << u"removed"_s << 1;
        QTest::newRow("long room, one inserted") << kWorkerRoom << u"inserted"_s << 1250;
        QTest::newRow("long room, one added") << kWorkerRoom << u"added"_s << 0;
    }
    void bubblesThatStayKeepTheirKeys()
    {
        QFETCH(int, messages);
        QFETCH(QString, how);
        QFETCH(int, id);
        openBuiltRoom(messages);
        const QStringList before = keys();
        w->backend.onJson("GET", fetchPath, roomAfter(messages, how, id));
        awaitTask(page->load(false, false), 30000);
        const QStringList after = keys();
        QCOMPARE(after.size(), messages + (how == u"removed"_s ? -1 : how == u"edited"_s ? 0 : 1));
        for (const QString& key : before) {
            if (how == u"removed"_s && key == QString::number(id)) {
                continue;
            }
            QVERIFY2(after.value(probe().rowOf(key)).isSharedWith(key),
                     qPrintable(u"made anew: "_s + key));
        }
    }

    void refreshEndsOnceTheBubblesItReplacedAreFreed_data() { addRefreshRows(); }
    // Once a refresh has ended, the bubbles it replaced are gone, not still being freed beside
    // the new ones, however long freeing them takes: the texts of the bubble that changed or
    // left are then held by the test's own copy alone.
    void refreshEndsOnceTheBubblesItReplacedAreFreed()
    {
        QFETCH(int, messages);
        QFETCH(QString, how);
        QFETCH(int, id);
        openBuiltRoom(messages);
        const auto* shown =
            static_cast<const PaintedRows<ChatBubbleRow>*>(page->messageList()->model());
        const QString key = QString::number(id);
        const QByteArray replaced = shown->rows().value(probe().rowOf(key)).texts;
        QVERIFY(replaced.contains("Engine " + key.toUtf8() + " on scene"));
        QVERIFY(!replaced.isDetached());

        // What is let go of from now on waits behind this until the gate opens.
        ReleaseGate gate;
        w->backend.onJson("GET", fetchPath, roomAfter(messages, how, id));
        bool done = false;
        launch(page, noteWhenDone(page->load(false, false), &done), "[test refresh]");
        if (how == u"edited"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(
                probe().texts(key).join(u'|').endsWith(u"Engine clear, back in quarters"_s), 30000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(keys().size() == messages - 1 && probe().rowOf(key) < 0,
                                     30000);
        }
        QVERIFY2(!done || replaced.isDetached(),
                 "the room read as refreshed while the bubbles it replaced were still held");
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY(replaced.isDetached());
    }

    void newMessageJoinsAtTheEnd()
    {
        IncidentWorld::signIn(2, 42);
        w->backend.onJson("GET", fetchPath, longRoom(40));
        openRoom(0);
        waitUntilBuilt(40);
        ListActivity activity(page->messageList());
        w->backend.onJson("GET", fetchPath, longRoom(41));
        pollOnce();
        QCOMPARE(keys().size(), 41);
        QCOMPARE(keys().last(), u"41"_s);
        QCOMPARE(bubbles().last(), u"bob|2026-03-14 10:10:51|Engine 41 on scene"_s);
        QVERIFY(!activity.remadeShown());
        QStringList laidOut = activity.laidOut();
        laidOut.removeAll(u"list"_s);
        laidOut.removeAll(u"41"_s);
        QCOMPARE(laidOut, QStringList());
        // The list follows its end: the new bubble is in view.
        const auto bar = [this] { return page->messageList()->verticalScrollBar(); };
        QTRY_COMPARE(bar()->value(), bar()->maximum());
        QWidget* viewport = page->messageList()->viewport();
        QVERIFY(viewport->rect().contains(page->messageList()->rowRect(probe().rowOf(u"41"_s))));
    }

    // A poll's new message: a reader at the end of the room is taken along to it; one who has
    // scrolled up to read older messages stays on them.
    void pollFollowsOnlyAReaderAtTheEnd_data()
    {
        QTest::addColumn<bool>("scrolledUp");
        QTest::newRow("at the end") << false;
        QTest::newRow("scrolled up") << true;
    }
    void pollFollowsOnlyAReaderAtTheEnd()
    {
        QFETCH(bool, scrolledUp);
        IncidentWorld::signIn(2, 42);
        w->backend.onJson("GET", fetchPath, longRoom(40));
        openRoom(0);
        waitUntilBuilt(40);
        const QPointer<PaintedList> list = page->messageList();
        const QPointer<QScrollBar> bar = list->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        if (scrolledUp) {
            bar->setValue(bar->maximum() / 3);
            WidgetHelpers::settle();
        }
        // The middle of a bubble in the upper part of the view, as the reader reads it.
        QPoint reading;
        for (int row = 0; row < probe().count() && reading.isNull(); ++row) {
            const QRect at = list->rowRect(row);
            if (at.top() > 0 && at.bottom() < list->viewport()->height() / 2) {
                reading = at.center();
            }
        }
        const QString before = probe().nameAt(reading);
        QVERIFY(!before.isEmpty());

        w->backend.onJson("GET", fetchPath, longRoom(41));
        pollOnce();
        QCOMPARE(keys().last(), u"41"_s);
        const QRect newest = list->rowRect(probe().rowOf(u"41"_s));
        if (!scrolledUp) {
            QTRY_COMPARE(bar->value(), bar->maximum());
            QVERIFY(list->viewport()->rect().contains(list->rowRect(probe().rowOf(u"41"_s))));
            return;
        }
        // However long it is given, the view is not pulled to the end.
        QVERIFY(!QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 1000));
        QCOMPARE(probe().nameAt(reading), before);
        QVERIFY(!list->viewport()->rect().intersects(newest));
    }

    void longRoomShowsItsEnd_data()
    {
        QTest::addColumn<int>("scrolledUp");
        QTest::newRow("at the end") << 0;
        QTest::newRow("scrolled up while building") << 60;
    }
    void longRoomShowsItsEnd()
    {
        QFETCH(int, scrolledUp);
        constexpr int kMessages = 500;
        IncidentWorld::signIn(2, 42);
        w->backend.onJson("GET", fetchPath, longRoom(kMessages));
        openRoom(0);
        const QPointer<QScrollBar> bar = page->messageList()->verticalScrollBar();
        // What the list holds and where it stands each time its height changes.
        struct Stage {
            qsizetype bubbles;
            QString last;
            int fromEnd;
        };
        QList<Stage> stages;
        bool scrolled = false;
        // Read once the list has placed itself for its new height, as the next frame shows it.
        connect(
            bar, &QScrollBar::rangeChanged, page,
            [&] {
                const QStringList shown = keys();
                if (shown.isEmpty()) {
                    return;
                }
                const int maximum = bar->maximum();
                stages.append({shown.size(), shown.last(), maximum - bar->value()});
                if (!scrolled && scrolledUp > 0 && maximum > scrolledUp) {
                    scrolled = true;
                    bar->setValue(maximum - scrolledUp);
                }
            },
            Qt::QueuedConnection);
        waitUntilBuilt(kMessages);
        // Heights learned while the reader scrolls up and back keep the list at its distance
        // from the end whenever it is not the reader who moves it.
        if (scrolledUp > 0) {
            bar->setValue(bar->maximum() - scrolledUp * 4);
            WidgetHelpers::settle();
            bar->setValue(bar->maximum() - scrolledUp);
            WidgetHelpers::settle();
        }
        QVERIFY(!stages.isEmpty());
        // The whole room at once, its newest message last: only the bubbles in view are made.
        QCOMPARE(stages.first().bubbles, kMessages);
        QVERIFY(keys().size() == kMessages);
        for (qsizetype i = 0; i < stages.size(); ++i) {
            QCOMPARE(stages[i].last, QString::number(kMessages));
            if (i > 0) {
                QVERIFY(stages[i].bubbles >= stages[i - 1].bubbles);
            }
            if (i > 0 || scrolledUp == 0) {
                QVERIFY2(stages[i].fromEnd == scrolledUp || stages[i].fromEnd == scrolledUp * 4,
                         qPrintable(QString::number(stages[i].fromEnd)));
            }
        }
        QStringList order;
        for (int id = 1; id <= kMessages; ++id) {
            order << QString::number(id);
        }
        QCOMPARE(keys(), order);
        QCOMPARE(bar->maximum() - bar->value(), scrolledUp);
        if (scrolledUp == 0) {
            QWidget* viewport = page->messageList()->viewport();
            QVERIFY(viewport->rect().contains(page->messageList()->rowRect(kMessages - 1)));
        }
    }

    void olderFetchEndingLaterIsDropped_data()
    {
        QTest::addColumn<int>("olderMessages");
        QTest::newRow("read here") << 5;
        QTest::newRow("read on a worker") << kWorkerRoom;
    }
    void olderFetchEndingLaterIsDropped()
    {
        QFETCH(int, olderMessages);
        IncidentWorld::signIn(2, 42);
        openRoom(0);
        QTRY_COMPARE(keys().size(), 3);
        // The older fetch's reply comes late; the newer one's at once.
        ScriptedReply late = ScriptedReply::json(longRoom(olderMessages));
        late.delayMs = 3000;
        w->backend.enqueue("GET", fetchPath, late);
        w->backend.enqueue(
            "GET", fetchPath,
            ScriptedReply::json(json{
                {"messages", json::array({message(21, "2026-03-15 08:00:00", 9, "Newer one"),
                                          message(22, "2026-03-15 08:01:00", 9, "Newer two")})}}));
        bool olderDone = false;
        launch(page, noteWhenDone(page->load(false, false), &olderDone), "[test older]");
        QTRY_COMPARE(count(fetchPath), 2);
        awaitTask(page->load(false, false));
        QVERIFY(!olderDone);
        const QStringList newer{u"21"_s, u"22"_s};
        QCOMPARE(keys(), newer);
        QTRY_VERIFY_WITH_TIMEOUT(olderDone, 30000);
        WidgetHelpers::settle();
        QCOMPARE(keys(), newer);
        QCOMPARE(bubbles().last().section(u'|', -1), u"Newer two"_s);
        QCOMPARE(page->messages().size(), 2);
        QVERIFY(page->messageList()->isVisibleTo(page));
    }

    // Two fetches start from the same bubbles and the earlier one's reply changes them first:
    // the later one, compared with bubbles no longer shown, still ends showing its own room.
    void fetchOvertakenWhileReadShowsItsOwnRoom_data()
    {
        QTest::addColumn<int>("earlierMessages");
        QTest::newRow("read here") << 5;
        QTest::newRow("read on a worker") << kWorkerRoom;
    }
    void fetchOvertakenWhileReadShowsItsOwnRoom()
    {
        QFETCH(int, earlierMessages);
        IncidentWorld::signIn(2, 42);
        openRoom(0);
        QTRY_COMPARE(keys().size(), 3);
        w->backend.enqueue("GET", fetchPath, ScriptedReply::json(longRoom(earlierMessages)));
        ScriptedReply later = ScriptedReply::json(
            json{{"messages",
                  json::array({message(2, "2026-03-14 10:10:02", 9, "Engine 2 on scene", "bob"),
                               message(22, "2026-03-15 08:01:00", 9, "Newer two")})}});
        later.delayMs = 3000;
        w->backend.enqueue("GET", fetchPath, later);
        bool earlierDone = false;
        bool laterDone = false;
        launch(page, noteWhenDone(page->load(false, false), &earlierDone), "[test earlier]");
        launch(page, noteWhenDone(page->load(false, false), &laterDone), "[test later]");
        QTRY_VERIFY_WITH_TIMEOUT(earlierDone, 30000);
        QVERIFY(!laterDone);
        QCOMPARE(keys().size(), earlierMessages);
        QTRY_VERIFY_WITH_TIMEOUT(laterDone, 30000);
        WidgetHelpers::settle();
        QCOMPARE(keys(), (QStringList{u"2"_s, u"22"_s}));
        QCOMPARE(bubbles().first().section(u'|', -1), u"Engine 2 on scene"_s);
        QCOMPARE(bubbles().last().section(u'|', -1), u"Newer two"_s);
        QCOMPARE(page->messages().size(), 2);
    }

    void closedWhileTheReplyIsRead()
    {
        IncidentWorld::signIn(2, 42);
        // Long enough that reading it on a worker outlasts the closing of the room.
        w->backend.onJson("GET", fetchPath, longRoom(20000));
        // A page to go back to.
        w->nav->push(new Screen);
        const int depth = w->nav->depth();
        openRoom(0);
        QThreadPool* pool = &Api::readerThread();
        QElapsedTimer waited;
        waited.start();
        while (pool->activeThreadCount() == 0 && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QVERIFY(pool->activeThreadCount() > 0);
        QVERIFY(w->nav->pop());
        QTRY_COMPARE(w->nav->depth(), depth);
        page = nullptr;
        QVERIFY(pool->waitForDone(60000));
        WidgetHelpers::settle();
        // What was read for a closed room is not reported as seen.
        QCOMPARE(count(seenPath), 0);
        QCOMPARE(count(fetchPath), 1);
    }

    // The General Chat card opens its room by a click, and by Return or Space once Tab is on it.
    void homeOpensTheGeneralRoom_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("click") << 0;
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("space") << int(Qt::Key_Space);
    }
    void homeOpensTheGeneralRoom()
    {
        QFETCH(int, key);
        QVERIFY(KeyHelpers::activate(w->window.get()));
        IncidentWorld::signIn(2, 42);
        auto* home = new ChatHomePage(w->services());
        w->nav->push(home);
        const QStringList shown = labelTexts(home);
        QVERIFY(shown.contains(u"QUARN Dispatch Chat"_s));
        QVERIFY(shown.contains(u"Choose a chat room"_s));
        QVERIFY(shown.contains(u"Station-wide updates for QUARN Dispatch"_s));
        QVERIFY(shown.contains(
            u"Open any incident from “Recent” to view its incident-specific chat.\n\nTip: Incident "
            u"Chat requires an incidentId, so it’s launched from the incident details screen."_s));
        QWidget* general = nullptr;
        for (QWidget* candidate : home->findChildren<QWidget*>()) {
            if (candidate->accessibleName() == u"General Chat"_s) {
                general = candidate;
            }
        }
        QVERIFY(general);
        if (key == 0) {
            WidgetHelpers::click(general);
        } else {
            QVERIFY(KeyHelpers::tabInto(general));
            KeyHelpers::press(Qt::Key(key));
        }
        QTRY_COMPARE(w->nav->depth(), 2);
        auto* opened = qobject_cast<ChatPage*>(w->nav->top());
        QVERIFY(opened);
        QCOMPARE(opened->incidentId(), 0);
        QTRY_COMPARE(count(fetchPath), 1);
    }

    // The shell starts from cached settings with chat on and the chat as the last tab chosen;
    // the server then says chat is off. The chat goes away instead of staying on screen with the
    // locked text meant for subscribers.
    void chatSwitchedOffAfterTheShellShows_data()
    {
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<bool>("orderReadBefore");
        QTest::addColumn<QStringList>("barBefore");
        QTest::addColumn<QString>("selectedAfter");
        const QStringList bar{u"Submit"_s, u"Recent"_s, u"Voxlane"_s, u"Drafts"_s, u"More"_s};
        // The first reading of the tab order re-applies the stored tab, which no longer exists.
        QTest::newRow("chat in the overflow, first start")
            << QStringList() << false << bar << u"Submit"_s;
        // Without that reading the More tab stays selected, with nothing opened over it.
        QTest::newRow("chat in the overflow, order read before")
            << QStringList() << true << bar << u"More"_s;
        QTest::newRow("chat in the bar")
            << QStringList{TabKeys::chat, TabKeys::submit} << true
            << QStringList{u"Chat"_s, u"Submit"_s, u"Recent"_s, u"Voxlane"_s, u"More"_s}
            << u"Submit"_s;
    }
    void chatSwitchedOffAfterTheShellShows()
    {
        QFETCH(QStringList, order);
        QFETCH(bool, orderReadBefore);
        QFETCH(QStringList, barBefore);
        QFETCH(QString, selectedAfter);
        SystemSettingsSnapshot on;
        on.chatEnabled = true;
        w->env.prefs().setString(SystemSettingsStore::cacheKey,
                                 QString::fromStdString(on.toJson().dump()));
        w->env.prefs().setString(TabShellPrefs::selectedTabKey, TabKeys::chat);
        if (!order.isEmpty()) {
            w->env.prefs().setStringList(TabOrderStore::storageKey, order);
        }
        if (orderReadBefore) {
            awaitTask(w->order.load());
        }
        const QString settingsPath = u"/v2/system_settings_get.php"_s;
        ScriptedReply off =
            ScriptedReply::json(json{{"success", true}, {"settings", {{"chat_enabled", false}}}});
        // Long enough for the chat to be on screen before the answer comes.
        off.delayMs = 2500;
        w->backend.on("GET", settingsPath, off);

        auto registry = std::make_shared<PageRegistry>();
        // The other tabs' pages are titled screens.
        for (const TabItem& tab : TabTable::allTabs()) {
            registry->add(tab.key, [title = tab.label](const PageContext&) {
                auto* page = new Screen;
                page->setTitle(title);
                return page;
            });
        }
        registry->add(TabKeys::chat,
                      [](const PageContext& c) { return new ChatHomePage(c.services); });
        AppServices services = w->services();
        services.pages = registry;
        IncidentWorld::signIn(2, 42);
        ZelUser dispatcher = *AppSession::I().user();
        const QPointer shell = new TabsRoot(dispatcher, services);
        w->nav->push(shell);
        const QPointer<QWidget> window = w->window.get();

        // The chat home is drawn first, from the cache.
        QTRY_VERIFY(labelTexts(window).contains(u"Choose a chat room"_s));
        QVERIFY(shell);
        QCOMPARE(barLabels(shell), barBefore);
        QVERIFY(w->settings.chatEnabled);

        QTRY_COMPARE(count(settingsPath), 1);
        QTRY_VERIFY(!w->settings.chatEnabled);
        QTRY_VERIFY(!barLabels(shell).contains(u"Chat"_s));
        WidgetHelpers::settle();
        QCOMPARE(barLabels(shell),
                 (QStringList{u"Submit"_s, u"Recent"_s, u"Voxlane"_s, u"Drafts"_s, u"More"_s}));
        QCOMPARE(w->nav->depth(), 1);
        QCOMPARE(w->nav->top(), shell);
        QCOMPARE(shell->tabBar()->tabText(shell->tabBar()->currentIndex()), selectedAfter);
        // What is drawn is the selected tab's page, and nothing of the chat.
        const QStringList shown = labelTexts(window);
        QVERIFY2(shown.contains(selectedAfter), qPrintable(shown.join(u" | "_s)));
        QVERIFY2(labelsContaining(window, u"Chat"_s).isEmpty(), qPrintable(shown.join(u" | "_s)));

        // The More page offers no chat either.
        shell->tabBar()->setCurrentIndex(4);
        QStringList rows;
        for (auto* row :
             shell->builtPage(TabKeys::more)->findChildren<QPushButton*>(u"moreRow"_s)) {
            rows << row->accessibleName();
        }
        QCOMPARE(rows,
                 (QStringList{u"Dashboard"_s, u"Map"_s, u"Account"_s, u"About"_s, u"Store"_s}));
    }
};

Q_IMPORT_PLUGIN(RecordingBridgePlugin)
QTEST_MAIN(TestChat)
#include "test_chat.moc"
