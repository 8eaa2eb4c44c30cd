// The submit screen's map card: the default point shown, a tap setting the point that a save
// then sends, and one GPS fix through the fake geolocation plug-in with each of its refusals.
#include "platform/home_state.h"
#include "submit/submit.h"
#include "submit/submit_location.h"
#include "submit/submit_map_card.h"
#include "submit_world.h"
#include "support/await.h"
#include "support/key_helpers.h"
#include "ui/snack_bar.h"
#include "ui/tile_layer.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

// Drives the map card in a real window, with a fake backend and a fake geolocator behind it. A
// tap, an arrow key or a GPS fix sets the point, the tests read it back from the map's marker, and
// Save Draft posts it as lat and lon. init() puts the geolocator into the world before openPage()
// builds a page from that world's services. A test sets the fake's answers before it presses the
// GPS button. The permission type is registered here so that it can be a column of the GPS table.
Q_DECLARE_METATYPE(LocationPermission)

class TestSubmitMap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void newScreenShowsTheDefaultPoint();
    void tapSetsThePointThatASaveSends();
    void gpsOutcomes_data();
    void gpsOutcomes();
    void arrowKeysMoveThePointASaveSends();
    void locateSaysWhyNothingMoved_data();
    void locateSaysWhyNothingMoved();
    void slowPositionSourceIsNeverSilent();

private:
    std::unique_ptr<SubmitWorld> w;
    // Shared with the world, so that a test can change the answers and count the requests while
    // the page uses the same object.
    std::shared_ptr<FakeGeolocator> geo;

    // Signs in before the page is built for the same level, then lets the window settle so that
    // sizes and positions on the map can be used. The page is held by a QPointer, so null comes
    // back if it was deleted meanwhile.
    SubmitPage* openPage(int level = 3)
    {
        w->signInDispatcher(level);
        const QPointer page = new SubmitPage(w->services(), ScreenFixture::user(level));
        (void)w->nav->push(page);
        WidgetHelpers::settle();
        return page;
    }
    // Collects the text of the labels under root, not of toasts alone, so callers look for a whole
    // toast text in the list.
    static QStringList toastsOf(QWidget* root) { return WidgetHelpers::labelTexts(root); }
};

void TestSubmitMap::init()
{
    w = std::make_unique<SubmitWorld>();
    // Tiles are fetched from the fake backend, whose origin is known once the world exists, hence
    // after the line above.
    TileLayer::setDefaultBaseUrl(QUrl(w->backend.origin() + u"/tiles"_s));
    geo = std::make_shared<FakeGeolocator>();
    w->world.location = geo;
}

void TestSubmitMap::cleanup()
{
    geo.reset();
    w.reset();
    // The default address is static and outlives the world, so it is put back for whatever runs
    // next.
    TileLayer::setDefaultBaseUrl(QUrl());
}

void TestSubmitMap::newScreenShowsTheDefaultPoint()
{
    auto* page = openPage();
    auto* map = page->mapCard()->map();
    QCOMPARE(map->height(), SubmitMapCard::kMapHeight);
    QCOMPARE(map->zoom(), 12.0);
    QCOMPARE(map->centre(), (TileMath::LatLng{42.8864, -78.8784}));
    QCOMPARE(map->markers().size(), 1);
    QCOMPARE(map->markers().first().position, (TileMath::LatLng{42.8864, -78.8784}));
    // The card's tiles name the card's own identifier.
    QVERIFY(map->layer()->userAgent().contains(SubmitMapCard::userAgentId().toUtf8()));
    QVERIFY(page->mapCard()->gpsButton()->isEnabled());
    QVERIFY(page->mapCard()->locateButton()->isEnabled());
}

