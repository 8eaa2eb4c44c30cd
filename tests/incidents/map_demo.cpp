// Shows the Map tab against the fake backend, with drawn tiles from it, for looking at it by
// eye; not a test.  map_demo [screenshot.png] [empty|error]
#include "backend/app_session.h"
#include "incidents/map_page.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/tile_layer.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

using json = nlohmann::ordered_json;

namespace {
// Draws a map-like tile and returns it as PNG bytes. The border and the z/x/y label show by eye
// where each tile landed and which zoom level it belongs to.
QByteArray drawnTile(const TileMath::TileId& tile)
{
    QImage image(TileMath::kTileSize, TileMath::kTileSize, QImage::Format_RGB32);
    image.fill(QColor(0xF2, 0xEF, 0xE9));
    QPainter p(&image);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), 6));
    p.drawLine(0, 90, 256, 120);
    p.drawLine(160, 0, 140, 256);
    p.setPen(QPen(QColor(0xAA, 0xD3, 0xDF), 10));
    p.drawLine(0, 230, 256, 200);
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    // Qt's outline reaches one pixel past the given size, so 255 puts the right and bottom edges
    // on pixel 255, the last of a 256-pixel tile.
    p.drawRect(0, 0, 255, 255);
    p.setPen(Qt::darkGray);
    p.drawText(8, 20, QStringLiteral("%1/%2/%3").arg(tile.z).arg(tile.x).arg(tile.y));
    // The painter has to finish before the image it draws on is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The arguments go by position: to choose a mode without taking a screenshot, pass an empty
    // first argument.
    const QString shot = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    FakeBackend backend;
    TestEnv env(&backend);
    // Lives until main returns and is then deleted, so tiles cached in one run are not found by
    // the next.
    QTemporaryDir cache;
    TileLayer::configureDiskCache(cache.path());
    TileLayer::setDefaultBaseUrl(QUrl(backend.origin() + QStringLiteral("/tiles")));
    Theme::apply(Theme::build({QColor(0xFFFAA83D), QColor(0xFF12171F), QColor(0xFF080A0D)}));

    json list = json::array();
    const char* types[] = {"Structure Fire", "EMS Call", "Police Assist", "Tree Down", "MVA"};
    // The remainders vary the records: 3, 6, 9 and 12 have no county, and odd ones have the long
    // text. Latitude repeats every 4 and longitude every 5, so all 12 points differ, within 42.87
    // to 42.93 and -78.80 to -78.70. The hours run from 11 to 22, so they need no zero padding.
    for (int i = 1; i <= 12; ++i) {
        list.push_back({{"id", i},
                        {"type", types[i % 5]},
                        {"county", i % 3 ? "Erie" : ""},
                        {"text", i % 2 ? "Engine 1 and Ladder 2 responding to a reported "
                                         "structure fire with smoke showing from the second "
                                         "floor; second alarm requested by command."
                                       : "Short note"},
                        {"nic", "N-" + std::to_string(100 + i)},
                        {"time", "2026-03-14 " + std::to_string(10 + i) + ":05:00"},
                        {"street", "12 Main St"},
                        {"city", "Avon"},
                        {"state", "NY"},
                        {"lat", 42.9 + (i % 4) * 0.02 - 0.03},
                        {"lon", -78.75 + (i % 5) * 0.025 - 0.05}});
    }
    // Any mode other than "error" or "empty", including none, gives the full list.
    if (mode == u"error") {
        backend.on("GET", QStringLiteral("/v2/incidents_last24_filtered.php"),
                   ScriptedReply::text("Service unavailable", 503, "text/plain"));
    } else {
        backend.onJson("GET", QStringLiteral("/v2/incidents_last24_filtered.php"),
                       mode == u"empty" ? json::array() : list);
    }
    // Tiles for the start camera and for the fitted one, well beyond any window size.
    for (const auto& [centre, zoom] : {std::pair{MapPage::kStartCentre, MapPage::kStartZoom},
                                       std::pair{TileMath::LatLng{42.9, -78.75}, 10.1},
                                       std::pair{TileMath::LatLng{42.9, -78.75}, 11.3},
                                       std::pair{TileMath::LatLng{42.9, -78.75}, 12.5}}) {
        // The backend is given one reply per exact tile path, so the tiles have to be worked out
        // beforehand. An area of 3000x1200 leaves room around the 1440x900 window for some
        // panning.
        for (const auto& tile : TileMath::tilesCovering(centre, zoom, QSizeF(3000, 1200))) {
            ScriptedReply reply;
            reply.headers = {{"Content-Type", "image/png"}};
            reply.body = drawnTile(tile);
            backend.on("GET",
                       QStringLiteral("/tiles/%1/%2/%3.png").arg(tile.z).arg(tile.x).arg(tile.y),
                       reply);
        }
    }

    ZelUser user;
    user.id = 42;
    user.login = QStringLiteral("jdoe");
    user.userlevel = 4;
    // The session is filled before MapPage is built, so the page starts with a signed-in user of
    // level 4.
    AppSession::I().setUser(user);
    AppSession::I().setToken(QStringLiteral("demo-token"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Nelvo Alerts"));
    window.resize(1440, 900);
    auto* nav = new Navigator(&window);
    // No layout is set on the window, so the navigator gets its size by hand.
    nav->resize(window.size());
    nav->push(new MapPage(AppServices::fromRunningApp()));
    window.show();
    if (!shot.isEmpty()) {
        // The delay gives the replies and tiles time to arrive and be painted before the window is
        // grabbed. Without a screenshot path the program runs until the window is closed.
        QTimer::singleShot(2500, &window, [&] {
            window.grab().save(shot);
            app.quit();
        });
    }
    return app.exec();
}
