// The form's place on the hand-driven scheduler: the city and county typeaheads, the home-state
// hold, and the address preview's pacing.
#include "backend/api.h"
#include "platform/home_state.h"
#include "submit/submit_payload.h"
#include "submit_world.h"
#include "support/await.h"

#include <QTest>

namespace {
// Gives a state that is sure to differ from the home state: PA, or OH where PA itself is home.
QString otherState()
{
    return HomeState::code == u"PA" ? u"OH"_s : u"PA"_s;
}
} // namespace

// Edits the place through c->location() and reads the outcome from c->form(). Time moves when a
// test advances it, so a delay can be checked one millisecond short of its end and again exactly
// at its end, with no real waiting.
class TestSubmitLocationController : public SubmitControllerTest {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void cityTypeahead_data();
    void cityTypeahead();
    void countyTypeahead_data();
    void countyTypeahead();
    void leavingTheHomeStateHoldsCountyAside();
    void addressPreviewIsDebouncedAndMovesNothing();
};

void TestSubmitLocationController::init()
{
    setUpController();
}

void TestSubmitLocationController::cleanup()
{
    tearDownController();
}

void TestSubmitLocationController::cityTypeahead_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("partial completes") << u"mas"_s << u"Mason"_s;
    QTest::newRow("inside a name") << u"ville"_s << u"Maineville"_s;
    QTest::newRow("one letter fetches but keeps") << u"M"_s << u"M"_s;
    // The typed word already equals Mason apart from its case, so no completion replaces the
    // user's spelling.
    QTest::newRow("other case stays as typed") << u"mason"_s << u"mason"_s;
    QTest::newRow("no match") << u"zz"_s << u"zz"_s;
}

void TestSubmitLocationController::cityTypeahead()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    startController(3);
    // MASON repeats Mason in another case, so the suggestions checked below hold two names, not
    // three.
    w->backend.onJson("GET", SubmitWorld::path("city_suggestions.php"),
                      {{"success", true}, {"cities", {"Mason", "Maineville", "MASON"}}});
    c->location().setCity(typed);
    // The request is due 250 ms after the typing. At 249 ms events are run, so that a request sent
    // too early has a chance to show, and the backend must still have seen none.
    time->advance(std::chrono::milliseconds(249));
    QCoreApplication::processEvents();
    QVERIFY(w->backend.requestsTo(SubmitWorld::path("city_suggestions.php")).isEmpty());
    time->advance(std::chrono::milliseconds(1));
    QTRY_COMPARE(c->form().location.citySuggestions, (QStringList{u"Mason"_s, u"Maineville"_s}));
    QCOMPARE(c->form().location.city, expected);
    const auto asked = w->backend.requestsTo(SubmitWorld::path("city_suggestions.php"));
    QCOMPARE(asked.size(), 1);
    // The raw query is compared, so the order of the parameters counts too: "mas" gives
    // limit=80&q=mas&state= and the home state's code.
    QCOMPARE(asked.first().rawQuery,
             (u"limit=80&q="_s + typed + u"&state="_s + HomeState::code).toUtf8());
    QCOMPARE(asked.first().header("X-Auth-Token"), QByteArray("tok-123"));
}

void TestSubmitLocationController::countyTypeahead_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("county");
    QTest::newRow("two letters at a start") << HomeState::code << u"wa"_s << u"Warren"_s;
    QTest::newRow("inside a name") << HomeState::code << u"ke"_s << u"Darke"_s;
    QTest::newRow("one letter") << HomeState::code << u"w"_s << QString();
    QTest::newRow("outside the home state") << otherState() << u"wa"_s << QString();
}

void TestSubmitLocationController::countyTypeahead()
{
    QFETCH(QString, state);
    QFETCH(QString, typed);
    QFETCH(QString, county);
    startController(3);
    c->location().setState(state);
    c->location().setCountyTypeaheadText(typed);
    time->advance(std::chrono::milliseconds(249));
    QVERIFY(c->form().county.name.isEmpty());
    time->advance(std::chrono::milliseconds(1));
    // Compared without a retry: the county has to be matched within the time step itself, with no
    // server reply to wait for.
    QCOMPARE(c->form().county.name, county);
    if (!county.isEmpty()) {
        QCOMPARE(c->form().county.typeaheadValue, county);
    }
}

void TestSubmitLocationController::leavingTheHomeStateHoldsCountyAside()
{
    startController(3);
    c->location().setCountyManual(u"Warren"_s);
    c->setSocial(SubmitRules::SocialSwitch::Ondrel, true);
    // Choosing the same county again, in another case, changes nothing.
    c->location().setCountyManual(u"WARREN"_s);
    QCOMPARE(c->form().county.name, u"Warren"_s);

    // The state is now a single letter, which is not the home state, so the county leaves the form
    // while the controller keeps it aside.
    c->location().setState(HomeState::code.left(1)); // one backspace
    QVERIFY(c->form().county.name.isEmpty());
    SubmitPayload::SendContext ctx;
    ctx.level = 3;
    // The key has to be absent from the record, not present with an empty value.
    QVERIFY(!SubmitPayload::buildRecord(c->form(), ctx).contains("county_name"));

    // Typed in lower case, the state is stored as the home code, and the county held aside comes
    // back without being chosen again.
    c->location().setState(HomeState::code.toLower());
    QCOMPARE(c->form().location.state, HomeState::code);
    QCOMPARE(c->form().county.name, u"Warren"_s);
    QCOMPARE(SubmitPayload::buildRecord(c->form(), ctx)["county_name"].get<std::string>(),
             "Warren");

    // A reset forgets what was held.
    c->location().setState(otherState());
    // The reset brings the home state back, which a moment ago was enough to restore Warren. The
    // county staying empty shows that the held value went too.
    c->resetForm();
    QCOMPARE(c->form().location.state, HomeState::code);
    QVERIFY(c->form().county.name.isEmpty());
}

void TestSubmitLocationController::addressPreviewIsDebouncedAndMovesNothing()
{
    w->signInDispatcher(3);
    // Built by hand, with no time passing between start() and the next check, so that the start-up
    // preview is still pending when it is looked at.
    c = std::make_unique<SubmitController>(ScreenFixture::user(3), w->env(), prompts.get());
    c->start(std::nullopt);
    // The first preview after start-up comes sooner.
    QVERIFY(c->location().mapUpdatePending());
    time->advance(std::chrono::milliseconds(120));
    QVERIFY(!c->location().mapUpdatePending());

    c->location().setStreet(u"1 Elm"_s); // no city yet: nothing scheduled
    QVERIFY(!c->location().mapUpdatePending());
    c->location().setCity(u"Mason"_s);
    // Counted from the first city, the second comes at 400 ms and the check at 800 ms. The last
    // step ends at 1050 ms, which is 650 ms after the second city. A timer not restarted would
    // have run out at 650 ms, before the check.
    time->advance(std::chrono::milliseconds(400));
    c->location().setCity(u"Masonville"_s);
    time->advance(std::chrono::milliseconds(400));
    QVERIFY(c->location().mapUpdatePending()); // restarted by the second keystroke
    time->advance(std::chrono::milliseconds(250));
    QVERIFY(!c->location().mapUpdatePending());
    // Run to its end, the lookup leaves the map at its default position and zoom.
    awaitTask(c->location().geocodeForMapPreview());
    QCOMPARE(c->form().map.lat, SubmitForm::Map::kDefaultLat);
    QCOMPARE(c->form().map.zoom, SubmitForm::Map::kDefaultZoom);
    c->dispose();
}

QTEST_MAIN(TestSubmitLocationController)
#include "test_submit_location_controller.moc"