void TestSubmitMap::tapSetsThePointThatASaveSends()
{
    auto* page = openPage();
    w->backend.onJson("POST", SubmitWorld::path("incident_draft_save.php"), {{"success", true}});
    auto* map = page->mapCard()->map();
    // A point off the centre, so that the tap really moves the marker. Its position is worked out
    // before the click, because the click changes the zoom from 12 to 14 and the same pixel then
    // stands for another place.
    const QPoint at(map->width() / 4, map->height() / 3);
    const auto expected = map->fromView(at);

    WidgetHelpers::click(map, at);

    const auto& m = page->controller()->form().map;
    QCOMPARE(m.lat, expected.lat);
    QCOMPARE(m.lon, expected.lng);
    QCOMPARE(map->zoom(), 14.0);
    QCOMPARE(map->markers().first().position, expected);
    // A drag pans the view and leaves the point.
    QTest::mousePress(map, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(map, QPoint(80, 60));
    QTest::mouseRelease(map, Qt::LeftButton, {}, QPoint(80, 60));
    QCOMPARE(map->markers().first().position, expected);
    QVERIFY(!(map->centre() == expected));

    WidgetHelpers::button(page, u"Save Draft"_s)->click();
    QTRY_COMPARE(w->backend.requestsTo(SubmitWorld::path("incident_draft_save.php")).size(), 1);
    const auto body =
        w->backend.requestsTo(SubmitWorld::path("incident_draft_save.php")).first().json();
    QCOMPARE(body["lat"].get<double>(), expected.lat);
    QCOMPARE(body["lon"].get<double>(), expected.lng);
}

void TestSubmitMap::gpsOutcomes_data()
{
    QTest::addColumn<bool>("services");
    QTest::addColumn<LocationPermission>("permission");
    QTest::addColumn<LocationPermission>("afterRequest");
    QTest::addColumn<bool>("fix");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("toast"); // empty: the point moves

    const auto P = [](LocationPermission p) { return p; };
    // Permission and fix would both allow the point to move here, so the refusal can come from the
    // services check alone, and no permission is asked for.
    QTest::newRow("services off") << false << P(LocationPermission::whileInUse)
                                  << P(LocationPermission::whileInUse) << true << 0
                                  << u"Location services are disabled."_s;
    QTest::newRow("denied, granted when asked")
        << true << P(LocationPermission::denied) << P(LocationPermission::whileInUse) << true << 1
        << QString();
    QTest::newRow("denied, denied again")
        << true << P(LocationPermission::denied) << P(LocationPermission::denied) << true << 1
        << u"Location permission denied."_s;
    // Asking would be granted in this row. A request made by mistake would therefore show twice:
    // the point would move and the count would be 1, not 0.
    QTest::newRow("denied for good is not asked again")
        << true << P(LocationPermission::deniedForever) << P(LocationPermission::whileInUse) << true
        << 0 << u"Location permission denied."_s;
    // An undeterminable permission is not taken as a refusal. The answer to a request is set to
    // denied, so a page that asked would fail this row.
    QTest::newRow("undeterminable goes on")
        << true << P(LocationPermission::unableToDetermine) << P(LocationPermission::denied) << true
        << 0 << QString();
    QTest::newRow("no fix") << true << P(LocationPermission::always)
                            << P(LocationPermission::always) << false << 0
                            << u"GPS failed: No position available."_s;
}

void TestSubmitMap::gpsOutcomes()
{
    QFETCH(bool, services);
    QFETCH(LocationPermission, permission);
    QFETCH(LocationPermission, afterRequest);
    QFETCH(bool, fix);
    QFETCH(int, requests);
    QFETCH(QString, toast);
    geo->servicesEnabled = services;
    geo->permission = permission;
    geo->permissionAfterRequest = afterRequest;
    geo->position =
        fix ? std::optional<GeoPosition>(GeoPosition{43.1, -77.6, 5, {}}) : std::nullopt;
    const QPointer page = openPage();

    page->mapCard()->gpsButton()->click();

    // An empty toast stands for success: the fix becomes both the marker and the centre, at zoom
    // 15. The other rows expect their text and the marker still at the default point.
    if (toast.isEmpty()) {
        QTRY_COMPARE(page->mapCard()->map()->markers().first().position,
                     (TileMath::LatLng{43.1, -77.6}));
        QCOMPARE(page->mapCard()->map()->zoom(), 15.0);
        QCOMPARE(page->mapCard()->map()->centre(), (TileMath::LatLng{43.1, -77.6}));
    } else {
        QTRY_VERIFY(toastsOf(w->window.get()).contains(toast));
        QCOMPARE(page->mapCard()->map()->markers().first().position,
                 (TileMath::LatLng{42.8864, -78.8784}));
        // Why the point did not move stays until the dispatcher has read it.
        QVERIFY(SnackBar::current(w->window.get()));
        QVERIFY(SnackBar::current(w->window.get())->staysUntilDismissed());
    }
    // The button gets its usual text back when the search is over, so the counts below are read
    // once they are final.
    QTRY_COMPARE(page->mapCard()->gpsButton()->text(), u"Use GPS"_s);
    QCOMPARE(geo->permissionRequests, requests);
    // The position source is reached after the services and permission checks. It is asked once
    // when the point moves or when the fix itself fails ("GPS failed"), and not at all when a
    // check stops the search.
    QCOMPARE(geo->positionRequests, toast.isEmpty() || toast.startsWith(u"GPS") ? 1 : 0);
}

// The map is a stop of the keyboard: the arrows move the pin a step each way, a screen reader is
// told where it stands, and the point so set is the one a save sends.
void TestSubmitMap::arrowKeysMoveThePointASaveSends()
{
    auto* page = openPage();
    // Key presses go to the focused widget of the active window, so the window is made active
    // before the first key.
    QVERIFY(KeyHelpers::activate(w->window.get()));
    w->backend.onJson("POST", SubmitWorld::path("incident_draft_save.php"), {{"success", true}});
    auto* map = page->mapCard()->map();
    QVERIFY(KeyHelpers::tabInto(map));
    // The interface is fetched once and read again after the keys, so its description has to
    // follow the marker and not be a text fixed at the start.
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(map);
    QVERIFY(read);
    QCOMPARE(read->text(QAccessible::Name), u"Incident point map"_s);
    QCOMPARE(read->text(QAccessible::Description),
             u"Point at 42.88640, -78.87840. Arrow keys move it."_s);

    const auto start = map->markers().first().position;
    KeyHelpers::press(Qt::Key_Right);
    const auto right = map->markers().first().position;
    QVERIFY(right.lng > start.lng);
    // Right changes the longitude and Down the latitude. The other coordinate may differ by less
    // than 1e-9, which leaves room for rounding when positions are turned into pixels and back.
    QVERIFY(qAbs(right.lat - start.lat) < 1e-9);
    KeyHelpers::press(Qt::Key_Down);
    KeyHelpers::press(Qt::Key_Down);
    const auto end = map->markers().first().position;
    QVERIFY(end.lat < right.lat);
    QVERIFY(qAbs(end.lng - right.lng) < 1e-9);
    // The pin stays in view, and the keys stay on the map.
    QVERIFY(map->rect().contains(map->toView(end).toPoint()));
    QCOMPARE(QApplication::focusWidget(), map);
    // The description gives the point to five decimals, so the expected text is formatted from the
    // marker in the same way.
    QCOMPARE(read->text(QAccessible::Description),
             u"Point at %1, %2. Arrow keys move it."_s.arg(QString::number(end.lat, 'f', 5),
                                                           QString::number(end.lng, 'f', 5)));

    WidgetHelpers::button(page, u"Save Draft"_s)->click();
    QTRY_COMPARE(w->backend.requestsTo(SubmitWorld::path("incident_draft_save.php")).size(), 1);
    const auto body =
        w->backend.requestsTo(SubmitWorld::path("incident_draft_save.php")).first().json();
    QCOMPARE(body["lat"].get<double>(), end.lat);
    QCOMPARE(body["lon"].get<double>(), end.lng);
}

void TestSubmitMap::locateSaysWhyNothingMoved_data()
{
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("toast");
    QTest::newRow("no city") << QString()
                             << u"Enter a city to locate, or set the point on the map."_s;
    QTest::newRow("a city") << u"Buffalo"_s
                            << u"No position found for this address: there is no address "
                               u"lookup. Set the point on the map."_s;
}

// Locate has no address lookup to ask: a press says so instead of doing nothing.
void TestSubmitMap::locateSaysWhyNothingMoved()
{
    QFETCH(QString, city);
    QFETCH(QString, toast);
    const QPointer page = openPage();
    // The city is typed into the real field, so it reaches the form as a user's typing does. The
    // row without a city leaves the field untouched.
    if (!city.isEmpty()) {
        QTest::keyClicks(page->locationCard()->cityEdit(), city);
    }
    page->mapCard()->locateButton()->click();
    QTRY_VERIFY(toastsOf(w->window.get()).contains(toast));
    QVERIFY(page);
    QCOMPARE(page->mapCard()->map()->markers().first().position,
             (TileMath::LatLng{42.8864, -78.8784}));
}

// A position source that takes its time (one that finds nothing gives up only after its own
// time limit): the press is answered at once, the button says it is searching until the outcome
// comes, another press meanwhile starts no second search, and the failure says why, once, until
// dismissed.
void TestSubmitMap::slowPositionSourceIsNeverSilent()
{
    // The fake keeps the request open until answerHeld() is called. With no position set, the
    // answer it then gives is a failure.
    geo->holdPosition = true;
    geo->position = std::nullopt;
    const QPointer page = openPage();
    const QPointer<QPushButton> gps = page->mapCard()->gpsButton();
    gps->click();
    QTRY_COMPARE(gps->text(), u"Finding your position…"_s);
    QVERIFY(gps);
    // A second press during the search. The count of 1 is checked now and again after the answer,
    // so a search put off until later would be noticed as well.
    QTest::mouseClick(gps, Qt::LeftButton);
    QTRY_COMPARE(geo->positionRequests, 1);
    QCOMPARE(gps->text(), u"Finding your position…"_s);
    geo->answerHeld();
    QTRY_VERIFY(toastsOf(w->window.get()).contains(u"GPS failed: No position available."_s));
    // The labels are counted, not just searched, because a second toast with the same text would
    // give 2.
    QCOMPARE(toastsOf(w->window.get()).count(u"GPS failed: No position available."_s), 1);
    QVERIFY(SnackBar::current(w->window.get())->staysUntilDismissed());
    QCOMPARE(gps->text(), u"Use GPS"_s);
    QCOMPARE(geo->positionRequests, 1);
    QVERIFY(page);
    QCOMPARE(page->mapCard()->map()->markers().first().position,
             (TileMath::LatLng{42.8864, -78.8784}));
}

QTEST_MAIN(TestSubmitMap)
#include "test_submit_map.moc"
