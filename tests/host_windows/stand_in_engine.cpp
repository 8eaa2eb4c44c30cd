// The engine library as the host sees it, without Qt: a plain Win32 child window that
// "renders" its first frame a moment after creation. It writes what happens to the file named
// by NELVO_STANDIN_LOG, and its behaviour is chosen through the environment:
//   NELVO_STANDIN_NO_VIEW=1          the controller gets an engine but no view
//   NELVO_STANDIN_NO_ENGINE=1        the controller gets nothing (and reports it)
//   NELVO_STANDIN_CLOSE_AFTER_FRAME=1 the window is closed once it has been shown
//   NELVO_STANDIN_LOG_PLACEMENT=1     the first frame's line also gives the window's rectangle
#include "stand_in_engine.h"

#include <cstdio>
#include <map>
#include <shellscalingapi.h>
#include <string>

namespace {
// Identifies the timer that stands for a pending frame. A view uses just this one id, so setting
// it again restarts the wait instead of queueing a second frame.
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT kFirstFrameDelayMs = 300;
constexpr const wchar_t kViewClass[] = L"NELVO_STAND_IN_VIEW";
// Kept outside the engine so that the count can still be read after the controller and its engine
// are gone. It adds up the reloads of every engine in the process and is not reset here.
int g_fontReloads = 0;

// Only the first character counts: "1" turns the flag on, while "0", "true", an empty value or an
// unset variable leave it off.
bool flag(const char* name)
{
    char value[8] = {};
    return GetEnvironmentVariableA(name, value, sizeof value) > 0 && value[0] == '1';
}

// Opens, appends one line and closes again each time, so a line is on disk before the next step
// runs and other writers of the same file keep their place in the order. Binary mode keeps the
// line end a bare \n. Without the variable, or when the file can't be opened, the line is dropped
// silently.
void log(const std::string& line)
{
    char path[MAX_PATH] = {};
    if (GetEnvironmentVariableA("NELVO_STANDIN_LOG", path, sizeof path) == 0) {
        return;
    }
    if (FILE* file = std::fopen(path, "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// Meant for ASCII paths: each wide character becomes one char, with no encoding conversion.
std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

class StandInRegistrar final : public nelvo::PluginRegistrar {
public:
    explicit StandInRegistrar(std::string key) : m_key(std::move(key)) {}
    const std::string& key() const override { return m_key; }

private:
    std::string m_key;
};

class StandInView;

class StandInEngine final : public nelvo::Engine {
public:
    // The first request for a key creates its registrar and later ones return the same object, but
    // each request is logged, so repeats show up. The engine owns the registrars, so a reference
    // is good only while the engine lives.
    nelvo::PluginRegistrar& registrarForPlugin(const std::string& key) override
    {
        log("registrar " + key);
        auto& registrar = m_registrars[key];
        if (!registrar) {
            registrar = std::make_unique<StandInRegistrar>(key);
        }
        return *registrar;
    }
    // Holds a single callback: a new one replaces one that has not run yet, and frameRendered uses
    // it up on the next frame.
    void setNextFrameCallback(std::function<void()> callback) override
    {
        m_callback = std::move(callback);
    }
    void forceRedraw() override;
    void reloadSystemFonts() override
    {
        ++g_fontReloads;
        log("reload-fonts");
    }

    // Called from the view's timer. It logs the state before and after the host's callback, so the
    // two lines show whether the callback made the top-level window visible.
    void frameRendered(HWND view)
    {
        // Set even when no callback waits, because it also switches forceRedraw to its short
        // delay.
        m_firstFrameRendered = true;
        if (!m_callback) {
            return;
        }
        HWND top = GetAncestor(view, GA_ROOT);
        RECT client{};
        RECT content{};
        GetClientRect(top, &client);
        GetClientRect(view, &content);
        // Client rectangles start at 0,0, so equal right and bottom mean equal size: a 1280x720
        // view in a 1280x720 client area gives 1. A view that is its own root has not been adopted
        // and gives 0.
        const bool fills =
            top != view && client.right == content.right && client.bottom == content.bottom;
        std::string placement;
        if (flag("NELVO_STANDIN_LOG_PLACEMENT")) {
            RECT frame{};
            GetWindowRect(top, &frame);
            placement = " window=" + std::to_string(frame.left) + "," + std::to_string(frame.top) +
                        " " + std::to_string(frame.right - frame.left) + "x" +
                        std::to_string(frame.bottom - frame.top);
        }
        log("frame window-visible=" + std::to_string(IsWindowVisible(top) ? 1 : 0) +
            " view-fills-client=" + std::to_string(fills ? 1 : 0) + placement);
        // Moved out and cleared before the call, so that the callback may set the next one from
        // inside without having it erased afterwards.
        auto callback = std::move(m_callback);
        m_callback = nullptr;
        callback();
        log("shown window-visible=" + std::to_string(IsWindowVisible(top) ? 1 : 0));
        if (flag("NELVO_STANDIN_CLOSE_AFTER_FRAME")) {
            // Posted rather than sent: the close is handled from the message loop, not inside this
            // call while the engine is still on the stack.
            PostMessageW(top, WM_CLOSE, 0, 0);
        }
    }

    // Not owned: StandInView destroys the window. Stays null when the controller is made without a
    // view.
    HWND view = nullptr;

private:
    std::map<std::string, std::unique_ptr<StandInRegistrar>> m_registrars;
    std::function<void()> m_callback;
    bool m_firstFrameRendered = false;
};

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_TIMER && wparam == kFrameTimer) {
        // A Win32 timer repeats until killed, so this makes each forceRedraw yield one frame.
        KillTimer(window, kFrameTimer);
        // The pointer is null for messages that arrive while the window is being created, since
        // the constructor stores it only afterwards.
        if (auto* engine =
                reinterpret_cast<StandInEngine*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            engine->frameRendered(window);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Draws nothing itself but starts the timer that leads to frameRendered: 300 ms before the first
// frame, 10 ms after it. A call during the wait restarts it, and without a view nothing happens.
void StandInEngine::forceRedraw()
{
    if (view) {
        SetTimer(view, kFrameTimer, m_firstFrameRendered ? 10 : kFirstFrameDelayMs, nullptr);
    }
}

class StandInView final : public nelvo::View {
public:
    explicit StandInView(HWND window) : m_window(window) {}
    ~StandInView() override { DestroyWindow(m_window); }
    HWND nativeWindow() const override { return m_window; }
    std::optional<LRESULT> handleTopLevelWindowProc(HWND, UINT, WPARAM, LPARAM) override
    {
        return std::nullopt;
    }

private:
    HWND m_window;
};
} // namespace

namespace nelvo {

// Both pointers null means no engine; an engine with a null view means the view is missing.
// engine() and view() hand these states to the host as null pointers.
struct ViewController::Parts {
    std::unique_ptr<StandInEngine> engine;
    std::unique_ptr<StandInView> view;
};

ViewController::ViewController(int width, int height, const EngineProject& project)
    : m_parts(std::make_unique<Parts>())
{
    // Brackets keep the argument borders visible: "a" and "b c" are logged as [a][b c]. The line
    // is written before the failure switches are read, so it appears in those runs too.
    std::string arguments;
    for (const auto& argument : project.entryPointArguments) {
        arguments += "[" + argument + "]";
    }
    log("project assets=" + narrow(project.assetsPath) + " icu=" + narrow(project.icuDataPath) +
        " app=" + narrow(project.applicationLibraryPath) + " entry=" + project.entryPointName +
        " options=" + std::to_string(project.option1) + "," + std::to_string(project.option2) +
        " arguments=" + arguments);
    if (flag("NELVO_STANDIN_NO_ENGINE")) {
        std::fputs("Failed to create view controller.\n", stderr);
        return;
    }
    m_parts->engine = std::make_unique<StandInEngine>();
    if (flag("NELVO_STANDIN_NO_VIEW")) {
        return;
    }
    // A window class can be registered only once per process, while several controllers may be
    // created in it.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW viewClass{};
        viewClass.lpfnWndProc = viewProcedure;
        viewClass.hInstance = GetModuleHandleW(nullptr);
        viewClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        viewClass.lpszClassName = kViewClass;
        RegisterClassW(&viewClass);
        registered = true;
    }
    // Created as a child of the message-only window until the host adopts it.
    HWND window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                  HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Must come before forceRedraw, whose timer message finds the engine through this pointer.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_parts->engine.get()));
    m_parts->engine->view = window;
    m_parts->view = std::make_unique<StandInView>(window);
    // The application's first frame comes a little after the engine starts.
    m_parts->engine->forceRedraw();
}

ViewController::~ViewController()
{
    if (m_parts->engine) {
        log("controller destroyed");
    }
    // The view goes first, so its window is destroyed while the engine that the window points to
    // still exists.
    m_parts->view.reset();
    m_parts->engine.reset();
}

Engine* ViewController::engine() const
{
    return m_parts->engine.get();
}

View* ViewController::view() const
{
    return m_parts->view.get();
}

UINT monitorDpi(HMONITOR monitor)
{
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiX > 0) {
        return dpiX;
    }
    // Used when the monitor gives no DPI: the horizontal resolution of the whole screen stands in
    // for it.
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return UINT(dpi);
}

void resyncOutputStreams()
{
    log("resync-output");
}

} // namespace nelvo

int standInFontReloads()
{
    return g_fontReloads;
}
