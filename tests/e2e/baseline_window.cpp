// The least Win32 window program: the same class, title and size as the example, with no
// threads and no controls. The live figures measure it beside the example, so that what
// Wine itself costs for a window cancels out. It notes the moments of its close as the
// reference program does (close_phases.h).
#include <windows.h>

#include "measured_window.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int nCmdShow)
{
    g_closePhases = MapClosePhases(GetCurrentProcessId(), true);
    if (RegisterMeasuredClass(hInstance, MeasuredWndProc) == 0)
        return 0;
    const HWND hwnd = CreateMeasuredWindow(hInstance);
    if (hwnd == nullptr)
        return 1;
    ShowWindow(hwnd, nCmdShow);
    UpdateWindow(hwnd);

    MSG msg = {};
    const BOOL result = RunNotedMessageLoop(msg);
    NoteClosePhase(&ClosePhases::returning);
    return result == -1 ? 1 : static_cast<int>(msg.wParam);
}
