// A window class whose procedure records every message it gets, for comparing with a const
// table of the expected order.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct Recorded
{
    HWND hwnd;
    UINT message;

    bool operator==(const Recorded&) const = default;
};

// Messages seen by RecordingProc on this thread, in order (defined in recording_window.cpp:
// mingw-w64 cannot link an inline thread_local of a class type).
extern thread_local std::vector<Recorded> t_recorded;

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    t_recorded.push_back({hwnd, message});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A window class of that name (each test picks its own) with the given procedure, for as
// long as the object lives, so that a test can run again in the same process.
class TestClass
{
public:
    explicit TestClass(const char* name, WNDPROC procedure = RecordingProc) : name(name)
    {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = procedure;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = name;
        atom = RegisterClassExA(&wc);
    }
    ~TestClass() { UnregisterClassA(name, GetModuleHandleA(nullptr)); }

    TestClass(const TestClass&) = delete;
    TestClass& operator=(const TestClass&) = delete;

    const char* name;
    ATOM atom = 0;
};

inline HWND CreateTopLevel(const char* className, const char* title = "", DWORD style = WS_OVERLAPPEDWINDOW)
{
    return CreateWindowExA(0, className, title, style, CW_USEDEFAULT, CW_USEDEFAULT, 400, 150, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

inline HWND CreateChild(HWND hwndParent, const char* className, int id, const char* text = "", int x = 0, int y = 0,
                        int width = 10, int height = 10)
{
    return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE, x, y, width, height, hwndParent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
}

inline std::string WindowText(HWND hwnd)
{
    char text[256];
    const int length = GetWindowTextA(hwnd, text, sizeof text);
    return std::string(text, static_cast<std::size_t>(length));
}

template <typename Body>
unsigned WINAPI RunBody(void* body)
{
    return (*static_cast<Body*>(body))();
}

// Starts a thread with _beginthreadex that runs `body`, and returns its handle.
template <typename Body>
HANDLE StartThread(Body& body, unsigned flags = 0, unsigned* threadId = nullptr)
{
    unsigned id = 0;
    const std::uintptr_t handle =
        _beginthreadex(nullptr, 0, RunBody<Body>, &body, flags, threadId != nullptr ? threadId : &id);
    return reinterpret_cast<HANDLE>(handle);
}

// A generous bound for waits on other threads; never a measure of speed.
constexpr DWORD kPatience = 30000;

// The calling thread's top-level windows. The system may give a thread a window of its own (an
// input method's, say) once it has windows, so a test compares with what it saw before.
inline BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM windows)
{
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(hwnd);
    return TRUE;
}

inline std::vector<HWND> ThreadWindows(DWORD threadId = GetCurrentThreadId())
{
    std::vector<HWND> windows;
    EnumThreadWindows(threadId, CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}
