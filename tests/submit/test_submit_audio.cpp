// Dispatch audio of the submit screen: the recordings offered by the backend for the county, the
// sheet's county, search and choice, the preview address (the scanner key only for the scanner's
// hosts), a late answer of an older load, a failed load, the meta line and the suggestions.
#include "backend/api.h"
#include "submit/submit.h"
#include "submit/submit_audio.h"
#include "submit/submit_audio_rules.h"
#include "submit_world.h"
#include "support/await.h"
#include "support/key_helpers.h"
#include "ui/bottom_sheet.h"
#include "ui/tile_layer.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

using WidgetHelpers::button;
using WidgetHelpers::labelTexts;
using J = nlohmann::ordered_json;
// QTest keeps column values by meta type, and the data functions below have columns of J and
// ScriptedReply.
Q_DECLARE_METATYPE(nlohmann::ordered_json)
Q_DECLARE_METATYPE(ScriptedReply)

namespace {
// One recording as the backend lists it. The fixed values decide the meta line the tests compare:
// county Erie gives "Erie • 10:05 • TG 1201 • Radio ID: Engine 7", so a changed default here
// changes those expectations too.
J call(int id, const char* channel, const char* audio, const char* county = "Erie")
{
    return {{"id", id},
            {"talkgroup_name", channel},
            {"county_name", county},
            {"audio_url", audio},
            {"talkgroup_id", "1201"},
            {"radio_alias", "Engine 7"},
            {"started_at", "10:05"}};
}

// Every message logged while it lives, passed on to the handler before it as well.
class LogCapture {
public:
    // Qt takes a plain function pointer as handler, so the handler before it and the lines are
    // static. Only one capture may live at a time: a second would save handle() itself as the
    // previous handler and then call itself without end.
    LogCapture() { s_previous = qInstallMessageHandler(&LogCapture::handle); }
    // The old handler goes back first, so nothing logged afterwards lands in the list, and the
    // next test starts with an empty one.
    ~LogCapture()
    {
        qInstallMessageHandler(s_previous);
        s_lines.clear();
    }
    // A copy's destructor would put the handler back and clear the lines while the first capture
    // still lives.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        s_lines << text;
        if (s_previous) {
            s_previous(type, context, text);
        }
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_lines;
};

// Wraps recordings in the envelope of a successful answer. The array is filled by push_back
// because a braced list of JSON values can be read as an object or as a plain copy; this way a
// single call still makes a list of one.
J calls(std::initializer_list<J> list)
{
    J out = J::array();
    for (const auto& c : list) {
        out.push_back(c);
    }
    return {{"success", true}, {"calls", out}};
}
} // namespace

// QTest runs init() and cleanup() around each test function and each data row, so no scripted
// reply, launched link or open sheet passes from one row to the next.
class TestSubmitAudio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void sheetListsChoosesAndPreviews();
    void keyboardChoosesARow();
    void aSecondPressWhileTheCallsLoadOpensNothingMore_data();
    void aSecondPressWhileTheCallsLoadOpensNothingMore();
    void failedLoadIsShownWithoutTheKey_data();
    void failedLoadIsShownWithoutTheKey();
    void damagedReplyStillLists_data();
    void damagedReplyStillLists();
    void onlyTheLatestLoadIsListed();
    void aRefusalAfterTheFormWentIsOnlyLogged();
    void summaryTooltipShowsTheTextAsWritten();
    void metaLine_data();
    void metaLine();
    void suggestions_data();
    void suggestions();

private:
    std::unique_ptr<SubmitWorld> w;
    static QString audioPath() { return SubmitWorld::path("incident_audio_calls.php"); }

    // Signs in before the page is built, then lets pending events run. The QPointer turns null if
    // the page goes meanwhile, so the caller gets null and not a dangling pointer. Replies may be
    // scripted after this call, as long as it is before the press that loads the calls.
    SubmitPage* openPage()
    {
        w->signInDispatcher(3);
        const QPointer page = new SubmitPage(w->services(), ScreenFixture::user(3));
        (void)w->nav->push(page);
        WidgetHelpers::settle();
        return page;
    }
    // Searches the window's tree anew on each call and gives null when there is no sheet. The
    // tests wait on this null to see that a sheet has closed, so a pointer kept from an earlier
    // call must not be used across a close.
    BottomSheet* sheet() const { return w->window->findChild<BottomSheet*>(); }
};

