// Tests of the Windows host, run under Wine: `host_window_tests <case> [arguments]`.
// Exit code 0 when the case held, 1 with the failed checks on standard error.
#include "engine_window.h"
#include "stand_in_engine.h"
#include "utils.h"
#include "win32_window.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {
using ll = long long;
// Raised by the two check macros and by cases that cannot do their set-up. `main` turns any value
// above zero into exit code 1.
int g_failures = 0;

// A failed check is counted and the case runs on, so code after it must cope with the condition
// being false. The `do`/`while (0)` makes the macro one statement, so it fits an `if` without
// braces.
#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            ++g_failures;                                                                          \
        }                                                                                          \
    } while (0)

// Copies both sides first, so an argument with side effects, such as a call that starts a child
// process, runs once although its value is both compared and printed. Both types need a `show`
// overload; callers cast integers to `ll` so that the two sides compare as the same signed type.
#define CHECK_EQ(actual, expected)                                                                 \
    do {                                                                                           \
        const auto a_ = (actual);                                                                  \
        const auto e_ = (expected);                                                                \
        if (!(a_ == e_)) {                                                                         \
            std::fprintf(stderr, "%s:%d: %s: got %s, want %s\n", __FILE__, __LINE__, #actual,      \
                         show(a_).c_str(), show(e_).c_str());                                      \
            ++g_failures;                                                                          \
        }                                                                                          \
    } while (0)

std::string show(long long v)
{
    return std::to_string(v);
}
std::string show(const std::string& v)
{
    return "\"" + v + "\"";
}
// Quotes each item and ends it with a comma, so an empty string stays visible: "a" and "" print as
// {"a","",}, and an empty list as {}.
std::string show(const std::vector<std::string>& list)
{
    std::string out = "{";
    for (const auto& item : list) {
        out += show(item) + ",";
    }
    return out + "}";
}

// Runs the message loop until `done` or the time is up.
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    // `done` is tested before the clock, so a condition that already holds succeeds even with a
    // timeout of 0. The queue is emptied between two tests, and a null window in the peek takes
    // messages for every window of this thread.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() > deadline) {
            return false;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Yields between rounds instead of spinning; `done` is therefore noticed about 5 ms late
        // at best.
        Sleep(5);
    }
    return true;
}

nelvo::EngineProject testProject()
{
    return BuildEngineProject(L"data");
}

// Makes `HandleMessage` public, so that a case can call it directly when there is no window to
// send a message to.
class ProbeWindow : public EngineWindow {
public:
    using EngineWindow::EngineWindow;
    using EngineWindow::HandleMessage;
};

// --- theme ------------------------------------------------------------------------------------
struct DwmCall {
    DWORD attribute;
    BOOL value;
    DWORD size;
};
std::vector<DwmCall> g_dwmCalls;

// Takes the place of the system's attribute setter and keeps the value itself, not the pointer,
// which may point at a local of the caller. It reads a BOOL whatever the attribute is; the
// recorded size lets the case check that this fits.
HRESULT WINAPI recordDwmCall(HWND, DWORD attribute, LPCVOID value, DWORD size)
{
    g_dwmCalls.push_back({attribute, *static_cast<const BOOL*>(value), size});
    return S_OK;
}

const wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Drives the theme code through the current user's real registry value and counts the attribute
// calls that result. A DWORD of 0 means dark and the other numbers tried mean light; an absent
// value or one of another type must cause no call at all. The registry value is absent when the
// case ends, whatever it was before.
void caseTheme()
{
    // Has to come before the first themed window, or its calls would not be recorded.
    SetDwmSetWindowAttributeFunction(&recordDwmCall);
    HWND window = CreateWindowExW(0, L"STATIC", L"theme", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    CHECK(window != nullptr);
    struct Row {
        const char* name;
        DWORD type; // REG_NONE: value absent
        DWORD value;
        int expectedCalls;
        BOOL expectedDark;
    };
    const Row rows[] = {
        {"dark", REG_DWORD, 0, 1, TRUE},          {"light", REG_DWORD, 1, 1, FALSE},
        {"other number", REG_DWORD, 2, 1, FALSE}, {"missing", REG_NONE, 0, 0, FALSE},
        {"wrong type", REG_SZ, 0, 0, FALSE},
    };
    for (const Row& row : rows) {
        // Each row starts without the value; otherwise "missing" would still see the 2 written by
        // the row before it.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
        if (row.type == REG_DWORD) {
            RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD,
                            &row.value, sizeof(row.value));
        } else if (row.type == REG_SZ) {
            // The size is in bytes and includes the terminator: 2 * 2 = 4, as long as a DWORD.
            // Only the type tells this value from a number, so a reader that checks just the
            // length would make a call here.
            RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_SZ, L"0",
                            2 * sizeof(wchar_t));
        }
        g_dwmCalls.clear();
        Win32Window::ApplySystemTheme(window);
        // Printed before the checks, so that a failure below it can be matched to its row.
        std::fprintf(stderr, "row %s\n", row.name);
        CHECK_EQ(ll(g_dwmCalls.size()), ll(row.expectedCalls));
        // Rows that expect no call have no first element to look at.
        if (!g_dwmCalls.empty()) {
            CHECK_EQ(ll(g_dwmCalls[0].attribute), 20LL);
            CHECK_EQ(ll(g_dwmCalls[0].value), ll(row.expectedDark));
            CHECK_EQ(ll(g_dwmCalls[0].size), 4LL);
        }
    }
    // The frame follows a theme change while the window is open.
    DWORD dark = 0;
    // The last row left a string behind. A valid number is needed again for the open below to make
    // its one call.
    RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &dark,
                    sizeof(dark));
    g_dwmCalls.clear();
    Win32Window probe;
    CHECK(probe.OpenWindow(L"theme", 10, 10, 200, 100));
    CHECK_EQ(ll(g_dwmCalls.size()), 1LL);
    // Sent, not posted: the handler has finished when this returns, so the count can be read
    // without running the message loop.
    SendMessageW(probe.WindowHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    CHECK_EQ(ll(g_dwmCalls.size()), 2LL);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
    DestroyWindow(window);
    SetDwmSetWindowAttributeFunction(nullptr);
}

