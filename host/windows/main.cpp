#include "engine_window.h"
#include "utils.h"

#include <objbase.h>
#include <windows.h>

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
    if (!window->OpenWindow(L"Nelvo Alerts", 80, 60, 1440, 900)) {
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