void TestSubmitAudio::init()
{
    w = std::make_unique<SubmitWorld>();
    // The default tile address is shared by the whole process. It needs the backend's origin, so
    // the world has to exist first.
    TileLayer::setDefaultBaseUrl(QUrl(w->backend.origin() + u"/tiles"_s));
}

// Runs after a failed check too, since QVERIFY and QCOMPARE only return from the test function.
// The world goes first, so its widgets are gone by the time the tile address is cleared.
void TestSubmitAudio::cleanup()
{
    w.reset();
    TileLayer::setDefaultBaseUrl(QUrl());
}

// Follows one sheet from opening to choice: list, preview, search, change of county, tap on a row,
// and removal from the card. Each step builds on the state the one before it left, so the request
// counts run on from 1 to 2.
void TestSubmitAudio::sheetListsChoosesAndPreviews()
{
    auto* page = openPage();
    // One address relative to the backend, one empty and one on another host. The call without
    // audio must not be listed, which leaves two rows and two preview buttons.
    w->backend.onJson("GET", audioPath(),
                      calls({call(1, "Erie Fire", "/audio/1.mp3"), call(2, "No Audio", ""),
                             call(3, "Outside", "https://elsewhere.example/3.mp3")}));
    // Set before the sheet opens, because the form's county becomes the sheet's first choice and
    // the county in its first request.
    page->controller()->location().setCountyManual(u"Erie"_s);
    const QPointer card = page->audioCard();
    QCOMPARE(card->chooseButton()->text(), u"Choose Audio"_s);
    QVERIFY(labelTexts(card).contains(
        u"Optional: attach a recent Voxlane clip while entering the incident."_s));

    card->chooseButton()->click();
    QTRY_VERIFY(sheet());
    const QPointer combo = sheet()->findChild<QComboBox*>();
    QCOMPARE(combo->currentText(), u"Erie"_s);
    auto sent = w->backend.requestsTo(audioPath());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().rawQuery, QByteArray("county=Erie"));
    QCOMPARE(sent.first().header("Authorization"), QByteArray("Bearer tok-123"));
    QTRY_VERIFY(labelTexts(sheet()).contains(u"Outside"_s));
    auto texts = labelTexts(sheet());
    QVERIFY(texts.contains(u"Erie Fire"_s));
    QVERIFY(!texts.contains(u"No Audio"_s));
    QVERIFY(texts.contains(u"Erie • 10:05 • TG 1201 • Radio ID: Engine 7"_s));

    // The preview opens the resolved address; the key goes only to the scanner's host.
    const auto plays = sheet()->findChildren<QAbstractButton*>();
    // The buttons are told apart by tooltip only, and the checks below count on their order being
    // that of the rows: index 0 is Erie Fire, index 1 is Outside.
    QList<QAbstractButton*> previews;
    for (auto* b : plays) {
        if (b->toolTip() == u"Preview audio") {
            previews.append(b);
        }
    }
    QCOMPARE(previews.size(), 2);
    previews.at(0)->click();
    previews.at(1)->click();
    QCOMPARE(w->links->launched.size(), 2);
    const auto own = w->links->launched.at(0);
    QCOMPARE(own.host(), u"127.0.0.1"_s);
    QCOMPARE(own.path(), u"/audio/1.mp3"_s);
    QVERIFY(own.query().contains(u"api_key="_s));
    // The whole address is compared, so a key or any other parameter added for a foreign host
    // would fail here.
    QCOMPARE(w->links->launched.at(1).toString(), u"https://elsewhere.example/3.mp3"_s);

    // Search, then every county. The search filters the rows the sheet has: a call's row is
    // the same widget before and after, and shows the same texts.
    const auto rowShowing = [this](const QString& text) -> QFrame* {
        // Gives null when no row shows the text, which also covers a row whose labels the search
        // has hidden from labelTexts().
        for (auto* f : sheet()->findChildren<QFrame*>(u"audioRow"_s)) {
            if (labelTexts(f).contains(text)) {
                return f;
            }
        }
        return nullptr;
    };
    // A guarded pointer, so a row deleted and rebuilt by the search shows up as null in the
    // comparison below, even if the new row got the old one's memory.
    const QPointer<QFrame> erie = rowShowing(u"Erie Fire"_s);
    QVERIFY(erie);
    // Read out, a row says which call it is, and whether it is the chosen one.
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(erie);
    QCOMPARE(read->role(), QAccessible::CheckBox);
    QVERIFY2(read->text(QAccessible::Name)
                 .startsWith(u"Erie Fire, Erie • 10:05 • TG 1201 • Radio ID: Engine 7"_s),
             qPrintable(read->text(QAccessible::Name)));
    const QPointer search = sheet()->findChild<QLineEdit*>();
    // No text of either row holds "zzz", so the list runs empty and the hint takes its place.
    search->setText(u"zzz"_s);
    QTRY_VERIFY(labelTexts(sheet()).contains(
        u"No matching clips. Try choosing the county, then refresh."_s));
    QVERIFY(!labelTexts(sheet()).contains(u"Erie Fire"_s));
    QVERIFY(search);
    // Matches the radio alias "Engine 7" in spite of its capital, so the search ignores case and
    // looks beyond the channel name.
    search->setText(u"engine 7"_s);
    QTRY_VERIFY(labelTexts(sheet()).contains(u"Erie Fire"_s));
    QCOMPARE(rowShowing(u"Erie Fire"_s), erie.data());
    QVERIFY(labelTexts(erie).contains(u"Erie • 10:05 • TG 1201 • Radio ID: Engine 7"_s));
    QVERIFY(!labelTexts(sheet()).contains(
        u"No matching clips. Try choosing the county, then refresh."_s));
    QVERIFY(combo);
    // setCurrentIndex() does not emit activated(), which QComboBox sends only for a user's choice,
    // so the signal is emitted by hand. Index 0 stands for every county: the request that follows
    // carries no county parameter at all.
    combo->setCurrentIndex(0);
    Q_EMIT combo->activated(0);
    QTRY_COMPARE(w->backend.requestsTo(audioPath()).size(), 2);
    QCOMPARE(w->backend.requestsTo(audioPath()).last().rawQuery, QByteArray());
    QTRY_VERIFY(labelTexts(sheet()).contains(u"Erie Fire"_s));

    // A tap on the row chooses it and closes the sheet.
    QFrame* row = nullptr;
    // Looked up anew, as the load for every county may have replaced the rows found earlier.
    for (auto* f : sheet()->findChildren<QFrame*>(u"audioRow"_s)) {
        if (labelTexts(f).contains(u"Erie Fire"_s)) {
            row = f;
        }
    }
    QVERIFY(row);
    WidgetHelpers::click(row, QPoint(row->width() - 10, row->height() / 2));
    QTRY_VERIFY(!sheet());
    // The event loop ran while the sheet closed, so the card is checked before it is used again.
    QVERIFY(card);
    QCOMPARE(card->chooseButton()->text(), u"Change"_s);
    QCOMPARE(card->channelLabel()->text(), u"Erie Fire"_s);
    QCOMPARE(card->metaLabel()->text(), u"Erie • 10:05 • TG 1201 • Radio ID: Engine 7"_s);
    QVERIFY(card->removeButton()->isVisible());

    // Removing the clip brings back the card's first state, with the remove button hidden again.
    card->removeButton()->click();
    QCOMPARE(card->chooseButton()->text(), u"Choose Audio"_s);
    QVERIFY(!card->removeButton()->isVisible());
}

