// Runs the real program on the X server of this test (xvfb-run) and watches its window there.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <optional>
#include <xcb/xcb.h>

namespace {
struct TopLevel {
    xcb_window_t id = 0;
    QString title;
    bool viewable = false;
    QRect geometry;
};

class XServer {
public:
    // The display of DISPLAY, or the one named.
    explicit XServer(const char* display = nullptr) : m_connection(xcb_connect(display, nullptr)) {}
    ~XServer() { xcb_disconnect(m_connection); }
    bool ok() const { return !xcb_connection_has_error(m_connection); }

    // The program's top-level window, if it exists; without a window manager top-levels are
    // children of the root with root-relative geometry.
    std::optional<TopLevel> find(const QString& title)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr);
        if (!tree) {
            return std::nullopt;
        }
        std::optional<TopLevel> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            const QString name = windowName(children[i]);
            if (name != title) {
                continue;
            }
            TopLevel window{children[i], name, false, {}};
            if (auto* attributes = xcb_get_window_attributes_reply(
                    m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr)) {
                window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                free(attributes);
            }
            if (auto* geometry = xcb_get_geometry_reply(
                    m_connection, xcb_get_geometry(m_connection, children[i]), nullptr)) {
                window.geometry =
                    QRect(geometry->x, geometry->y, geometry->width, geometry->height);
                free(geometry);
            }
            found = window;
        }
        free(tree);
        return found;
    }

    // What a desktop's panels leave of the screen, as a window manager announces it.
    void setWorkArea(const QRect& area)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t values[4] = {uint32_t(area.x()), uint32_t(area.y()), uint32_t(area.width()),
                                    uint32_t(area.height())};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, root, atom("_NET_WORKAREA"),
                            XCB_ATOM_CARDINAL, 32, 4, values);
        xcb_flush(m_connection);
    }

    // What a window manager sends when the user closes a window.
    void requestClose(xcb_window_t window)
    {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, false, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

    QString windowName(xcb_window_t window)
    {
        auto* reply = xcb_get_property_reply(m_connection,
                                             xcb_get_property(m_connection, false, window,
                                                              atom("_NET_WM_NAME"),
                                                              atom("UTF8_STRING"), 0, 1024),
                                             nullptr);
        QString name;
        if (reply) {
            name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                     xcb_get_property_value_length(reply));
            free(reply);
        }
        return name;
    }

    xcb_connection_t* m_connection;
};

// What a file holds; nothing when it does not exist.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates an empty file: the stand-in application's cue.
bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

bool mappedInto(const QString& mapsFile, const QByteArray& library)
{
    return contents(mapsFile).contains(library);
}

// An X server of its own, with one screen of a size; gone with the object.
class OwnDisplay {
public:
    explicit OwnDisplay(const QSize& screen)
    {
        // The server writes the number of the display it found free to the descriptor named.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (m_server.waitForStarted()) {
            QElapsedTimer waited;
            waited.start();
            while (!m_server.canReadLine() && m_server.state() == QProcess::Running &&
                   waited.elapsed() < 30000) {
                m_server.waitForReadyRead(100);
            }
            const QByteArray number = m_server.readLine().trimmed();
            if (!number.isEmpty()) {
                m_name = ":" + number;
            }
        }
    }
    ~OwnDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(10000);
    }
    // ":N"; empty when the server did not start.
    QByteArray name() const { return m_name; }

private:
    QProcess m_server;
    QByteArray m_name;
};

const QString kTitle = QStringLiteral("Nelvo Alerts");
// How long a wait may last for the program to start, show its window, load a framework or end:
// on a loaded machine a sanitized program loading the media framework has taken over 15 s. A
// passing run waits only as long as each step takes.
constexpr int kPatienceMs = 60000;
const QString kLayouts = QStringLiteral(NELVO_HOST_LAYOUTS);
} // namespace