// --- text conversion and arguments --------------------------------------------------------------
void caseWideToUtf8()
{
    CHECK_EQ(WideToUtf8(nullptr), std::string());
    CHECK_EQ(WideToUtf8(L""), std::string());
    CHECK_EQ(WideToUtf8(L"plain"), std::string("plain"));
    CHECK_EQ(WideToUtf8(L"zw\u00f6lf \u20ac"), std::string("zw\xc3\xb6lf \xe2\x82\xac"));
    const wchar_t pair[] = {0xD83D, 0xDE91, 0}; // one character outside the basic plane
    // The pair D83D DE91 is U+1F691 and becomes one four-byte sequence, not two of three bytes.
    CHECK_EQ(WideToUtf8(pair), std::string("\xf0\x9f\x9a\x91"));
    const wchar_t loneHigh[] = {L'a', 0xD800, L'b', 0};
    // One unpaired surrogate empties the whole result; the valid "a" and "b" around it are not
    // kept.
    CHECK_EQ(WideToUtf8(loneHigh), std::string());
    const wchar_t loneLow[] = {0xDC00, 0};
    CHECK_EQ(WideToUtf8(loneLow), std::string());
}

// Runs in the second process that `runEntryArgumentsChild` starts. One line is written per
// argument, so an empty argument is an empty line and keeps its place.
void caseEntryArgumentsChild(const char* outputPath)
{
    FILE* out = std::fopen(outputPath, "wb");
    if (!out) {
        ++g_failures;
        return;
    }
    for (const auto& argument : EntryArguments()) {
        std::fprintf(out, "%s\n", argument.c_str());
    }
    std::fclose(out);
}

// Starts this same program as a child and returns the arguments it saw. `extraArguments` is
// appended to the command line as it stands, so the caller supplies the leading space and the
// quoting.
std::vector<std::string> runEntryArgumentsChild(const std::wstring& extraArguments)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring output = std::wstring(temp) + L"nelvo_entry_arguments.txt";
    // Keeps the lines of an earlier run from being read as this one's.
    DeleteFileW(output.c_str());
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" entry-arguments-child \"" +
                               output + L"\"" + extraArguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the mutable buffer from `data()`.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ++g_failures;
        return {};
    }
    WaitForSingleObject(process.hProcess, 20000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::vector<std::string> lines;
    if (FILE* in = _wfopen(output.c_str(), L"rb")) {
        std::string line;
        for (int c; (c = std::fgetc(in)) != EOF;) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += char(c);
            }
        }
        std::fclose(in);
    }
    // The child's own case arguments come first.
    if (lines.size() >= 2) {
        // These are the case name and the output path. The program's own name is not in the list,
        // or the expected lists would be off by one.
        lines.erase(lines.begin(), lines.begin() + 2);
    }
    return lines;
}

void caseEntryArguments()
{
    CHECK_EQ(runEntryArgumentsChild(L""), std::vector<std::string>{});
    std::wstring mixed = L" first \"\" \"";
    mixed += wchar_t(0xD800);
    mixed += L"x\" \"zw\u00f6lf \u20ac\" last";
    CHECK_EQ(runEntryArgumentsChild(mixed),
             (std::vector<std::string>{"first", "", "", "zw\xc3\xb6lf \xe2\x82\xac", "last"}));
}

// --- the host window ----------------------------------------------------------------------------
void caseDpi(int argc, char** argv)
{
    // The program name, the case name and four numbers make six.
    if (argc < 6) {
        ++g_failures;
        return;
    }
    Win32Window window;
    CHECK(window.OpenWindow(L"dpi", 80, 60, 1440, 900));
    RECT rect{};
    GetWindowRect(window.WindowHandle(), &rect);
    std::fprintf(stderr, "monitor dpi %u\n",
                 nelvo::monitorDpi(MonitorFromPoint(POINT{80, 60}, MONITOR_DEFAULTTONEAREST)));
    CHECK_EQ(ll(rect.left), std::atoll(argv[2]));
    CHECK_EQ(ll(rect.top), std::atoll(argv[3]));
    CHECK_EQ(ll(rect.right - rect.left), std::atoll(argv[4]));
    CHECK_EQ(ll(rect.bottom - rect.top), std::atoll(argv[5]));
}