// Tab reaches the rows, Down moves to the next row, Return chooses it.
void TestSubmitAudio::keyboardChoosesARow()
{
    const QPointer page = openPage();
    // Without an active window QApplication::focusWidget() is null, and the key presses below
    // would have no target.
    QVERIFY(KeyHelpers::activate(w->window.get()));
    w->backend.onJson("GET", audioPath(),
                      calls({call(1, "Erie Fire", "/audio/1.mp3"), call(3, "Erie EMS", "/3.mp3")}));
    page->controller()->location().setCountyManual(u"Erie"_s);
    page->audioCard()->chooseButton()->click();
    QTRY_VERIFY(sheet());
    // Waits for the later of the two calls, so that both rows are there before Tab and Down move
    // among them.
    QTRY_VERIFY(labelTexts(sheet()).contains(u"Erie EMS"_s));
    const auto rowShowing = [this](const QString& text) -> QWidget* {
        for (auto* f : sheet()->findChildren<QFrame*>(u"audioRow"_s)) {
            if (labelTexts(f).contains(text)) {
                return f;
            }
        }
        return nullptr;
    };
    QWidget* first = rowShowing(u"Erie Fire"_s);
    QVERIFY(first);
    // From the search, a few Tabs on (past the list's pane) land on the first row.
    sheet()->findChild<QLineEdit*>()->setFocus(Qt::TabFocusReason);
    // Stops at the first row it meets, and after three Tabs at the latest. If the focus is
    // elsewhere by then, the comparison below fails; the loop itself cannot hang.
    for (int i = 0; i < 3 && QApplication::focusWidget()->objectName() != u"audioRow"_s; ++i) {
        KeyHelpers::press(Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), first);
    KeyHelpers::press(Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), rowShowing(u"Erie EMS"_s));
    KeyHelpers::press(Qt::Key_Return);
    QTRY_VERIFY(!sheet());
    QVERIFY(page);
    QCOMPARE(page->audioCard()->channelLabel()->text(), u"Erie EMS"_s);
}

