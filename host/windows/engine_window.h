#pragma once

#include "engine/windows/engine_windows.h"
#include "win32_window.h"

#include <memory>

// The host window: the engine's view as its content, shown on the engine's first frame.
class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const nelvo::EngineProject& project);
    ~EngineWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnOpened() override;
    void OnClosed() override;

private:
    nelvo::EngineProject m_project;
    std::unique_ptr<nelvo::ViewController> m_viewController;
};
