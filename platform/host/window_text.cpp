// Window texts and the default window procedure. Texts are bytes: Shift-JIS passes through.
#include "explorer/world.h"

namespace host
{

namespace
{

bool SetTextLocked(HWND hwnd, const char* text)
{
    Window* window = FindWindowLocked(hwnd);
    if (window == nullptr)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    window->text = text != nullptr ? text : "";
    return true;
}

bool SetTextDirect(HWND hwnd, const char* text)
{
    // A top-level window's title is what FindWindowA finds it by, from any thread: a step of its
    // own that changes the tree. A window never becomes a child or stops being one, so a look
    // before the point says which it is.
    bool topLevel = false;
    {
        Lock lock(State().lock);
        const Window* window = FindWindowLocked(hwnd);
        topLevel = window != nullptr && window->parent == nullptr;
    }
    if (!topLevel)
    {
        Lock lock(State().lock);
        return SetTextLocked(hwnd, text);
    }
    VisibleStep step(ExploreOp::Retitle);
    step.event.address = hwnd;
    step.event.object = Kind::WindowTree;
    step.Touch(Kind::WindowTree, 0, true);
    Lock lock(State().lock);
    step.event.value = SetTextLocked(hwnd, text);
    return step.event.value != 0;
}

int GetTextDirect(HWND hwnd, char* buffer, std::size_t size)
{
    Lock lock(State().lock);
    const Window* window = FindWindowLocked(hwnd);
    if (window == nullptr)
    {
        Fail(ERROR_INVALID_WINDOW_HANDLE);
        return CopyText(std::string(), buffer, size);
    }
    return CopyText(window->text, buffer, size);
}

} // namespace

} // namespace host

using namespace host;

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_NCCREATE:
    {
        // The window's text comes from here, as on Windows.
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (create != nullptr && create->lpszName != nullptr)
            SetTextDirect(hwnd, create->lpszName);
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT:
        return SetTextDirect(hwnd, reinterpret_cast<const char*>(lParam)) ? TRUE : FALSE;
    case WM_GETTEXT:
        return GetTextDirect(hwnd, reinterpret_cast<char*>(lParam), wParam);
    case WM_GETTEXTLENGTH:
    {
        Lock lock(State().lock);
        const Window* window = FindWindowLocked(hwnd);
        return window != nullptr ? static_cast<LRESULT>(window->text.size()) : 0;
    }
    }
    return 0;
}

LRESULT WINAPI CallWindowProcA(WNDPROC procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return procedure != nullptr ? procedure(hwnd, message, wParam, lParam) : 0;
}

// As on Windows, each of these sends its message to the window, to be handled on its own
// thread: a window of another thread answers once that thread retrieves messages.
BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text)
{
    return SendFromCall(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != FALSE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount)
{
    if (text == nullptr || maxCount <= 0)
        return 0;
    text[0] = '\0';
    return static_cast<int>(
        SendFromCall(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

int WINAPI GetWindowTextLengthA(HWND hwnd)
{
    return static_cast<int>(SendFromCall(hwnd, WM_GETTEXTLENGTH, 0, 0));
}