// Each row is a pair of presses, in every mix of mouse and keyboard listed, since a click and a
// key reach the button by different events.
void TestSubmitAudio::aSecondPressWhileTheCallsLoadOpensNothingMore_data()
{
    QTest::addColumn<QList<int>>("presses"); // Qt::Key_Return, Qt::Key_Space, or 0: a click
    QTest::newRow("two clicks") << QList<int>{0, 0};
    QTest::newRow("Return twice") << QList<int>{Qt::Key_Return, Qt::Key_Return};
    QTest::newRow("a click, then Space") << QList<int>{0, Qt::Key_Space};
}

// The sheet opens once the recent calls are in: a press repeated while they load sends no
// second load and opens no second sheet, and the one sheet lists what came. Closed, the sheet
// opens again on the next press.
void TestSubmitAudio::aSecondPressWhileTheCallsLoadOpensNothingMore()
{
    QFETCH(QList<int>, presses);
    auto* page = openPage();
    QVERIFY(KeyHelpers::activate(w->window.get()));
    ScriptedReply slow = ScriptedReply::json(calls({call(1, "Erie Fire", "/audio/1.mp3")}));
    // The reply is held back until answerHeld(), so both presses surely fall within the load,
    // however slow the machine is.
    slow.heldBy = w->backend.heldReplies();
    w->backend.on("GET", audioPath(), slow);
    page->controller()->location().setCountyManual(u"Erie"_s);
    QPointer<QPushButton> choose = page->audioCard()->chooseButton();
    // Key presses go to the focused widget, so the button must have the focus before the first of
    // them.
    choose->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), choose.data());
    for (const int key : presses) {
        if (key == 0) {
            WidgetHelpers::click(choose);
        } else {
            KeyHelpers::press(Qt::Key(key));
        }
    }
    // This wait ends as soon as one request is held. A second request that came later would still
    // be caught by the count of requests after the sheet has opened.
    QTRY_COMPARE(w->backend.heldReplies()->waiting.size(), size_t(1));
    QCOMPARE(w->backend.answerHeld(), 1);
    QTRY_VERIFY(sheet() && labelTexts(sheet()).contains(u"Erie Fire"_s));
    QCOMPARE(w->window->findChildren<BottomSheet*>().size(), 1);
    QCOMPARE(w->backend.requestsTo(audioPath()).size(), 1);

    // Closed, the sheet comes again on one press.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!sheet());
    QVERIFY(choose);
    WidgetHelpers::click(choose);
    QTRY_VERIFY(sheet() && labelTexts(sheet()).contains(u"Erie Fire"_s));
    // One request per opening: the sheet loads its calls again and does not reuse the earlier
    // list.
    QCOMPARE(w->backend.requestsTo(audioPath()).size(), 2);
}

