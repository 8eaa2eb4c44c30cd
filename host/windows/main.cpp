#include "engine/windows/engine_windows.h"
#include "engine_window.h"
#include "utils.h"

#include <algorithm>
#include <objbase.h>
#include <windows.h>

namespace {
// The window's origin and size in logical pixels: as asked where that fits the work area of its
// monitor; on a smaller monitor, or beside the taskbar, no larger than that area and moved the
// least that brings it inside, so that the tab bar and the right edge are in reach.
RECT FitToWorkArea(int x, int y, int width, int height)
{
    RECT placed{x, y, x + width, y + height};
    HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) {
        return placed;
    }
    // The work area in logical pixels, rounded inwards: the window is scaled up from these.
    const double scale = nelvo::monitorDpi(monitor) / 96.0;
    const int left = int(info.rcWork.left / scale + 0.999);
    const int top = int(info.rcWork.top / scale + 0.999);
    const int right = int(info.rcWork.right / scale);
    const int bottom = int(info.rcWork.bottom / scale);
    if (right <= left || bottom <= top) {
        return placed;
    }
    const int w = std::min(width, right - left);
    const int h = std::min(height, bottom - top);
    const int fittedX = std::clamp(x, left, right - w);
    const int fittedY = std::clamp(y, top, bottom - h);
    return RECT{fittedX, fittedY, fittedX + w, fittedY + h};
}
} // namespace

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE previous, wchar_t* commandLine, int show)
{
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;
    // Output goes to the console of whoever started us; a console of our own only under a
    // debugger, never for a program started from the desktop.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
        OpenDebugConsole();
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    nelvo::EngineProject project = BuildEngineProject(L"data");
    project.entryPointArguments = EntryArguments();

    auto window = std::make_unique<EngineWindow>(project);
    const RECT placed = FitToWorkArea(80, 60, 1440, 900);
    if (!window->OpenWindow(L"Nelvo Alerts", placed.left, placed.top, placed.right - placed.left,
                            placed.bottom - placed.top)) {
        window.reset();
        CoUninitialize();
        return 1;
    }
    window->SetQuitWhenClosed(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    window.reset();
    return 0;
}
