#pragma once

#include <string>
#include <windows.h>

// A top-level window sized for its monitor's DPI, following the user's light or dark app theme,
// with one child window filling its client area. Subclasses hook creation and destruction.
class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();

    // Origin and size in logical pixels (96 dots per inch). True when the window exists and
    // OnOpened succeeded. The window is created hidden.
    bool OpenWindow(const std::wstring& title, int x, int y, int width, int height);
    void Teardown();
    void AttachContent(HWND content);
    bool ShowNormal();
    void SetQuitWhenClosed(bool quitWhenClosed);
    RECT ClientRect() const;
    HWND WindowHandle() const { return m_window; }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam);
    static void ApplySystemTheme(HWND window);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnOpened();
    virtual void OnClosed();

private:
    bool m_quitWhenClosed = false;
    HWND m_window = nullptr;
    HWND m_content = nullptr;
};

// Replaceable so that tests can see the call without a compositor.
using DwmSetWindowAttributeFunction = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
void SetDwmSetWindowAttributeFunction(DwmSetWindowAttributeFunction function);