void caseFirstFrame()
{
    EngineWindow window(testProject());
    CHECK(window.OpenWindow(L"Nelvo Alerts", 80, 60, 1440, 900));
    HWND handle = window.WindowHandle();
    CHECK(!IsWindowVisible(handle));
    // Still hidden while the engine has not rendered (its first frame is 300 ms away).
    pumpUntil([] { return false; }, 100);
    // The predicate above never holds, so the loop handled messages for the full 100 ms. That wait
    // must stay shorter than the engine's 300 ms, or the window could rightly be visible here.
    CHECK(!IsWindowVisible(handle));
    CHECK(pumpUntil([&] { return IsWindowVisible(handle) != FALSE; }, 5000));

    // The view fills the client area and follows its size.
    HWND view = GetWindow(handle, GW_CHILD);
    CHECK(view != nullptr);
    // The window belongs to this thread, so its size messages are handled before the call returns
    // and the view can be measured at once.
    SetWindowPos(handle, nullptr, 0, 0, 900, 700, SWP_NOZORDER | SWP_NOMOVE);
    RECT client{};
    RECT content{};
    GetClientRect(handle, &client);
    GetClientRect(view, &content);
    CHECK_EQ(ll(content.right), ll(client.right));
    CHECK_EQ(ll(content.bottom), ll(client.bottom));

    // A move to a monitor of another DPI takes the suggested rectangle exactly.
    RECT suggested{200, 150, 200 + 1800, 150 + 1125};
    // 120 is 125 % of the standard 96 DPI, and the suggested size matches: 1440 * 1.25 = 1800 and
    // 900 * 1.25 = 1125.
    SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    GetWindowRect(handle, &now);
    CHECK_EQ(ll(now.left), 200LL);
    CHECK_EQ(ll(now.top), 150LL);
    CHECK_EQ(ll(now.right - now.left), 1800LL);
    CHECK_EQ(ll(now.bottom - now.top), 1125LL);
}

// Expects the reload counter to start at 0 and reads it as a running total: 0 before the window
// opens, 1 after one message, and still 1 once the window is destroyed.
void caseFontChange()
{
    ProbeWindow window(testProject());
    // Before a view exists: nothing to reload.
    window.HandleMessage(nullptr, WM_FONTCHANGE, 0, 0);
    CHECK_EQ(ll(standInFontReloads()), 0LL);

    CHECK(window.OpenWindow(L"Nelvo Alerts", 80, 60, 1440, 900));
    HWND handle = window.WindowHandle();
    SendMessageW(handle, WM_FONTCHANGE, 0, 0);
    CHECK_EQ(ll(standInFontReloads()), 1LL);

    // After the window and with it the view controller are gone.
    DestroyWindow(handle);
    CHECK(!IsWindow(handle));
    // Called directly, since a message can no longer be sent to the destroyed handle.
    window.HandleMessage(nullptr, WM_FONTCHANGE, 0, 0);
    CHECK_EQ(ll(standInFontReloads()), 1LL);
}

// Opening again on the same object replaces its window. The first handle is saved beforehand
// because `WindowHandle` then gives the new one.
void caseOpenTwice()
{
    Win32Window window;
    CHECK(window.OpenWindow(L"first", 10, 10, 300, 200));
    HWND first = window.WindowHandle();
    CHECK(window.OpenWindow(L"second", 10, 10, 300, 200));
    CHECK(!IsWindow(first));
    CHECK(IsWindow(window.WindowHandle()));
}
} // namespace

// Runs one case per process, so the failure count and the replaced setter cannot leak from one
// case into another. Exit code 2 means a missing or unknown case name, as distinct from 1 for
// failed checks.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: host_window_tests <case>\n", stderr);
        return 2;
    }
    const std::string name = argv[1];
    // "entry-arguments-child" is the helper that "entry-arguments" launches, not a test by itself;
    // without a path it writes to the null device.
    const std::map<std::string, std::function<void()>> cases = {
        {"theme", caseTheme},
        {"wide-to-utf8", caseWideToUtf8},
        {"entry-arguments", caseEntryArguments},
        {"entry-arguments-child", [&] { caseEntryArgumentsChild(argc > 2 ? argv[2] : "nul"); }},
        {"dpi", [&] { caseDpi(argc, argv); }},
        {"first-frame", caseFirstFrame},
        {"font-change", caseFontChange},
        {"open-twice", caseOpenTwice},
    };
    const auto it = cases.find(name);
    if (it == cases.end()) {
        std::fprintf(stderr, "unknown case %s\n", name.c_str());
        return 2;
    }
    it->second();
    if (g_failures) {
        std::fprintf(stderr, "%s: %d check(s) failed\n", name.c_str(), g_failures);
        return 1;
    }
    std::fprintf(stderr, "%s: passed\n", name.c_str());
    return 0;
}
