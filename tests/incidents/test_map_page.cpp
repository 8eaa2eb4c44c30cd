// The Map tab: markers for the incidents with coordinates, their colours, the camera fit after
// a load, the list and the picked incident's card, and what a failed load shows.
#include "incident_world.h"
#include "incidents/incident_widgets.h"
#include "incidents/map_page.h"
#include "support/key_helpers.h"
#include "support/widget_helpers.h"
#include "ui/busy_indicator.h"
#include "ui/panel.h"
#include "ui/screen_task.h"
#include "ui/tile_layer.h"
#include "ui/tile_map_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace IncidentTest;
using WidgetHelpers::button;

using WidgetHelpers::pixelsOf;

namespace {
const QColor kFire(0xFF, 0x98, 0x00);
const QColor kEms(0x00, 0xE6, 0x76);
const QColor kPolice(0x40, 0xC4, 0xFF);
const QColor kOther(0xE0, 0x40, 0xFB);

const char* const kTypes[] = {"Structure Fire", "EMS Call", "Police Assist", "Tree Down"};
const QColor kTypeColors[] = {kFire, kEms, kPolice, kOther};

// Ten incidents in a row from west to east, one hour apart (id 10 newest), each 0.012° of
// longitude from the next; then rows the map must leave out.
json mapReply()
{
    json list = json::array();
    for (int i = 1; i <= 10; ++i) {
        list.push_back({{"id", i},
                        {"type", kTypes[i % 4]},
                        {"county", "County " + std::to_string(i)},
                        {"text", "Narrative " + std::to_string(i)},
                        {"nic", "N-" + std::to_string(i)},
                        {"time", "2026-03-14 " + std::to_string(10 + i) + ":00:00"},
                        {"street", "1 Main St"},
                        {"city", "Avon"},
                        {"lat", "42.9"},
                        {"lon", std::to_string(-78.75 + (i - 5.5) * 0.012)}});
    }
    list.push_back({{"id", 11},
                    {"type", "Fire"},
                    {"county", "Polar"},
                    {"lat", 91},
                    {"lon", 0},
                    {"time", "2026-03-14 23:00:00"}});
    list.push_back({{"id", 12},
                    {"type", "Fire"},
                    {"county", "Garbled"},
                    {"lat", "42.9"},
                    {"lon", "west"},
                    {"time", "2026-03-14 23:30:00"}});
    list.push_back(
        {{"id", 0}, {"type", "Fire"}, {"county", "No id"}, {"lat", "42.9"}, {"lon", "-78.7"}});
    return list;
}
} // namespace

class TestMapPage : public QObject {
    Q_OBJECT

    static inline const QString feedPath = u"/v2/incidents_last24_filtered.php"_s;
    std::unique_ptr<IncidentWorld> w;
    QTemporaryDir tileCache;
    MapPage* page = nullptr;

    void open()
    {
        page = new MapPage(w->services());
        w->nav->push(page);
    }
    int feedRequests() const { return int(w->backend.requestsTo(feedPath).size()); }
    Panel* shownPanel(const QString& name) const
    {
        for (Panel* panel : page->findChildren<Panel*>(name)) {
            if (panel->isVisibleTo(page->window())) {
                return panel;
            }
        }
        return nullptr;
    }
    Panel* recentCard() const { return shownPanel(u"mapRecent"_s); }
    Panel* selectedCard() const { return shownPanel(u"mapSelected"_s); }
    bool emptyOverlayShown() const
    {
        return hasLabel(page->mapView()->parentWidget(), u"No mappable recent incidents"_s);
    }
    // Row county labels of the recent list, top to bottom.
    QStringList recentCounties() const
    {
        QStringList out;
        if (!recentCard()) {
            return out;
        }
        for (const QString& text : WidgetHelpers::labelTextsInReadingOrder(recentCard())) {
            if (text.startsWith(u"County "_s)) {
                out << text;
            }
        }
        return out;
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<IncidentWorld>();
        TileLayer::configureDiskCache(tileCache.filePath(u"tiles"_s));
        // Tiles come from the fake backend, which has none: the map shows its plain ground.
        TileLayer::setDefaultBaseUrl(QUrl(w->backend.origin() + u"/tiles"_s));
        IncidentWorld::signIn(2);
    }
    void cleanup()
    {
        page = nullptr;
        w.reset();
        TileLayer::setDefaultBaseUrl(QUrl());
    }

