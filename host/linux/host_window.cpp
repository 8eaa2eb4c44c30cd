#include "host_window.h"

#include "audio_playback/audio_playback_plugin.h"
#include "file_selection/file_selection_plugin.h"
#include "firebase_core/firebase_core_plugin.h"
#include "geolocation/geolocation_plugin.h"
#include "url_launcher/url_launcher_plugin.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

HostWindow::HostWindow(nelvo::EngineProject project) : m_project(std::move(project)) {}

HostWindow::~HostWindow()
{
    m_controller.reset();
}

QRect fitWindowTo(const QRect& wanted, const QRect& available)
{
    if (available.isEmpty() || available.contains(wanted)) {
        return wanted;
    }
    const QSize size = wanted.size().boundedTo(available.size());
    const int x =
        qBound(available.left(), wanted.x(), available.left() + available.width() - size.width());
    const int y =
        qBound(available.top(), wanted.y(), available.top() + available.height() - size.height());
    return QRect(QPoint(x, y), size);
}

bool HostWindow::open(const QString& title, int x, int y, int width, int height)
{
    setWindowTitle(title);
    // A small screen, or one beside a panel, would leave the tab bar and the right edge out of
    // reach until the window is moved by hand.
    QRect placed(x, y, width, height);
    QScreen* screen = QGuiApplication::screenAt(placed.topLeft());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        placed = fitWindowTo(placed, screen->availableGeometry());
    }
    setGeometry(placed);

    const qreal ratio = devicePixelRatioF();
    m_controller = std::make_unique<nelvo::ViewController>(
        qRound(placed.width() * ratio), qRound(placed.height() * ratio), m_project);
    nelvo::Engine* engine = m_controller->engine();
    QWidget* view = m_controller->view();
    if (!engine || !view) {
        m_controller.reset();
        return false;
    }
    registerHostPlugins(*engine);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
    view->setFocus();

    // Shown only once the application has something to show: no empty window during the
    // application's start-up steps.
    engine->setNextFrameCallback([this] { show(); });
    engine->forceRedraw();
    return true;
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    // The application and its engine end with the window, before the event loop does.
    m_controller.reset();
    event->accept();
}

void registerHostPlugins(nelvo::Engine& engine)
{
    registerAudioPlaybackPlugin(engine.registrarForPlugin(kAudioPlaybackPluginKey));
    registerFileSelectionPlugin(engine.registrarForPlugin(kFileSelectionPluginKey));
    registerFirebaseCorePlugin(engine.registrarForPlugin(kFirebaseCorePluginKey));
    registerGeolocationPlugin(engine.registrarForPlugin(kGeolocationPluginKey));
    registerUrlLauncherPlugin(engine.registrarForPlugin(kUrlLauncherPluginKey));
}
