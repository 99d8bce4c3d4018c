// The example's window class and main window, made as the example makes them, for the two
// programs that the live figures measure beside it (the reference and the baseline).
#pragma once

#include <windows.h>

#include "close_phases.h"

inline ATOM RegisterMeasuredClass(HINSTANCE hInstance, WNDPROC wndProc)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = wndProc;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "mirvantol";
    wc.hIconSm = LoadIconA(nullptr, IDI_WINLOGO);
    return RegisterClassExA(&wc);
}

inline HWND CreateMeasuredWindow(HINSTANCE hInstance)
{
    return CreateWindowExA(0, "mirvantol", "MultiThread example", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           400, 150, nullptr, nullptr, hInstance, nullptr);
}

// What both do with the messages they do not handle themselves: the default close, noted; the
// quit message when the window is destroyed; the default procedure for everything else. It is
// the whole window procedure of the baseline.
inline LRESULT CALLBACK MeasuredWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_CLOSE:
        return NotedClose(hwnd, wParam, lParam);
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