    // Opened from More, the map lies over the tab shell: it has the app bar's back control,
    // and the back keys and the mouse's back button leave it, also over the map itself.
    void pushedMapHasAWayBack_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("back control") << u"control"_s;
        QTest::newRow("Escape") << u"escape"_s;
        QTest::newRow("Alt+Left") << u"alt-left"_s;
        QTest::newRow("Backspace") << u"backspace"_s;
        QTest::newRow("mouse back button") << u"mouse"_s;
    }
    void pushedMapHasAWayBack()
    {
        QFETCH(QString, way);
        w->backend.onJson("GET", feedPath, mapReply());
        w->nav->push(new Screen);
        open();
        QTRY_COMPARE(feedRequests(), 1);
        QTRY_VERIFY(!page->isLoading());
        QPointer<MapPage> watch(page);
        QAbstractButton* back = page->backButton();
        QVERIFY(back->isVisibleTo(w->window.get()));
        QVERIFY(w->window->rect().contains(
            QRect(back->mapTo(w->window.get(), QPoint()), back->size())));
        TileMapView* map = page->mapView();
        map->setFocus();
        if (way == u"control"_s) {
            WidgetHelpers::click(back);
        } else if (way == u"escape"_s) {
            QTest::keyClick(map, Qt::Key_Escape);
        } else if (way == u"alt-left"_s) {
            QTest::keyClick(map, Qt::Key_Left, Qt::AltModifier);
        } else if (way == u"backspace"_s) {
            QTest::keyClick(map, Qt::Key_Backspace);
        } else {
            QTest::mouseClick(map, Qt::BackButton, Qt::NoModifier, map->rect().center());
        }
        QTRY_COMPARE(w->nav->depth(), 1);
        QTRY_VERIFY(watch.isNull());
        page = nullptr;
    }

    void colourByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QColor>("color");
        QTest::newRow("fire") << u"Structure Fire"_s << kFire;
        QTest::newRow("smoke, lower case") << u"smoke investigation"_s << kFire;
        QTest::newRow("alarm") << u"Fire ALARM activation"_s << kFire;
        QTest::newRow("a word holding fire") << u"Firearm discharge"_s << kFire;
        QTest::newRow("fire before ems") << u"EMS at fire scene"_s << kFire;
        QTest::newRow("ems") << u"EMS Call"_s << kEms;
        QTest::newRow("medic") << u"Paramedic intercept"_s << kEms;
        QTest::newRow("mva before police") << u"POLICE MVA"_s << kEms;
        QTest::newRow("police") << u"Police Assist"_s << kPolice;
        QTest::newRow("a word holding law") << u"Lawn mower theft"_s << kPolice;
        QTest::newRow("domestic") << u"Domestic dispute"_s << kPolice;
        QTest::newRow("shooting") << u"Shooting"_s << kPolice;
        QTest::newRow("other") << u"Tree Down"_s << kOther;
        QTest::newRow("no type") << QString() << kOther;
    }
    void colourByType()
    {
        QFETCH(QString, type);
        QFETCH(QColor, color);
        QCOMPARE(MapPage::colorFor(type), color);
    }

    // Every incident with a usable coordinate gets a pin in its colour where it lies; the
    // camera frames them after the load; the list holds the 8 newest.
    void drawsMarkersForIncidents()
    {
        w->backend.onJson("GET", feedPath, mapReply());
        open();
        const QPointer<TileMapView> map = page->mapView();
        QCOMPARE(map->zoom(), 8.8);
        QTRY_COMPARE(map->markers().size(), 10);
        QTRY_COMPARE(map->zoom(), 12.5);
        QVERIFY(std::abs(map->centre().lat - 42.9) < 1e-9);
        QVERIFY(std::abs(map->centre().lng - -78.75) < 1e-9);

        // The request as the Map tab sends it.
        const RecordedRequest sent = w->backend.requestsTo(feedPath).first();
        QVERIFY(sent.rawQuery.startsWith("limit=200"));
        QCOMPARE(sent.header("X-Auth-Token"), IncidentWorld::token.toUtf8());

        const QImage shot = map->grab().toImage();
        for (int i = 1; i <= 10; ++i) {
            const QPointF at = map->toView({42.9, -78.75 + (i - 5.5) * 0.012});
            const QRect box(qRound(at.x()) - 21, qRound(at.y()) - 21, 42, 42);
            QVERIFY2(pixelsOf(shot, kTypeColors[i % 4], box) > 40, qPrintable(QString::number(i)));
        }
        QCOMPARE(recentCounties(),
                 (QStringList{u"County 10"_s, u"County 9"_s, u"County 8"_s, u"County 7"_s,
                              u"County 6"_s, u"County 5"_s, u"County 4"_s, u"County 3"_s}));
        const QStringList shown = WidgetHelpers::labelTexts(page);
        QVERIFY(!shown.contains(u"Polar"_s));
        QVERIFY(!shown.contains(u"Garbled"_s));
        QVERIFY(!emptyOverlayShown());
        QVERIFY(button(page, u"Refresh"_s)->isEnabled());
    }

    // A tapped pin replaces the list by its incident's card; "Clear" brings the list back, and
    // so does a refresh after another pick.
    void tapShowsCardAndRefreshClearsIt()
    {
        w->backend.onJson("GET", feedPath, mapReply());
        open();
        const QPointer<TileMapView> map = page->mapView();
        QTRY_COMPARE(map->zoom(), 12.5);
        QVERIFY(map);
        const QPointF third = map->toView({42.9, -78.75 + (3 - 5.5) * 0.012});
        QTest::mouseClick(map, Qt::LeftButton, {}, third.toPoint());
        QTRY_VERIFY(selectedCard());
        QVERIFY(!recentCard());
        const QStringList card = WidgetHelpers::labelTextsInReadingOrder(selectedCard());
        QCOMPARE(card.first(), u"County 3"_s);
        QVERIFY(card.contains(u"Tree Down"_s));
        QVERIFY(card.contains(u"Narrative 3"_s));
        QVERIFY(card.contains(u"NIC N-3 • 2026-03-14 13:00:00"_s));

        WidgetHelpers::click(button(selectedCard(), u"Clear"_s));
        QTRY_VERIFY(recentCard());
        QVERIFY(!selectedCard());

        QTest::mouseClick(map, Qt::LeftButton, {}, third.toPoint());
        QTRY_VERIFY(selectedCard());
        WidgetHelpers::click(button(page, u"Refresh"_s));
        QTRY_COMPARE(feedRequests(), 2);
        QTRY_VERIFY(recentCard());
        QVERIFY(!selectedCard());
    }

    // An incident's card is reached without a mouse, from the list below the map and from the
    // map itself, and the keyboard stays in the card when the card changes.
    void keyboardReachesIncidentCards()
    {
        QVERIFY(KeyHelpers::activate(w->window.get()));
        w->backend.onJson("GET", feedPath, mapReply());
        open();
        QTRY_VERIFY(recentCard() && recentCounties().size() >= 3);
        const QStringList counties = recentCounties();
        const auto rows = recentCard()->findChildren<ClickableFrame*>();
        const auto shownCounty = [this] {
            return selectedCard() ? WidgetHelpers::labelTextsInReadingOrder(selectedCard()).value(0)
                                  : QString();
        };
        // The list: Tab onto the first row, Down to the second, Return shows its card.
        QVERIFY(KeyHelpers::tabInto(rows.value(0)));
        KeyHelpers::press(Qt::Key_Down);
        KeyHelpers::press(Qt::Key_Return);
        QTRY_COMPARE(shownCounty(), counties[1]);
        QCOMPARE(QApplication::focusWidget(), button(selectedCard(), u"Clear"_s));
        KeyHelpers::press(Qt::Key_Space);
        QTRY_VERIFY(recentCard());
        QVERIFY(recentCard()->isAncestorOf(QApplication::focusWidget()));
        // The map: a Tab stop on which Down goes to the next incident and Up back.
        QVERIFY(KeyHelpers::tabInto(page->mapView()));
        KeyHelpers::press(Qt::Key_Down);
        QTRY_COMPARE(shownCounty(), counties[0]);
        KeyHelpers::press(Qt::Key_Down);
        QTRY_COMPARE(shownCounty(), counties[1]);
        KeyHelpers::press(Qt::Key_Up);
        QTRY_COMPARE(shownCounty(), counties[0]);
        QCOMPARE(QApplication::focusWidget(), page->mapView());
    }

    // In a small window the list below the map runs past the pane's bottom edge: each row the
    // arrows reach is scrolled into view.
    void rowReachedByTheKeysIsShown()
    {
        QVERIFY(KeyHelpers::activate(w->window.get()));
        w->window->resize(520, 440);
        w->backend.onJson("GET", feedPath, mapReply());
        open();
        QTRY_VERIFY(recentCard() && recentCounties().size() >= 3);
        const auto rows = recentCard()->findChildren<ClickableFrame*>();
        QVERIFY(rows.size() >= 3);
        QPointer<QScrollArea> pane = nullptr;
        for (QWidget* above = rows[0]->parentWidget(); above && !pane;
             above = above->parentWidget()) {
            pane = qobject_cast<QScrollArea*>(above);
        }
        QVERIFY(pane);
        const auto shown = [pane](QWidget* row) {
            return pane->viewport()->rect().contains(
                QRect(row->mapTo(pane->viewport(), QPoint(0, 0)), row->size()));
        };
        // The small window's layout runs after the resize: until then every row may still fit.
        QTRY_VERIFY(!shown(rows.last()));
        QVERIFY(KeyHelpers::tabInto(rows[0]));
        for (qsizetype i = 1; i < rows.size(); ++i) {
            pane->verticalScrollBar()->setValue(0);
            KeyHelpers::press(Qt::Key_Down);
            QCOMPARE(QApplication::focusWidget(), rows[i]);
            QTRY_VERIFY2(shown(rows[i]), qPrintable(u"row %1"_s.arg(i)));
        }
    }

    void withoutCoordinates()
    {
        w->backend.onJson("GET", feedPath,
                          json::array({{{"id", 4}, {"type", "Fire"}, {"county", "Erie"}},
                                       {{"id", 5}, {"lat", "91"}, {"lon", "-78"}}}));
        open();
        QTRY_VERIFY(emptyOverlayShown());
        QTRY_VERIFY(hasLabel(recentCard(),
                             u"No recent incidents with map coordinates are available yet."_s));
        QCOMPARE(page->incidents().size(), 2);
        WidgetHelpers::settle();
        QCOMPARE(page->mapView()->zoom(), 8.8); // the camera stays where it started
    }

    // A failed first load names its error over the empty map; a failed refresh leaves the pins
    // and list as they were and shows nothing.
    void failedLoads()
    {
        w->backend.on("GET", feedPath, ScriptedReply::text("database down", 500, "text/plain"));
        open();
        const QString error = u"The server answered 500 (Internal Server Error): database down"_s;
        QTRY_VERIFY(hasLabel(page, error));
        // Told as a failure only: that no incident is mappable is not known.
        QVERIFY(!emptyOverlayShown());
        QVERIFY(button(page, u"Refresh"_s)->isEnabled());

        w->backend.onJson("GET", feedPath, mapReply());
        WidgetHelpers::click(button(page, u"Refresh"_s));
        QTRY_COMPARE(page->mapView()->markers().size(), 10);
        QVERIFY(!emptyOverlayShown());
        QVERIFY(!hasLabel(page, error));

        w->backend.on("GET", feedPath, ScriptedReply::text("database down", 500, "text/plain"));
        WidgetHelpers::click(button(page, u"Refresh"_s));
        QTRY_COMPARE(feedRequests(), 3);
        QTRY_VERIFY(page->error().has_value());
        QCOMPARE(page->mapView()->markers().size(), 10);
        QTRY_COMPARE(recentCounties().size(), 8);
        QVERIFY(!emptyOverlayShown());
        QVERIFY(!hasLabel(page, error));
    }

    // While a load runs the button is off, a progress bar sits over the map and another load
    // sends nothing.
    void oneLoadAtATime()
    {
        ScriptedReply slow = ScriptedReply::json(mapReply());
        slow.delayMs = 600;
        w->backend.on("GET", feedPath, slow);
        open();
        QTRY_VERIFY(page->isLoading());
        QVERIFY(!button(page, u"Refresh"_s)->isEnabled());
        const QPointer busy = page->findChild<BusyIndicator*>();
        QVERIFY(busy && busy->isVisibleTo(page));
        QVERIFY(!emptyOverlayShown());
        launch(
            page, [this] { return page->loadIncidents(); }, "[test]");
        QTRY_COMPARE(page->mapView()->markers().size(), 10);
        QCOMPARE(feedRequests(), 1);
        QVERIFY(button(page, u"Refresh"_s)->isEnabled());
        QVERIFY(!busy->isVisibleTo(page));
    }
};

QTEST_MAIN(TestMapPage)
#include "test_map_page.moc"
