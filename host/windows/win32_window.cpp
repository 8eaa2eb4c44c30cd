/*
 * Creates and runs a top-level window whose Win32 messages are routed to a C++ object. OpenWindow
 * passes the object to CreateWindowExW, WindowProcedure stores it in the window's user data at
 * WM_NCCREATE, and later messages go from there to the virtual HandleMessage. One window class
 * serves all the objects: it is registered when a window is first opened and unregistered by
 * Teardown once no object is left. The class flag and the object count are plain globals without
 * locking.
 */
#include "win32_window.h"

#include "engine/windows/engine_windows.h"

#include <dwmapi.h>

namespace {
constexpr const wchar_t kWindowClassName[] = L"NELVO_ALERTS_WINDOW";
constexpr DWORD kImmersiveDarkModeAttribute = 20;
constexpr int kAppIconResource = 101;

// Counts Win32Window objects, not open windows: an object whose window has closed still keeps the
// class registered.
int g_liveWindows = 0;
DwmSetWindowAttributeFunction g_dwmSetWindowAttribute = &DwmSetWindowAttribute;

// Whether the window class is registered; created on first use, never freed.
class WindowClassRegistry {
public:
    static WindowClassRegistry& Instance()
    {
        static auto* registry = new WindowClassRegistry;
        return *registry;
    }

    const wchar_t* ClassName()
    {
        if (!m_registered) {
            WNDCLASSW windowClass{};
            windowClass.style = CS_HREDRAW | CS_VREDRAW;
            windowClass.lpfnWndProc = Win32Window::WindowProcedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.hIcon =
                LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kAppIconResource));
            windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            windowClass.lpszClassName = kWindowClassName;
            // A failure shows as a failed window creation right after.
            RegisterClassW(&windowClass);
            m_registered = true;
        }
        return kWindowClassName;
    }

    void Unregister()
    {
        UnregisterClassW(kWindowClassName, nullptr);
        // Cleared so that a window opened later registers the class again.
        m_registered = false;
    }

private:
    bool m_registered = false;
};

void EnableNonClientDpiScalingIfPresent(HWND window)
{
    // Looked up at run time, so the program still starts where User32 lacks this function.
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32) {
        return;
    }
    using Function = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) {
        enable(window);
    }
    FreeLibrary(user32);
}
} // namespace

void SetDwmSetWindowAttributeFunction(DwmSetWindowAttributeFunction function)
{
    g_dwmSetWindowAttribute = function ? function : &DwmSetWindowAttribute;
}

Win32Window::Win32Window()
{
    ++g_liveWindows;
}

Win32Window::~Win32Window()
{
    // Lowered before Teardown, which must see zero on the last object to unregister the class.
    // Teardown's OnClosed call reaches only the base version here, so a subclass that needs its
    // own must call Teardown from its own destructor.
    --g_liveWindows;
    Teardown();
}

bool Win32Window::OpenWindow(const std::wstring& title, int x, int y, int width, int height)
{
    Teardown();
    const wchar_t* className = WindowClassRegistry::Instance().ClassName();

    const POINT origin{x, y};
    HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    // At 144 DPI the scale is 1.5, so a width of 800 becomes 1200 pixels. The monitor is picked
    // with the unscaled origin.
    const double scale = nelvo::monitorDpi(monitor) / 96.0;

    HWND window = CreateWindowExW(0, className, title.c_str(), WS_OVERLAPPEDWINDOW, int(x * scale),
                                  int(y * scale), int(width * scale), int(height * scale), nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window) {
        return false;
    }
    // WM_NCCREATE has already set m_window by now, so OnOpened can use it.
    ApplySystemTheme(window);
    return OnOpened();
}

void Win32Window::Teardown()
{
    // Runs even when no window is open, and again through WM_DESTROY when one is, so overrides
    // must tolerate repeated calls.
    OnClosed();
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (g_liveWindows == 0) {
        WindowClassRegistry::Instance().Unregister();
    }
}

void Win32Window::AttachContent(HWND content)
{
    m_content = content;
    SetParent(content, m_window);
    // Sized here because WM_SIZE comes only with a later change of size.
    const RECT frame = ClientRect();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
    SetFocus(content);
}

bool Win32Window::ShowNormal()
{
    // ShowWindow returns the earlier visibility: false after showing a hidden window is no
    // failure.
    return ShowWindow(m_window, SW_SHOWNORMAL) != 0;
}

void Win32Window::SetQuitWhenClosed(bool quitWhenClosed)
{
    m_quitWhenClosed = quitWhenClosed;
}

RECT Win32Window::ClientRect() const
{
    RECT frame{};
    GetClientRect(m_window, &frame);
    return frame;
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        EnableNonClientDpiScalingIfPresent(window);
        static_cast<Win32Window*>(create->lpCreateParams)->m_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Still null for messages that arrive before WM_NCCREATE; those get the default handling.
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) {
        return self->HandleMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first, so that the Teardown below does not destroy the same window again.
        m_window = nullptr;
        Teardown();
        if (m_quitWhenClosed) {
            PostQuitMessage(0);
        }
        return 0;
    case WM_SIZE:
        if (m_content) {
            const RECT frame = ClientRect();
            MoveWindow(m_content, frame.left, frame.top, frame.right - frame.left,
                       frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (m_content) {
            SetFocus(m_content);
        }
        return 0;
    case WM_DPICHANGED: {
        // Windows suggests a rectangle for the new DPI; taking it brings a WM_SIZE that refits the
        // content.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window);
        return 0;
    }
    return DefWindowProcW(m_window, message, wparam, lparam);
}

bool Win32Window::OnOpened()
{
    return true;
}

void Win32Window::OnClosed() {}

void Win32Window::ApplySystemTheme(HWND window)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
    if (status != ERROR_SUCCESS) {
        return;
    }
    // A stored 0 means dark; if the value cannot be read, the frame stays as it was.
    const BOOL dark = lightTheme == 0;
    g_dwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof(dark));
}
