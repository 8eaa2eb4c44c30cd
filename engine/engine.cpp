#include "engine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QLibrary>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <iostream>

namespace nelvo {

EngineProject EngineProject::fromBaseFolder(const QString& baseFolder)
{
    EngineProject project;
    project.assetsPath = baseFolder + QLatin1Char('/') + QLatin1String(kAssetFolderName);
    project.icuDataPath = baseFolder + QStringLiteral("/icudtl.dat");
    project.applicationLibraryPath = baseFolder + QStringLiteral("/app.so");
    return project;
}

QString EngineProject::resolvePath(const QString& path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path)) {
        return path;
    }
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(path);
}

PluginRegistrar::PluginRegistrar(Engine& engine, std::string key)
    : m_engine(engine), m_key(std::move(key))
{
}

void PluginRegistrar::publishInterface(const char* interfaceId,
                                       std::shared_ptr<void> implementation)
{
    m_engine.m_interfaces[interfaceId] = std::move(implementation);
}

Engine::Engine(EngineProject project, AppEntryFunction entry, QWidget* view)
    : m_project(std::move(project)), m_entry(entry), m_view(view)
{
    m_view->installEventFilter(this);
    // The application starts on the loop's next turn, so the host registers its plug-ins
    // first and the application finds them from its very first line.
    QTimer::singleShot(0, this, &Engine::runEntry);
}

Engine::~Engine()
{
    // Plug-in objects may hold widgets or players of the application's thread; they go
    // before the engine's registrars and before the view is gone.
    m_interfaces.clear();
    m_registrars.clear();
}

void Engine::runEntry()
{
    if (m_view) {
        m_entry(*this, m_view, m_project.entryPointArguments);
    }
}

PluginRegistrar& Engine::registrarForPlugin(const std::string& key)
{
    auto& registrar = m_registrars[key];
    if (!registrar) {
        registrar = std::make_unique<PluginRegistrar>(*this, key);
    }
    return *registrar;
}

std::shared_ptr<void> Engine::pluginInterface(const std::string& interfaceId) const
{
    const auto it = m_interfaces.find(interfaceId);
    return it == m_interfaces.end() ? nullptr : it->second;
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    // The host waits for the first frame to show its window, and the application to start its
    // background work; neither may drop the other's callback. They run in the order set.
    if (m_nextFrameCallback && callback) {
        callback = [first = std::move(m_nextFrameCallback), then = std::move(callback)] {
            first();
            then();
        };
    }
    m_nextFrameCallback = std::move(callback);
    scheduleFrame();
}

void Engine::forceRedraw()
{
    m_framePending = true;
    if (m_view) {
        m_view->update();
    }
    scheduleFrame();
}

void Engine::reloadSystemFonts()
{
    if (!m_view) {
        return;
    }
    // Widgets re-measure their text on a font change; the view's whole tree is told so.
    QEvent change(QEvent::ApplicationFontChange);
    QCoreApplication::sendEvent(m_view, &change);
    const auto children = m_view->findChildren<QWidget*>();
    for (QWidget* child : children) {
        QCoreApplication::sendEvent(child, &change);
        child->updateGeometry();
    }
    forceRedraw();
}

bool Engine::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::ChildAdded) {
        m_framePending = true;
        scheduleFrame();
    }
    return QObject::eventFilter(watched, event);
}

void Engine::scheduleFrame()
{
    if (m_frameScheduled || !m_nextFrameCallback || !m_framePending) {
        return;
    }
    m_frameScheduled = true;
    QTimer::singleShot(0, this, &Engine::produceFrame);
}

void Engine::produceFrame()
{
    m_frameScheduled = false;
    if (!m_view || !m_nextFrameCallback) {
        return;
    }
    bool hasContent = false;
    for (QObject* child : m_view->children()) {
        if (child->isWidgetType()) {
            hasContent = true;
            break;
        }
    }
    // An empty view has nothing to show yet; the frame stays pending until content arrives.
    if (!hasContent) {
        return;
    }
    // Finish the layout the content asked for, so the first paint shows it in place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (m_view->layout()) {
        m_view->layout()->activate();
    }
    m_framePending = false;
    auto callback = std::exchange(m_nextFrameCallback, nullptr);
    callback();
}

int Engine::monitorDpi(const QPoint& point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) {
        // Outside every screen: the nearest one.
        qint64 best = -1;
        const auto screens = QGuiApplication::screens();
        for (QScreen* candidate : screens) {
            const QRect g = candidate->geometry();
            const qint64 dx =
                std::max({qint64(g.left()) - point.x(), qint64(0), qint64(point.x()) - g.right()});
            const qint64 dy =
                std::max({qint64(g.top()) - point.y(), qint64(0), qint64(point.y()) - g.bottom()});
            const qint64 distance = dx * dx + dy * dy;
            if (best < 0 || distance < best) {
                best = distance;
                screen = candidate;
            }
        }
    }
    if (!screen) {
        return 96;
    }
    return qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio());
}

void Engine::resyncOutputStreams()
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
}

namespace {
AppEntryFunction resolveEntry(const EngineProject& project)
{
    // Never unloaded: the application's widgets and meta-objects may outlive the engine
    // until the event loop has delivered their last deferred deletes.
    QLibrary library(EngineProject::resolvePath(project.applicationLibraryPath));
    if (!library.load()) {
        return nullptr;
    }
    const std::string name =
        project.entryPointName.empty() ? std::string(kDefaultAppEntryName) : project.entryPointName;
    return reinterpret_cast<AppEntryFunction>(library.resolve(name.c_str()));
}
} // namespace

ViewController::ViewController(int width, int height, const EngineProject& project)
{
    AppEntryFunction entry = resolveEntry(project);
    if (!entry) {
        std::fputs("Failed to create view controller.\n", stderr);
        return;
    }
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("EngineView"));
    const qreal ratio = view->devicePixelRatioF() > 0 ? view->devicePixelRatioF() : 1.0;
    view->resize(qRound(width / ratio), qRound(height / ratio));
    m_view = view;
    m_engine.reset(new Engine(project, entry, view));
}

ViewController::~ViewController()
{
    // The application's screens live in the view; they go before the engine that started them.
    delete m_view.data();
    m_engine.reset();
}

} // namespace nelvo