class TestHostLinux : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs under xvfb-run");
        QVERIFY(m_x.ok());
    }

    void windowAppearsOnFirstFrameAndClosingExitsZero()
    {
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("arguments.txt"));
        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("NELVO_TEST_APP_RECORD"), record);
        host.setProcessEnvironment(env);
        // The application shows its first screen when this test creates the file: a loaded
        // machine cannot move that moment into the time the test watches the hidden window.
        const QString showScreen = dir.filePath(QStringLiteral("show-screen"));
        const QStringList arguments{QStringLiteral("--screen-when=") + showScreen, QString(),
                                    QStringLiteral("zwölf €")};
        host.start(kLayouts + QStringLiteral("/with_app/Nelvo_Alerts"), arguments);
        QVERIFY(host.waitForStarted());

        // The application starts (and records its arguments) while the window stays hidden.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), kPatienceMs);
        QElapsedTimer sinceStart;
        sinceStart.start();
        while (sinceStart.elapsed() < 1000) {
            const auto window = m_x.find(kTitle);
            QVERIFY2(!window || !window->viewable, "window shown before the first frame");
            QTest::qWait(50);
        }
        QVERIFY(touch(showScreen));
        std::optional<TopLevel> window;
        QTRY_VERIFY_WITH_TIMEOUT((window = m_x.find(kTitle)) && window->viewable, kPatienceMs);
        QCOMPARE(window->title, kTitle);
        QCOMPARE(window->geometry, QRect(80, 60, 1440, 900));

        QFile recorded(record);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(recorded.readAll()).split(QLatin1Char('\n')), arguments);

        m_x.requestClose(window->id);
        QVERIFY(host.waitForFinished(kPatienceMs));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
    }

    // The window opens at (80, 60) with 1440 x 900 where that fits the screen's available area;
    // on a smaller screen, or beside a panel, it is fitted to that area.
    void windowFitsTheAvailableArea_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("workArea"); // null: the whole screen
        QTest::addColumn<QRect>("expected");
        QTest::newRow("1920 x 1200: as asked")
            << QSize(1920, 1200) << QRect() << QRect(80, 60, 1440, 900);
        QTest::newRow("1366 x 768") << QSize(1366, 768) << QRect() << QRect(0, 0, 1366, 768);
        QTest::newRow("1400 x 900") << QSize(1400, 900) << QRect() << QRect(0, 0, 1400, 900);
        QTest::newRow("1600 x 960 above a panel")
            << QSize(1600, 960) << QRect(0, 0, 1600, 920) << QRect(80, 20, 1440, 900);
        QTest::newRow("1366 x 768 beside a panel on the left")
            << QSize(1366, 768) << QRect(64, 0, 1302, 768) << QRect(64, 0, 1302, 768);
    }
    void windowFitsTheAvailableArea()
    {
        QFETCH(QSize, screen);
        QFETCH(QRect, workArea);
        QFETCH(QRect, expected);
        OwnDisplay display(screen);
        QVERIFY2(!display.name().isEmpty(), "Xvfb did not start");
        XServer x(display.name().constData());
        QVERIFY(x.ok());
        if (!workArea.isNull()) {
            x.setWorkArea(workArea);
        }
        QTemporaryDir dir;
        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.name()));
        env.insert(QStringLiteral("NELVO_TEST_APP_RECORD"),
                   dir.filePath(QStringLiteral("arguments.txt")));
        host.setProcessEnvironment(env);
        host.start(kLayouts + QStringLiteral("/with_app/Nelvo_Alerts"), {});
        QVERIFY(host.waitForStarted());
        std::optional<TopLevel> window;
        QTRY_VERIFY_WITH_TIMEOUT((window = x.find(kTitle)) && window->viewable, kPatienceMs);
        QCOMPARE(window->geometry, expected);

        x.requestClose(window->id);
        QVERIFY(host.waitForFinished(kPatienceMs));
        QCOMPARE(host.exitCode(), 0);
    }

    // The media and positioning frameworks are not loaded for the first frame; the plug-ins
    // load them when the application first asks for a player and about positions.
    void heavyPluginsLoadOnFirstUse()
    {
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("arguments.txt"));
        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("NELVO_TEST_APP_RECORD"), record);
        host.setProcessEnvironment(env);
        // The application asks the plug-ins when this test creates the file, after it has
        // looked; a delay instead could run out first on a loaded machine.
        const QString usePlugins = dir.filePath(QStringLiteral("use-plugins"));
        host.start(kLayouts + QStringLiteral("/with_app/Nelvo_Alerts"),
                   {QStringLiteral("--plugins-when=") + usePlugins});
        QVERIFY(host.waitForStarted());
        std::optional<TopLevel> window;
        QTRY_VERIFY_WITH_TIMEOUT((window = m_x.find(kTitle)) && window->viewable, kPatienceMs);
        const QString maps = QStringLiteral("/proc/%1/maps").arg(host.processId());
        const QString used = record + QStringLiteral(".plugins");
        QVERIFY2(!QFile::exists(used), "the plug-ins were used before they were asked for");
        for (const char* framework : {"libQt6Multimedia", "libQt6Positioning"}) {
            QVERIFY2(!mappedInto(maps, framework), framework);
        }

        QVERIFY(touch(usePlugins));
        // The file exists a moment before its line is in it.
        QTRY_COMPARE_WITH_TIMEOUT(contents(used), QByteArray("player=yes geolocator=yes"),
                                  kPatienceMs);
        // The media framework starts on a worker once the first player is asked for: it is
        // loaded a moment after the player answers.
        for (const char* framework : {"libQt6Multimedia", "libQt6Positioning"}) {
            QTRY_VERIFY2_WITH_TIMEOUT(mappedInto(maps, framework), framework, kPatienceMs);
        }

        m_x.requestClose(window->id);
        QVERIFY(host.waitForFinished(kPatienceMs));
        QCOMPARE(host.exitCode(), 0);
    }

    // Without its implementation beside it, a plug-in still serves: the player reports that
    // audio playback is not available, and there is no position, as on a system without a
    // position source.
    void pluginsWithoutImplementationReportItAsAFailure()
    {
        const QString layout = kLayouts + QStringLiteral("/without_implementations");
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("arguments.txt"));
        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("NELVO_TEST_APP_RECORD"), record);
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), layout);
        host.setProcessEnvironment(env);
        host.start(layout + QStringLiteral("/Nelvo_Alerts"),
                   {QStringLiteral("--exercise-plugins-after-ms=200")});
        QVERIFY(host.waitForStarted());
        std::optional<TopLevel> window;
        QTRY_VERIFY_WITH_TIMEOUT((window = m_x.find(kTitle)) && window->viewable, kPatienceMs);

        const QString report = record + QStringLiteral(".plugins");
        QTRY_COMPARE_WITH_TIMEOUT(contents(report).count('\n'), 2, kPatienceMs);
        QStringList lines =
            QString::fromUtf8(contents(report)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        QCOMPARE(lines,
                 QStringList({QStringLiteral("player error: Audio playback is not available."),
                              QStringLiteral("position error: Location services are disabled.")}));
        const QString maps = QStringLiteral("/proc/%1/maps").arg(host.processId());
        QVERIFY(
            mappedInto(maps, (layout + QStringLiteral("/libnelvo_audio_playback.so")).toUtf8()));
        for (const char* framework : {"libQt6Multimedia", "libQt6Positioning"}) {
            QVERIFY2(!mappedInto(maps, framework), framework);
        }

        m_x.requestClose(window->id);
        QVERIFY(host.waitForFinished(kPatienceMs));
        QCOMPARE(host.exitCode(), 0);
    }

    void missingApplicationExitsOneWithoutWindow()
    {
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        host.setProcessEnvironment(env);
        host.start(kLayouts + QStringLiteral("/without_app/Nelvo_Alerts"), {});
        QVERIFY(host.waitForStarted());
        while (!host.waitForFinished(50)) {
            const auto window = m_x.find(kTitle);
            QVERIFY2(!window || !window->viewable, "window shown without an application");
        }
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 1);
        QVERIFY(host.readAllStandardError().contains("Failed to create view controller.\n"));
    }

private:
    XServer m_x;
};

QTEST_GUILESS_MAIN(TestHostLinux)
#include "tst_host_linux.moc"