// Each row is one way a load can fail. An empty "logged" means the row makes no demand on the log,
// not that the log must stay empty.
void TestSubmitAudio::failedLoadIsShownWithoutTheKey_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("shown");
    // What the log must get, when the reply's own text is told only there.
    QTest::addColumn<QString>("logged");
    const QString unreadable =
        u"Unable to load recent dispatch audio: The server's answer could not be read."_s;
    QTest::newRow("refused") << ScriptedReply::json({{"success", false}}, 500)
                             << u"Unable to load recent dispatch audio: Unable to load dispatch "
                                u"recordings (500)."_s
                             << QString();
    QTest::newRow("a proxy's error page")
        << ScriptedReply::text("<html><body>Service Unavailable</body></html>", 503)
        << u"Unable to load recent dispatch audio: The server answered 503 (Service "
           u"Unavailable)."_s
        << QString();
    ScriptedReply hang;
    // The backend never answers this one, so only the client's own time limit ends the load.
    hang.hang = true;
    // Its 30 seconds scaled down.
    QTest::newRow("no answer") << hang
                               << u"Unable to load recent dispatch audio: No answer within 0.6 "
                                  u"seconds."_s
                               << QString();
    // The odd ending "7f3a" marks the reply's own text: the test wants it in the log and refuses
    // it in every label of the sheet.
    QTest::newRow("not JSON") << ScriptedReply::text("upstream hiccup 7f3a", 200, "text/plain")
                              << unreadable << u"upstream hiccup 7f3a"_s;
    QTest::newRow("empty") << ScriptedReply::text({}, 200, "application/json") << unreadable
                           << QString();
    // The body ends inside a string, so it starts as JSON but cannot be parsed. Nothing of the
    // half-read call may be listed.
    QTest::newRow("cut short") << ScriptedReply::text(
                                      R"({"success":true,"calls":[{"id":1,"audio_url":"/a)", 200,
                                      "application/json")
                               << unreadable << u"calls"_s;
    // The byte 0xFF never occurs in valid UTF-8. The escape ends at the bracket, which is no hex
    // digit.
    QTest::newRow("not UTF-8") << ScriptedReply::text("{\"success\":true,\"calls\":[\xff]}", 200,
                                                      "application/json; charset=utf-8")
                               << unreadable << QString();
    // A server without the endpoint: its status, not its empty body, is what can be told.
    QTest::newRow("no such endpoint")
        << ScriptedReply::text({}, 404, "text/plain")
        << u"Unable to load recent dispatch audio: The server answered 404 (Not Found)."_s
        << QString();
    QTest::newRow("a status word as plain text")
        << ScriptedReply::text("Bad Gateway from upstream 7f3a", 502, "text/plain")
        << u"Unable to load recent dispatch audio: The server answered 502 (Bad Gateway)."_s
        << u"Bad Gateway from upstream 7f3a"_s;
    // Valid JSON with status 200, but without the object that holds "success" and "calls". It
    // counts as a refusal, hence the 200 in the message.
    QTest::newRow("a list, not an object")
        << ScriptedReply::json(J::array({call(1, "Erie Fire", "/audio/1.mp3")}))
        << u"Unable to load recent dispatch audio: Unable to load dispatch recordings (200)."_s
        << QString();
}

