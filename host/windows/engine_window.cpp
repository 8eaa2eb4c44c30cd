/*
 * Ties an engine's life to that of a Win32 window. OnOpened creates the controller at the client
 * area's size, registers the plug-ins, attaches the view's window and leaves showing to the
 * next-frame callback; OnClosed destroys the controller before the base class does its own
 * closing. While a controller exists, the view sees each message before the base class does.
 */
#include "engine_window.h"

#include "plugin_registration.h"

EngineWindow::EngineWindow(const nelvo::EngineProject& project) : m_project(project) {}

EngineWindow::~EngineWindow()
{
    m_viewController.reset();
}

LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until OnOpened makes the controller and again once OnClosed has moved it out; messages
    // then go straight to the base class.
    if (m_viewController) {
        if (const auto result = m_viewController->view()->handleTopLevelWindowProc(
                window, message, wparam, lparam)) {
            return *result;
        }
    }
    if (message == WM_FONTCHANGE && m_viewController) {
        m_viewController->engine()->reloadSystemFonts();
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

bool EngineWindow::OnOpened()
{
    if (!Win32Window::OnOpened()) {
        return false;
    }
    const RECT frame = ClientRect();
    m_viewController = std::make_unique<nelvo::ViewController>(frame.right - frame.left,
                                                               frame.bottom - frame.top, m_project);
    // A failed creation still yields a controller object, so only its parts tell the outcome.
    if (!m_viewController->engine() || !m_viewController->view()) {
        return false;
    }
    RegisterHostPlugins(m_viewController->engine());
    AttachContent(m_viewController->view()->nativeWindow());
    m_viewController->engine()->setNextFrameCallback([this] { ShowNormal(); });
    // The first frame may already be rendered; this makes another one pending.
    m_viewController->engine()->forceRedraw();
    return true;
}

void EngineWindow::OnClosed()
{
    if (m_viewController) {
        // Cleared before destruction, so messages sent while the engine shuts down do not
        // reach a half-destroyed controller.
        auto controller = std::move(m_viewController);
        controller.reset();
    }
    Win32Window::OnClosed();
}
