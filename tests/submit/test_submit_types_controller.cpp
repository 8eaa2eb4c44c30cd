// The incident types and the quick buttons against the fake backend: the stored set against the
// defaults and the server's copy, an edit the server has not taken, where a save went, and the
// types' load failures.
#include "backend/api.h"
#include "submit_world.h"
#include "support/await.h"

#include <QTest>

// Drives a SubmitController against scripted endpoints and compares the form, the stored
// preferences, the toasts and the recorded requests. Stored buttons and the replies that a start
// depends on are put in place before the controller starts, because starting it sets off the
// loads; the tests then poll until the answers are handled. The unsynced flag decides between two
// sets of buttons: while it is set the local set is kept and uploaded, and when it is clear the
// server's copy replaces the local one.
class TestSubmitTypesController : public SubmitControllerTest {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void storedButtonsBeatDefaultsAndServerWinsWhenSynced();
    void unsyncedLocalEditWinsAndIsSentAgain();
    void editSavedDuringTheServerFetchWins();
    void savingButtonsReportsWhereTheyWent_data();
    void savingButtonsReportsWhereTheyWent();
    void typeLoadFailuresAreToastedAndEnd_data();
    void typeLoadFailuresAreToastedAndEnd();
};

// Qt Test calls this before each test function and again before each data row, so rows do not
// share a controller.
void TestSubmitTypesController::init()
{
    setUpController();
}

void TestSubmitTypesController::cleanup()
{
    tearDownController();
}

void TestSubmitTypesController::storedButtonsBeatDefaultsAndServerWinsWhenSynced()
{
    // A stored set whose first button is the user's own.
    QuickDispatchButtonConfig mine{1, u"Mine"_s, 2, u"bolt"_s, true};
    // Written before the start, with the unsynced flag left clear: the set is stored but not
    // waiting for upload.
    SubmitPrefs::quickButtons(40).write(QuickButtons::encodeLocal({mine}), *w->world.prefs);
    w->backend.on("GET", SubmitWorld::path("quick_dispatch_get.php"), ScriptedReply::text("", 404));
    startController(3);
    QTRY_VERIFY(c->form().types.quickButtonsLoaded);
    QTRY_COMPARE(w->backend.requestsTo(SubmitWorld::path("quick_dispatch_get.php")).size(), 1);
    QCOMPARE(c->form().types.quickButtons.first().label, u"Mine"_s);
    // One button was stored, yet eight are shown: the stored one stays first and the rest of the
    // set is filled in.
    QCOMPARE(c->form().types.quickButtons.size(), 8);

    // Next screen: the server has a copy and nothing is pending locally, so the server wins.
    c.reset();
    // Takes the place of the 404 scripted above, so that the second start finds a server copy.
    w->backend.onJson("GET", SubmitWorld::path("quick_dispatch_get.php"),
                      {{"buttons", {{{"label", "Server"}, {"incident_type_id", 1}}}}});
    c = std::make_unique<SubmitController>(ScreenFixture::user(3, 40), w->env(), prompts.get());
    c->start(std::nullopt);
    // Polled with value(0), which gives a default button while the list is still empty, where
    // first() would be out of range.
    QTRY_COMPARE(c->form().types.quickButtons.value(0).label, u"Server"_s);
    // The server's set is also written over the stored one, so "Mine" is gone from the store too.
    QCOMPARE(QuickButtons::decodeLocal(SubmitPrefs::quickButtons(40).read(*w->world.prefs))
                 .first()
                 .label,
             u"Server"_s);
}

void TestSubmitTypesController::unsyncedLocalEditWinsAndIsSentAgain()
{
    QuickDispatchButtonConfig mine{1, u"Edited"_s, 2, u"bolt"_s, true};
    SubmitPrefs::quickButtons(40).write(QuickButtons::encodeLocal({mine}), *w->world.prefs);
    // This flag is the only difference in the store from a set that is already synced; it makes
    // the start upload instead of fetch.
    SubmitPrefs::quickButtonsUnsynced(40).write(true, *w->world.prefs);
    // Scripted although it must not be asked: a fetch made by mistake would bring in "Stale".
    w->backend.onJson("GET", SubmitWorld::path("quick_dispatch_get.php"),
                      {{"buttons", {{{"label", "Stale"}, {"incident_type_id", 1}}}}});
    w->backend.onJson("POST", SubmitWorld::path("quick_dispatch_set.php"), {{"success", true}});
    startController(3);
    QTRY_COMPARE(w->backend.requestsTo(SubmitWorld::path("quick_dispatch_set.php")).size(), 1);
    // Polled, since the backend records the request before the controller has handled the answer
    // that clears the flag.
    QTRY_VERIFY(!SubmitPrefs::quickButtonsUnsynced(40).isSet(*w->world.prefs));
    QCOMPARE(c->form().types.quickButtons.first().label, u"Edited"_s);
    const auto sent = w->backend.requestsTo(SubmitWorld::path("quick_dispatch_set.php")).first();
    QCOMPARE(sent.json()["buttons"][0]["label"].get<std::string>(), "Edited");
    QVERIFY(w->backend.requestsTo(SubmitWorld::path("quick_dispatch_get.php")).isEmpty());
}