// The sheet's failure says what happened in words, never with the key, the token, a parser's
// own words or the reply's text in it; the reply goes to the log, and Refresh loads the list.
void TestSubmitAudio::failedLoadIsShownWithoutTheKey()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, shown);
    QFETCH(QString, logged);
    // 30 seconds times 0.02 is 0.6 seconds, the figure in the "no answer" row, so the two have to
    // change together.
    Api::setTimeoutScaleForTest(0.02);
    // The scale is global. A failed check returns early, and without the guard every later test
    // would run with the short time limits.
    const auto restore = qScopeGuard([] { Api::setTimeoutScaleForTest(1.0); });
    // Starts before the page is built and lives to the end of the test, so what is logged during
    // the failed load is in it.
    const LogCapture log;
    auto* page = openPage();
    w->backend.on("GET", audioPath(), reply);
    page->audioCard()->chooseButton()->click();
    QTRY_VERIFY(sheet());
    QTRY_VERIFY2(labelTexts(sheet()).contains(shown),
                 qPrintable(labelTexts(sheet()).join(u" | "_s)));
    const auto texts = labelTexts(sheet());
    // The list was not read: it is not said to hold no clips.
    QVERIFY(!texts.contains(u"No audio clips found in the last 3 hours."_s));
    for (const auto& t : texts) {
        QVERIFY(!t.contains(u"0123456789abcdef"_s));
        QVERIFY(!t.contains(u"tok-123"_s));
        QVERIFY2(!t.contains(u"Exception"_s) && !t.contains(u"json"_s, Qt::CaseInsensitive) &&
                     !t.contains(u"7f3a"_s),
                 qPrintable(t));
    }

    if (!logged.isEmpty()) {
        QVERIFY2(log.lines().join(u'\n').contains(logged), qPrintable(log.lines().join(u'\n')));
    }

    // From here on the backend answers properly, so Refresh must replace the failure with the list
    // in the sheet that is already open.
    w->backend.onJson("GET", audioPath(), calls({call(1, "Erie Fire", "/audio/1.mp3")}));
    QPointer<QToolButton> refresh = nullptr;
    for (auto* b : sheet()->findChildren<QToolButton*>()) {
        if (b->accessibleName() == u"Refresh calls") {
            refresh = b;
        }
    }
    QVERIFY(refresh);
    // click() does nothing on a disabled button, so the test waits until Refresh can be pressed.
    QTRY_VERIFY(refresh->isEnabled());
    QVERIFY(refresh);
    refresh->click();
    QTRY_VERIFY(labelTexts(sheet()).contains(u"Erie Fire"_s));
    QVERIFY(!labelTexts(sheet()).contains(shown));
}

// Every body ends with the same sound call, "Erie EMS". Finding it listed shows that reading went
// on past the damaged value.
void TestSubmitAudio::damagedReplyStillLists_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("notListed");
    const QByteArray good = R"({"id":2,"talkgroup_name":"Erie EMS","audio_url":"/a/2.mp3"})";
    // A proxy that cut text between the two halves of an emoji.
    QTest::newRow("a lone surrogate")
        << QByteArray(R"({"success":true,"calls":[{"id":1,"talkgroup_name":"Erie \ud83d Fire",)"
                      R"("audio_url":"/a/1.mp3"},)") +
               good + "]}"
        << QStringList{u"Erie \uFFFD Fire"_s, u"Erie EMS"_s} << QStringList();
    // A call whose number could not be read is not offered with a made-up one.
    QTest::newRow("an id out of range")
        << QByteArray(R"({"success":true,"calls":[{"id":1e400,"talkgroup_name":"Erie Fire",)"
                      R"("audio_url":"/a/1.mp3"},)") +
               good + "]}"
        << QStringList{u"Erie EMS"_s} << QStringList{u"Erie Fire"_s};
    // Here the id is readable and only the asset id overflows a double. The call is dropped all
    // the same.
    QTest::newRow("an asset id out of range")
        << QByteArray(R"({"success":true,"calls":[{"id":1,"asset_id":-1e999,)"
                      R"("talkgroup_name":"Erie Fire","audio_url":"/a/1.mp3"},)") +
               good + "]}"
        << QStringList{u"Erie EMS"_s} << QStringList{u"Erie Fire"_s};
}

// A reply damaged in one value still lists what it holds that can be read.
void TestSubmitAudio::damagedReplyStillLists()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, notListed);
    auto* page = openPage();
    w->backend.on("GET", audioPath(), ScriptedReply::text(body, 200, "application/json"));
    page->audioCard()->chooseButton()->click();
    QTRY_VERIFY(sheet());
    QTRY_VERIFY(labelTexts(sheet()).contains(u"Erie EMS"_s));
    const auto texts = labelTexts(sheet());
    for (const auto& t : listed) {
        QVERIFY2(texts.contains(t), qPrintable(texts.join(u" | "_s)));
    }
    for (const auto& t : notListed) {
        QVERIFY2(!texts.contains(t), qPrintable(texts.join(u" | "_s)));
    }
    // "listed" names every row expected, not just some: two for the lone surrogate, one for each
    // of the numbers out of range.
    QCOMPARE(sheet()->findChildren<QFrame*>(u"audioRow"_s).size(), listed.size());
    for (const auto& t : texts) {
        QVERIFY2(!t.startsWith(u"Unable to load"_s), qPrintable(t));
    }
}

