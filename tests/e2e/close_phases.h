// The moments of one close of a program that the live figures measure beside the example (the
// reference and the baseline), on the QueryPerformanceCounter clock, which is one clock for
// every process of the system. They live in a page of shared memory named after the program's
// process id: the peer writes when it posts WM_CLOSE, the program writes the rest as it shuts
// down, and the peer reads them once the program has ended. The example has no such notes.
#pragma once

#include <windows.h>

struct ClosePhases
{
    LONGLONG posted;          // the peer is about to post WM_CLOSE
    LONGLONG shown;           // ShowWindow and UpdateWindow have returned: the loop begins
    LONGLONG closeReceived;   // WM_CLOSE has reached the window procedure
    LONGLONG windowDestroyed; // the default close, DestroyWindow, has returned
    LONGLONG loopEnded;       // GetMessageA has returned 0
    LONGLONG firstJoined;     // the increment worker has ended and its handle is closed
    LONGLONG secondJoined;    // the same for the decrement worker
    LONGLONG returning;       // everything is released and WinMain returns
    // Between the post (or the loop's start, if later) and WM_CLOSE:
    LONG messagesAhead;          // messages dispatched
    LONG reportsAhead;           // of those, reports
    LONGLONG inGetMessage;       // time spent inside GetMessageA (sent messages, the system's own work)
    LONGLONG inDispatch;         // time spent dispatching
    LONGLONG longestDispatch;    // the longest single dispatch
    UINT longestMessage;         // and its message
};

inline LONGLONG ClosePhasesNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// The page of the process: made by the program itself (create), or opened by the peer. Null
// when it cannot be had. The program keeps its handle until it ends, since under Wine the
// name goes with the last handle; the peer needs only the view, which keeps the memory.
inline ClosePhases* MapClosePhases(DWORD processId, bool create)
{
    char name[64];
    wsprintfA(name, "Local\\mte-close-phases-%lu", processId);
    const HANDLE hMapping = create ? CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                        sizeof(ClosePhases), name)
                                   : OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (hMapping == nullptr)
        return nullptr;
    void* view = MapViewOfFile(hMapping, FILE_MAP_WRITE, 0, 0, sizeof(ClosePhases));
    if (!create || view == nullptr)
        CloseHandle(hMapping);
    return static_cast<ClosePhases*>(view);
}

// The program's side. Volatile: the peer reads and writes the same page.
inline volatile ClosePhases* g_closePhases = nullptr;

inline void NoteClosePhase(LONGLONG ClosePhases::*moment)
{
    if (g_closePhases != nullptr)
        g_closePhases->*moment = ClosePhasesNow();
}

// The window procedure's WM_CLOSE: the default close, with its start and end noted.
inline LRESULT NotedClose(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    NoteClosePhase(&ClosePhases::closeReceived);
    const LRESULT result = DefWindowProcA(hwnd, WM_CLOSE, wParam, lParam);
    NoteClosePhase(&ClosePhases::windowDestroyed);
    return result;
}

// The message loop as every window program has it, noting where the time goes between the
// peer's post and WM_CLOSE. Outside that span it adds one memory read per message. Returns
// GetMessageA's last result: 0 after WM_QUIT (msg.wParam is the exit code), -1 on failure.
inline BOOL RunNotedMessageLoop(MSG& msg)
{
    NoteClosePhase(&ClosePhases::shown);
    volatile ClosePhases* const phases = g_closePhases;
    for (;;)
    {
        const bool noting = phases != nullptr && phases->posted != 0 && phases->closeReceived == 0;
        const LONGLONG beforeGet = noting ? ClosePhasesNow() : 0;
        const BOOL result = GetMessageA(&msg, nullptr, 0, 0);
        if (result == 0 || result == -1)
        {
            NoteClosePhase(&ClosePhases::loopEnded);
            return result;
        }
        const LONGLONG beforeDispatch = noting ? ClosePhasesNow() : 0;
        if (noting)
            phases->inGetMessage = phases->inGetMessage + (beforeDispatch - beforeGet);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (noting && msg.message != WM_CLOSE)
        {
            const LONGLONG dispatch = ClosePhasesNow() - beforeDispatch;
            phases->inDispatch = phases->inDispatch + dispatch;
            phases->messagesAhead = phases->messagesAhead + 1;
            if (msg.message == WM_USER + 1)
                phases->reportsAhead = phases->reportsAhead + 1;
            if (dispatch > phases->longestDispatch)
            {
                phases->longestDispatch = dispatch;
                phases->longestMessage = msg.message;
            }
        }
    }
}
