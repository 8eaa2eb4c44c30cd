#pragma once

#include "app_entry.h"
#include "engine_export.h"
#include "engine_project.h"
#include "plugin_registrar.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

class QScreen;

namespace nelvo {

// Runs one application library inside one view. Created only by ViewController.
class NELVO_ENGINE_EXPORT Engine : public QObject {
    Q_OBJECT
public:
    ~Engine() override;

    const EngineProject& project() const { return m_project; }

    // One registrar per plug-in key, kept for the engine's life.
    PluginRegistrar& registrarForPlugin(const std::string& key);

    // The implementation a plug-in published for interface `T`, or null.
    template <class T> std::shared_ptr<T> plugin() const
    {
        return std::static_pointer_cast<T>(pluginInterface(T::kInterfaceId));
    }
    std::shared_ptr<void> pluginInterface(const std::string& interfaceId) const;

    // Runs once, after the next frame: the application has put content into the view and the
    // event loop has laid it out, so the view paints as soon as its window is shown. Callbacks
    // set before that frame all run, in the order they were set.
    void setNextFrameCallback(std::function<void()> callback);
    // Makes a frame pending, so that a callback set after the first frame still runs.
    void forceRedraw();
    void reloadSystemFonts();

    // Effective dots per inch of the screen nearest to `point` (in logical pixels).
    static int monitorDpi(const QPoint& point);
    // Brings the C and C++ output streams back in step after standard output or error were
    // reopened (a console attached late).
    static void resyncOutputStreams();

private:
    friend class ViewController;
    friend class PluginRegistrar;
    Engine(EngineProject project, AppEntryFunction entry, QWidget* view);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void scheduleFrame();
    void produceFrame();
    void runEntry();

    EngineProject m_project;
    AppEntryFunction m_entry;
    QPointer<QWidget> m_view;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> m_registrars;
    std::map<std::string, std::shared_ptr<void>> m_interfaces;
    std::function<void()> m_nextFrameCallback;
    bool m_frameScheduled = false;
    bool m_framePending = true;
};

// Owns an engine and its view. When the application library cannot be loaded or its entry is
// missing, the controller has neither.
class NELVO_ENGINE_EXPORT ViewController {
public:
    // Size in physical pixels.
    ViewController(int width, int height, const EngineProject& project);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    Engine* engine() const { return m_engine.get(); }
    QWidget* view() const { return m_view; }

private:
    QPointer<QWidget> m_view;
    std::unique_ptr<Engine> m_engine;
};

} // namespace nelvo