// Two loads overlap, and the one started first is answered last. The older answer must neither
// replace the newer list nor upset the loading flag.
void TestSubmitAudio::onlyTheLatestLoadIsListed()
{
    w->signInDispatcher(3);
    ScriptedPrompts prompts;
    SubmitController c(ScreenFixture::user(3), w->env(), &prompts);
    auto older = ScriptedReply::json(calls({call(1, "Older", "/a/1.mp3")}));
    // 300 milliseconds is enough for the second load, answered without delay, to finish first.
    older.delayMs = 300;
    w->backend.enqueue("GET", audioPath(), older);
    w->backend.enqueue("GET", audioPath(),
                       ScriptedReply::json(calls({call(2, "Newer", "/a/2.mp3")})));

    c.audio().setAudioCounty(u"Erie"_s);
    // The task is kept and not awaited yet, so the second load starts while this one is still
    // under way.
    auto first = c.audio().loadScannerAudioChoices();
    c.audio().setAudioCounty(u"Niagara"_s);
    awaitTask(c.audio().loadScannerAudioChoices());
    // Both loads are awaited before the checks, so the late answer has had its chance to do harm.
    awaitTask(std::move(first));

    QCOMPARE(c.form().audio.choices.size(), 1);
    QCOMPARE(c.form().audio.choices.first().callId, 2);
    QVERIFY(!c.form().audio.choicesLoading);
    c.dispose();
}

// The form goes while the scanner's refusal is on its way: the refusal is logged, the token it
// carried masked, and nothing of the gone form is read.
void TestSubmitAudio::aRefusalAfterTheFormWentIsOnlyLogged()
{
    w->signInDispatcher(3);
    const LogCapture log;
    ScriptedPrompts prompts;
    // On the heap, so that it can be destroyed in the middle of the load.
    auto c = std::make_unique<SubmitController>(ScreenFixture::user(3), w->env(), &prompts);
    auto refused = ScriptedReply::text("Bad Gateway", 502);
    refused.delayMs = 300;
    w->backend.enqueue("GET", audioPath(), refused);
    c->audio().setAudioCounty(u"Erie"_s);
    auto load = c->audio().loadScannerAudioChoices();
    // Waits until the request has reached the backend. Disposed earlier, the controller might
    // never send it, and there would be no refusal to log.
    QTRY_COMPARE(w->backend.requestsTo(audioPath()).size(), 1);
    c->dispose();
    c.reset();
    // The task outlives the controller. Awaiting it here lets the refusal arrive and run to its
    // end with the form already gone.
    awaitTask(std::move(load));
    const QString logged = log.lines().join(u'\n');
    QVERIFY2(logged.contains(u"[submit audio]"_s), qPrintable(logged));
    QVERIFY2(!logged.contains(u"tok-123"_s), qPrintable(logged));
}

void TestSubmitAudio::summaryTooltipShowsTheTextAsWritten()
{
    auto* page = openPage();
    // A summary that reads as markup: as rich text it would draw a table 3,000 pixels wide.
    const QString summary =
        u"<b>Box alarm</b><table width=3000><tr><td>Engine 7</td></tr></table>"_s;
    J recording = call(1, "Erie Fire", "/audio/1.mp3");
    recording["summary"] = summary.toStdString();
    w->backend.onJson("GET", audioPath(), calls({recording}));
    page->controller()->location().setCountyManual(u"Erie"_s);
    page->audioCard()->chooseButton()->click();
    QTRY_VERIFY(sheet());
    QTRY_VERIFY(labelTexts(sheet()).contains(u"Erie Fire"_s));
    // Looks for the label that shows the markup literally and also has a tooltip. Had the label
    // drawn it as rich text, its text() would be the same, so the tooltip's width is what gets
    // measured below.
    QLabel* clipped = nullptr;
    for (auto* label : sheet()->findChildren<QLabel*>()) {
        if (!label->toolTip().isEmpty() && label->text().startsWith(u"<b>Box"_s)) {
            clipped = label;
        }
    }
    QVERIFY(clipped);
    const WidgetHelpers::ShownToolTip tip = WidgetHelpers::showToolTip(clipped);
    QCOMPARE(tip.text, summary);
    // Well below the table's 3,000 pixels, with room for the plain text to be wrapped in different
    // fonts.
    QVERIFY2(tip.width < 600, qPrintable(QString::number(tip.width)));
}

