// The tile network manager ends with the application: a tile request still under way when the
// application goes is aborted, so its fetch ends as a failed tile instead of staying suspended on
// a reply nobody will finish, and the manager itself is deleted. The application's end is the
// test, so it has a main of its own (QtTest owns its application for the whole run).
#include "ui/tile_layer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A server that takes connections into its backlog and never answers: the request stays under
// way, and nothing on this side of the test closes it.
struct SilentServer {
    int fd = -1;
    int port = 0;
    SilentServer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(fd, 8) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len)) {
            return;
        }
        port = ntohs(addr.sin_port);
    }
    ~SilentServer()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    bool hasCaller() const
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
};

int fail(const char* why)
{
    std::fprintf(stderr, "FAIL: %s\n", why);
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    SilentServer server;
    if (server.port == 0) {
        return fail("no loopback socket");
    }
    QTemporaryDir cache;
    std::unique_ptr<TileLayer> layer;
    QPointer<QNetworkAccessManager> manager;
    int failedTiles = 0;
    {
        QCoreApplication app(argc, argv);
        TileLayer::setDefaultBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port)));
        TileLayer::configureDiskCache(cache.path());
        layer = std::make_unique<TileLayer>(QStringLiteral("org.example.tiles"));
        QObject::connect(layer.get(), &TileLayer::tileFailed, layer.get(),
                         [&failedTiles](const TileMath::TileId&) { ++failedTiles; });
        layer->setWanted({TileMath::TileId{3, 4, 2}});
        manager = &TileLayer::network();
        QElapsedTimer waited;
        waited.start();
        while (!server.hasCaller() && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        if (!server.hasCaller()) {
            return fail("the tile request never reached the server");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (layer->inFlight() != 1 || failedTiles != 0) {
            return fail("the tile was not under way when the application ended");
        }
    }
    if (manager) {
        return fail("the tile network manager outlived the application");
    }
    if (layer->inFlight() != 0 || failedTiles != 1) {
        return fail("the fetch under way was not ended with the application");
    }
    if (layer->state(TileMath::TileId{3, 4, 2}) != TileLayer::TileState::Failed) {
        return fail("the aborted tile is not marked failed");
    }
    layer.reset();
    std::printf("PASS: the tile request under way ended with the application\n");
    return 0;
}