// The one-time server fetch is out when the user saves an edit whose upload fails: the edit
// stays on the screen and in the store, still marked for upload, whatever the fetch brings.
void TestSubmitTypesController::editSavedDuringTheServerFetchWins()
{
    auto server =
        ScriptedReply::json({{"buttons", {{{"label", "Server"}, {"incident_type_id", 1}}}}});
    // Both delays count from about the same moment: the fetch answers after 1000 ms and the upload
    // after 2500 ms, so the fetch has been answered for about 1.5 seconds when the save returns.
    server.delayMs = 1000;
    w->backend.on("GET", SubmitWorld::path("quick_dispatch_get.php"), server);
    auto refused = ScriptedReply::json({{"success", false}}, 500);
    refused.delayMs = 2500; // answers after the fetch
    w->backend.on("POST", SubmitWorld::path("quick_dispatch_set.php"), refused);
    startController(3);
    // The fetch must already be out before the save begins, or the two would not overlap.
    QTRY_COMPARE(w->backend.requestsTo(SubmitWorld::path("quick_dispatch_get.php")).size(), 1);

    auto buttons = c->types().editableQuickButtons();
    buttons[0].label = u"Mine"_s;
    awaitTask(c->types().saveQuickButtons(buttons));

    QCOMPARE(prompts->toasts, QStringList{u"Quick buttons saved locally."_s});
    QCOMPARE(c->form().types.quickButtons.first().label, u"Mine"_s);
    QCOMPARE(QuickButtons::decodeLocal(SubmitPrefs::quickButtons(40).read(*w->world.prefs))
                 .first()
                 .label,
             u"Mine"_s);
    QVERIFY(SubmitPrefs::quickButtonsUnsynced(40).read(*w->world.prefs));
}

void TestSubmitTypesController::savingButtonsReportsWhereTheyWent_data()
{
    QTest::addColumn<bool>("token");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("unsynced");
    QTest::newRow("uploaded") << true << 200 << u"Quick buttons updated."_s << false;
    QTest::newRow("upload fails") << true << 500 << u"Quick buttons saved locally."_s << true;
    // The endpoint would accept the upload here, so the local toast and the flag can come only
    // from the missing token.
    QTest::newRow("no token") << false << 200 << u"Quick buttons saved locally."_s << true;
}

void TestSubmitTypesController::savingButtonsReportsWhereTheyWent()
{
    QFETCH(bool, token);
    QFETCH(int, status);
    QFETCH(QString, toast);
    QFETCH(bool, unsynced);
    startController(3);
    // The load has to finish first, so that the edit is made to a settled set and the token is
    // dropped only after the start.
    QTRY_VERIFY(c->form().types.quickButtonsLoaded);
    if (!token) {
        AppSession::I().setToken(std::nullopt);
    }
    w->backend.onJson("POST", SubmitWorld::path("quick_dispatch_set.php"),
                      {{"success", status == 200}}, status);
    auto buttons = c->types().editableQuickButtons();
    // The blanks check trimming: "  Rollover!  " must reach both the form and the store as
    // "Rollover!".
    buttons[2].label = u"  Rollover!  "_s;
    awaitTask(c->types().saveQuickButtons(buttons));
    // Compares the whole list, so a second toast fails the row as well.
    QCOMPARE(prompts->toasts, QStringList{toast});
    QCOMPARE(c->form().types.quickButtons.at(2).label, u"Rollover!"_s);
    QCOMPARE(
        QuickButtons::decodeLocal(SubmitPrefs::quickButtons(40).read(*w->world.prefs)).at(2).label,
        u"Rollover!"_s);
    QCOMPARE(SubmitPrefs::quickButtonsUnsynced(40).read(*w->world.prefs), unsynced);
}

void TestSubmitTypesController::typeLoadFailuresAreToastedAndEnd_data()
{
    QTest::addColumn<bool>("hang");
    QTest::addColumn<QString>("toastStart");
    QTest::newRow("bad status")
        << false
        << u"Incident types failed: The server answered 500 (Internal Server Error): oops"_s;
    // Only the start of the toast is fixed for this row; the wording after it is left open.
    QTest::newRow("hung request ends") << true << u"Incident types failed: "_s;
}

void TestSubmitTypesController::typeLoadFailuresAreToastedAndEnd()
{
    QFETCH(bool, hang);
    QFETCH(QString, toastStart);
    w->signIn(ScreenFixture::user(3), u"tok-123"_s);
    ScriptedReply reply = ScriptedReply::text("oops", 500);
    reply.hang = hang;
    w->backend.on("GET", SubmitWorld::path("incident_types.php"), reply);
    // Built by hand because the deadlines have to be set between making the controller and
    // starting it.
    c = std::make_unique<SubmitController>(ScreenFixture::user(3), w->env(), prompts.get());
    SubmitController::Deadlines d;
    // Short enough for the hung row to end well within the five seconds QTRY_VERIFY waits by
    // default.
    d.types = std::chrono::milliseconds(300);
    c->setDeadlines(d);
    c->start(std::nullopt);
    // Loading must be on as soon as start returns; without this check the next line could pass
    // before a load had begun.
    QVERIFY(c->form().types.loading);
    QTRY_VERIFY(!c->form().types.loading);
    QCOMPARE(prompts->toasts.size(), 1);
    QVERIFY2(prompts->toasts.first().startsWith(toastStart), qPrintable(prompts->toasts.first()));
    QVERIFY(c->form().types.types.isEmpty());
}

// The class is declared in this source file, so its generated moc code has to be included below
// it.
QTEST_MAIN(TestSubmitTypesController)
#include "test_submit_types_controller.moc"
