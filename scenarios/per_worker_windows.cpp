#include "scenarios/per_worker_windows.h"

#include "monitor/counter_monitor.h"
#include "monitor/main_window.h"
#include "race/shared_state.h"
#include "scenarios/support/allocation_fault.h"
#include "scenarios/support/expected_texts.h"
#include "scenarios/support/expected_window.h"

namespace
{

// Not the program's title: a peer that looks for the program by class and title must never
// take these for it.
const char kIncrementTitle[] = "increment worker's reports";
const char kDecrementTitle[] = "decrement worker's reports";

HWND MakeWindow(const char* title)
{
    return CreateWindowExA(0, kMainClassName, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 400, 150,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

HWND MakeControl(HWND hwndParent, int id, const char* className, const char* text)
{
    return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE, 140, 20, 100, 30, hwndParent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
}

} // namespace

PerWorkerWindows::PerWorkerWindows()
    : registered(false), hwndIncrement(nullptr), hwndDecrement(nullptr), hwndButton(nullptr)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kMainClassName;
    registered = RegisterClassExA(&wc) != 0;
    hwndIncrement = MakeWindow(kIncrementTitle);
    hwndDecrement = MakeWindow(kDecrementTitle);
    if (hwndIncrement == nullptr || hwndDecrement == nullptr)
        return;
    hwndButton = MakeControl(hwndIncrement, expected::IDC_GUARD_BUTTON, "BUTTON", kGuardOffCaption.c_str());
    const HWND hwndEqual = MakeControl(hwndIncrement, expected::IDC_EQUAL_COUNT, "STATIC", "0");
    const HWND hwndUnequal = MakeControl(hwndIncrement, expected::IDC_UNEQUAL_COUNT, "STATIC", "0");

    g_mutex = new MutexLock;
    FailNothrowAllocations(0, 2);
    g_monitor = new CounterMonitor(hwndIncrement);
    if (PendingAllocationFaults() != 0)
    {
        // The monitor did not ask for its two workers the way this relies on.
        ClearAllocationFaults();
        delete g_monitor;
        g_monitor = nullptr;
        return;
    }
    g_monitor->SetControls(hwndEqual, hwndUnequal, hwndButton);
}

PerWorkerWindows::~PerWorkerWindows()
{
    delete g_monitor;
    g_monitor = nullptr;
    delete g_mutex;
    g_mutex = nullptr;
    if (hwndDecrement != nullptr)
        DestroyWindow(hwndDecrement);
    if (hwndIncrement != nullptr)
        DestroyWindow(hwndIncrement);
    // MainWndProc answers WM_DESTROY with PostQuitMessage; taken back out, so that the next
    // message loop of this thread is not ended by it.
    MSG quit;
    PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    if (registered)
        UnregisterClassA(kMainClassName, GetModuleHandleA(nullptr));
}

bool PerWorkerWindows::Made() const
{
    return registered && hwndButton != nullptr && g_monitor != nullptr && g_mutex != nullptr;
}
