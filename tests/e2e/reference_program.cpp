// The example's own Win32 calls and nothing else, written flat in one file: the same class,
// window and five controls, two workers at the lowest priority, one mutex held over a guarded
// cycle, one post per cycle and Sleep(1), a label update on every tenth equal report and on
// every unequal one, the same mode switch and the same shutdown (increment worker stopped and
// joined, then the decrement worker, then the mutex closed). The live figures measure the
// example against it in the same run, so that what this work itself costs under Wine cancels
// out and only what the example adds is left. It also notes the moments of its close
// (close_phases.h), which the example itself has no place for.
#include <windows.h>
#include <process.h>

#include "measured_window.h"

namespace
{

constexpr UINT WM_COUNTER_REPORT = WM_USER + 1;
constexpr int IDC_EQUAL_COUNT = 103;
constexpr int IDC_UNEQUAL_COUNT = 104;
constexpr int IDC_GUARD_BUTTON = 105;

// Shift-JIS, as in the example: 排他制御 ON / OFF / ..., ｶｳﾝﾀ == 10, ｶｳﾝﾀ != 10.
const char kOn[] = "\x94\x72\x91\xBC\x90\xA7\x8C\xE4 ON";
const char kOff[] = "\x94\x72\x91\xBC\x90\xA7\x8C\xE4 OFF";
const char kSwitching[] = "\x94\x72\x91\xBC\x90\xA7\x8C\xE4 ...";

struct Worker
{
    HANDLE hThread;
    LONG step;
    volatile LONG stop;
    HWND hwndTarget;
};

volatile LONG g_counter = 10;
volatile LONG g_guarded = 1;
HANDLE g_hMutex = nullptr;
Worker g_workers[2] = {{nullptr, +1, 0, nullptr}, {nullptr, -1, 0, nullptr}};
HWND g_hwndEqual = nullptr;
HWND g_hwndUnequal = nullptr;
HWND g_hwndButton = nullptr;
DWORD g_equalCount = 0;
DWORD g_unequalCount = 0;
bool g_skipNextReport = false;
unsigned WINAPI Probe(void* argument)
{
    Worker* worker = static_cast<Worker*>(argument);
    const LONG step = worker->step;
    while (worker->stop == 0)
    {
        const bool guarded = g_guarded != 0;
        if (!guarded || WaitForSingleObject(g_hMutex, INFINITE) == WAIT_OBJECT_0)
        {
            step > 0 ? InterlockedIncrement(&g_counter) : InterlockedDecrement(&g_counter);
            const LONG tag = g_guarded;
            const LONG report = g_counter - step;
            PostMessageA(worker->hwndTarget, WM_COUNTER_REPORT, static_cast<WPARAM>(report), tag);
            step > 0 ? InterlockedDecrement(&g_counter) : InterlockedIncrement(&g_counter);
            if (guarded)
                ReleaseMutex(g_hMutex);
        }
        Sleep(1);
    }
    return 0;
}

void ShowCount(HWND hwndLabel, DWORD count)
{
    char text[16];
    wsprintfA(text, "%u", count);
    SetWindowTextA(hwndLabel, text);
}

LRESULT CALLBACK ReferenceWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_COMMAND:
        if (wParam != IDC_GUARD_BUTTON)
            break;
        SetWindowTextA(g_hwndButton, kSwitching);
        g_skipNextReport = true;
        g_guarded = g_guarded == 0 ? 1 : 0;
        g_equalCount = g_unequalCount = 0;
        SetWindowTextA(g_hwndEqual, "0");
        SetWindowTextA(g_hwndUnequal, "0");
        SetWindowTextA(g_hwndButton, g_guarded != 0 ? kOn : kOff);
        return 0;
    case WM_COUNTER_REPORT:
        if (lParam != g_guarded)
            return 0;
        if (g_skipNextReport)
            g_skipNextReport = false;
        else if (static_cast<LONG>(wParam) == 10)
        {
            if (++g_equalCount % 10 == 0)
                ShowCount(g_hwndEqual, g_equalCount);
        }
        else
            ShowCount(g_hwndUnequal, ++g_unequalCount);
        return 0;
    }
    return MeasuredWndProc(hwnd, message, wParam, lParam);
}

void StopWorker(Worker& worker)
{
    if (worker.hThread == nullptr)
        return;
    worker.stop = 1;
    ResumeThread(worker.hThread);
    WaitForSingleObject(worker.hThread, INFINITE);
    CloseHandle(worker.hThread);
    worker.hThread = nullptr;
}

} // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int nCmdShow)
{
    // Made before anything else, so that a peer which sees the window can open it.
    g_closePhases = MapClosePhases(GetCurrentProcessId(), true);

    if (RegisterMeasuredClass(hInstance, ReferenceWndProc) == 0)
        return 0;
    g_hMutex = CreateMutexA(nullptr, FALSE, nullptr);
    const HWND hwnd = CreateMeasuredWindow(hInstance);
    if (hwnd == nullptr)
        return 1;

    // The workers start before the controls exist, as the example's do.
    for (Worker& worker : g_workers)
    {
        worker.hwndTarget = hwnd;
        unsigned threadId = 0;
        worker.hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Probe, &worker, 0, &threadId));
        SetThreadPriority(worker.hThread, THREAD_PRIORITY_LOWEST);
    }

    const DWORD labelStyle = WS_CHILD | WS_VISIBLE | SS_RIGHT;
    auto control = [&](const char* className, const char* text, DWORD style, int x, int y, int width, int id) {
        CreateWindowExA(0, className, text, style, x, y, width, 30, hwnd,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), hInstance, nullptr);
    };
    control("STATIC", "\xB6\xB3\xDD\xC0 == 10", labelStyle, 20, 20, 100, 101);
    control("STATIC", "\xB6\xB3\xDD\xC0 != 10", labelStyle, 20, 60, 100, 102);
    control("BUTTON", kOn, WS_CHILD | WS_VISIBLE, 260, 20, 110, IDC_GUARD_BUTTON);
    control("STATIC", "0", labelStyle, 140, 60, 100, IDC_UNEQUAL_COUNT);
    control("STATIC", "0", labelStyle, 140, 20, 100, IDC_EQUAL_COUNT);
    g_hwndEqual = GetDlgItem(hwnd, IDC_EQUAL_COUNT);
    g_hwndUnequal = GetDlgItem(hwnd, IDC_UNEQUAL_COUNT);
    g_hwndButton = GetDlgItem(hwnd, IDC_GUARD_BUTTON);
    ShowWindow(hwnd, nCmdShow);
    UpdateWindow(hwnd);

    MSG msg = {};
    const BOOL result = RunNotedMessageLoop(msg);

    StopWorker(g_workers[0]);
    NoteClosePhase(&ClosePhases::firstJoined);
    StopWorker(g_workers[1]);
    NoteClosePhase(&ClosePhases::secondJoined);
    CloseHandle(g_hMutex);
    NoteClosePhase(&ClosePhases::returning);
    return result == -1 ? 1 : static_cast<int>(msg.wParam);
}