// Missing parts leave no empty separator behind: a talkgroup and a radio id alone give "TG 12 •
// Radio ID: 9001". The county "erie" is shown as "Erie", and a call with none of the parts gets a
// fixed text.
void TestSubmitAudio::metaLine_data()
{
    QTest::addColumn<J>("call");
    QTest::addColumn<QString>("meta");
    QTest::newRow("alias wins over id")
        << J{{"radio_alias", "E7"}, {"radio_id", "9001"}, {"county_name", "erie"}}
        << u"Erie • Radio ID: E7"_s;
    QTest::newRow("radio id") << J{{"radio_id", "9001"}, {"talkgroup_id", "12"}}
                              << u"TG 12 • Radio ID: 9001"_s;
    QTest::newRow("nothing") << J::object() << u"Recent dispatch audio"_s;
}

void TestSubmitAudio::metaLine()
{
    QFETCH(J, call);
    QTEST(SubmitAudio::meta(ScannerCall::fromJson(call)), "meta");
}

// An empty "openFirst" skips the check of the first address, which the row without suggestions
// needs, as it has no first entry.
void TestSubmitAudio::suggestions_data()
{
    QTest::addColumn<J>("value");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<bool>>("stars");
    QTest::addColumn<QString>("openFirst");

    // The text "72.5" counts as a number, while "high" drops its entry. A null score keeps the
    // entry but puts it last and without a star.
    QTest::newRow("sorted by score, none last, bad score dropped")
        << J{{{"label", "Eighty"}, {"score", 80}, {"audio_url", "https://a/80"}},
             {{"label", "None"}, {"score", nullptr}},
             {{"label", "Text"}, {"score", "high"}},
             {{"label", "Half"}, {"score", "72.5"}},
             "not an object"}
        << QStringList{u"Eighty"_s, u"Half"_s, u"None"_s} << QList<bool>{true, true, false}
        << u"https://a/80"_s;
    // The call without a label is titled from its number. By plain character codes "Scanner clip
    // #17" would come before "beta", as capitals sort first, so the expected order shows that case
    // is ignored.
    QTest::newRow("equal scores by title ignoring case, share address first")
        << J{{{"label", "beta"}, {"score", 50}},
             {{"call_id", "17"},
              {"score", 50},
              {"share_url", "https://s/17"},
              {"audio_url", "https://a/17"}},
             {{"label", "Alpha"}, {"score", 50}}}
        << QStringList{u"Alpha"_s, u"beta"_s, u"Scanner clip #17"_s}
        << QList<bool>{false, false, false} << QString();
    QTest::newRow("not a list") << J{{"label", "x"}} << QStringList{} << QList<bool>{} << QString();
}

void TestSubmitAudio::suggestions()
{
    QFETCH(J, value);
    QFETCH(QList<bool>, stars);
    QFETCH(QString, openFirst);
    const auto parsed = SubmitAudio::parseSuggestions(value);
    QStringList titles;
    QList<bool> starred;
    for (const auto& s : parsed) {
        titles.append(s.displayTitle());
        starred.append(s.starred());
    }
    QTEST(titles, "titles");
    QCOMPARE(starred, stars);
    // first() must not be called on an empty list, and this condition keeps the "not a list" row
    // away from it.
    if (!openFirst.isEmpty()) {
        QCOMPARE(parsed.first().openUrlString(), openFirst);
    }
    if (titles.contains(u"Scanner clip #17"_s)) {
        QCOMPARE(parsed.last().openUrlString(), u"https://s/17"_s);
        // "Open Audio" hands the share address over; a suggestion without one does nothing.
        SubmitAudioPicker::openSuggestion(w->services(), parsed.last());
        // The first entry here is "Alpha", which has no address, so the list of launched links
        // must still hold just the one from the call above.
        SubmitAudioPicker::openSuggestion(w->services(), parsed.first());
        QCOMPARE(w->links->launched, QList<QUrl>{QUrl(u"https://s/17"_s)});
    }
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSubmitAudio)
#include "test_submit_audio.moc"
