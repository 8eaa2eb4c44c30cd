#pragma once

// The engine's embedding API for a Win32 host: what the host program needs of the engine
// library, in Win32 terms. The engine library implements it over a Qt native child window.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace nelvo {

struct EngineProject {
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring applicationLibraryPath;
    // Empty selects the application's default entry.
    std::string entryPointName;
    // UTF-8, in command-line order.
    std::vector<std::string> entryPointArguments;
    int option1 = 0;
    int option2 = 0;
};

// Handed to one plug-in's registration function.
class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    virtual const std::string& key() const = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    // One registrar per plug-in key, kept for the engine's life.
    virtual PluginRegistrar& registrarForPlugin(const std::string& key) = 0;
    // Runs once, on the UI thread, after the next frame has been rendered.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    // Makes a frame pending, so that a callback set after the first frame still runs.
    virtual void forceRedraw() = 0;
    virtual void reloadSystemFonts() = 0;
};

class View {
public:
    virtual ~View() = default;
    virtual HWND nativeWindow() const = 0;
    // Sees every message of the top-level window first; a result means it was consumed.
    virtual std::optional<LRESULT> handleTopLevelWindowProc(HWND window, UINT message,
                                                            WPARAM wparam, LPARAM lparam) = 0;
};

// Owns an engine, which loads the application from the project, and a view of the given size
// in physical pixels. When creation fails the controller has neither, and "Failed to create
// view controller." has been written to standard error. Destroying it shuts both down.
class ViewController {
public:
    ViewController(int width, int height, const EngineProject& project);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    Engine* engine() const;
    View* view() const;

    struct Parts;

private:
    std::unique_ptr<Parts> m_parts;
};

// Dots per inch of a monitor.
UINT monitorDpi(HMONITOR monitor);
// Brings the engine's output streams in step with a console opened after start.
void resyncOutputStreams();

} // namespace nelvo
