#include "scenarios/program_scenario.h"

#include <string>

#include "monitor/counter_monitor.h"
#include "monitor/main_window.h"
#include "platform/host/host_hooks.h"
#include "race/shared_state.h"
#include "race/worker_thread.h"
#include "scenarios/support/expected_texts.h"
#include "scenarios/support/expected_window.h"
#include "scenarios/support/program_state.h"
#include "scenarios/support/exploration.h"
#include "scenarios/support/check.h"
#include "scenarios/support/message_pump.h"
#include "scenarios/support/window_text.h"

namespace
{

// What the observer last saw of the program, and what it makes of the report in hand.
struct Seen
{
    DWORD equal = 0;
    DWORD unequal = 0;
    BYTE skip = 0;
    bool reportInHand = false;
    bool tagChecked = false;
    long long tag = 0;
    // Tallies when the main window was destroyed, or -1 before that.
    long long talliesAtDestroy = -1;
};

Seen g_seen;

bool IsUi(const ExploreEvent& event)
{
    return event.thread == 0;
}

// Sees the program's tallies and skip flag between steps and adds what the UI thread made of
// each report to the trace; remembers the tallies when the main window is destroyed.
void ObserveProgram(const ExploreEvent& event)
{
    // What the UI thread did between its steps shows at the next step of any thread.
    if (g_skipNextReport != g_seen.skip)
    {
        if (g_skipNextReport != 0)
            HostExploreNote(0, "arms the skip: the next report of the new mode will be dropped");
        else
            HostExploreNote(0, "drops it: the first report of its mode after a switch (the skip)");
        g_seen.reportInHand = false;
    }
    if (g_equalCount < g_seen.equal || g_unequalCount < g_seen.unequal)
        HostExploreNote(0, "sets both counts back to 0");
    if (g_equalCount > g_seen.equal)
        HostExploreNote(0, "tallies it as equal (equal count " + std::to_string(g_equalCount) + ")");
    if (g_unequalCount > g_seen.unequal)
        HostExploreNote(0, "tallies it as UNEQUAL (unequal count " + std::to_string(g_unequalCount) + ")");
    if (g_equalCount != g_seen.equal || g_unequalCount != g_seen.unequal)
        g_seen.reportInHand = false;
    g_seen.equal = g_equalCount;
    g_seen.unequal = g_unequalCount;
    g_seen.skip = g_skipNextReport;

    if (!IsUi(event))
        return;
    const bool tagCheck = event.op == ExploreOp::Load && event.address == &g_guarded;
    if (g_seen.reportInHand && g_seen.tagChecked && !tagCheck)
    {
        HostExploreNote(0, "drops it: tag " + std::to_string(g_seen.tag) + " is not the mode now");
        g_seen.reportInHand = false;
    }
    if (event.op == ExploreOp::GetMessage && event.message == WM_COUNTER_REPORT)
    {
        g_seen.reportInHand = true;
        g_seen.tagChecked = false;
        g_seen.tag = static_cast<long long>(event.lParam);
    }
    else if (g_seen.reportInHand && tagCheck)
    {
        g_seen.tagChecked = true;
    }
    if (event.op == ExploreOp::DestroyWindow && event.windowId == 0)
        g_seen.talliesAtDestroy = static_cast<long long>(g_equalCount) + g_unequalCount;
}

void WaitForTheControls()
{
    HostWaitUntil(
        [] {
            const HWND hwnd = FindMainWindow();
            return hwnd != nullptr && GetDlgItem(hwnd, expected::IDC_EQUAL_COUNT) != nullptr;
        },
        "the main window has its five controls");
}

// The peer: closes the window as soon as it has its controls.
unsigned WINAPI PeerMain(void*)
{
    WaitForTheControls();
    PostMessageA(FindMainWindow(), WM_CLOSE, 0, 0);
    return 0;
}

// The peer that clicks first, as another program would: a send to the button, which the UI
// thread handles in its message loop while the peer waits, and then the close.
unsigned WINAPI ClickingPeerMain(void*)
{
    WaitForTheControls();
    const HWND hwndMain = FindMainWindow();
    SendMessageA(GetDlgItem(hwndMain, expected::IDC_GUARD_BUTTON), BM_CLICK, 0, 0);
    PostMessageA(hwndMain, WM_CLOSE, 0, 0);
    return 0;
}

} // namespace

void CloseByAPeer(bool clickFirst)
{
    const std::size_t handles = HostOpenHandleCount();
    unsigned peerId = 0;
    const HANDLE hPeer = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, clickFirst ? ClickingPeerMain : PeerMain, nullptr, 0, &peerId));
    if (!Check(hPeer != nullptr, "_beginthreadex made no peer"))
        return;

    char commandLine[] = "";
    const int exitCode = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWNORMAL);
    const int windowsLeft = ThreadWindowCount();

    WaitForSingleObject(hPeer, INFINITE);
    CloseHandle(hPeer);
    UnregisterClassA(kMainClassName, GetModuleHandleA(nullptr));

    CheckEqual(exitCode, 0, "WinMain's exit code");
    CheckEqual(windowsLeft, 0, "WinMain returned with its window standing");
    Check(g_monitor == nullptr, "WinMain returned with g_monitor still set");
    Check(g_mutex == nullptr, "WinMain returned with g_mutex still set");
    CheckEqual(SharedLoad(g_counter), 10, "the counter does not rest at 10 once both workers have stopped");
    CheckEqual(static_cast<long long>(HostOpenHandleCount()), static_cast<long long>(handles), "a handle was left open");
    CheckEqual(static_cast<long long>(g_equalCount) + g_unequalCount, g_seen.talliesAtDestroy,
               "a report was tallied after the window was destroyed");
    if (clickFirst)
        CheckEqual(SharedLoad(g_guarded), 0, "the peer's click, handled before its close, did not switch the mode");
    // Read one after the other, as written: the operands of + come in whatever order a compiler
    // chooses, and the page's and the terminal's compilers choose differently.
    const LONG mode = SharedLoad(g_guarded);
    const LONG counter = SharedLoad(g_counter);
    Outcome("exit code " + std::to_string(exitCode) + ", tallied " + std::to_string(g_equalCount) + " equal and " +
            std::to_string(g_unequalCount) + " unequal, mode " + std::to_string(mode) + ", counter " +
            std::to_string(counter));
}

void ClickWhileWorkersRun(int clicks)
{
    const std::size_t handles = HostOpenHandleCount();
    const HINSTANCE hInstance = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = kMainClassName;
    if (!Check(RegisterClassExA(&wc) != 0, "the main window's class was not registered"))
        return;
    MutexLock mutex;
    g_mutex = &mutex;
    const HWND hwndMain = CreateWindowExA(0, kMainClassName, kMainTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                          CW_USEDEFAULT, 400, 150, nullptr, nullptr, hInstance, nullptr);
    if (!Check(hwndMain != nullptr, "the main window was not made"))
        return;
    const auto control = [&](int id, const char* className, const char* text) {
        return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE, 0, 0, 100, 30, hwndMain,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), hInstance, nullptr);
    };
    g_monitor = new CounterMonitor(hwndMain);
    // Made one by one, so that every compiler makes them in the same order (as arguments of
    // one call, the order would be the compiler's).
    const HWND hwndButton = control(expected::IDC_GUARD_BUTTON, "BUTTON", kGuardOnCaption.c_str());
    const HWND hwndUnequal = control(expected::IDC_UNEQUAL_COUNT, "STATIC", "0");
    const HWND hwndEqual = control(expected::IDC_EQUAL_COUNT, "STATIC", "0");
    g_monitor->SetControls(hwndEqual, hwndUnequal, hwndButton);

    // Like a user, who clicks while the counts move: the UI thread waits for a report and shows
    // it, then the click comes.
    for (int click = 0; click < clicks; ++click)
    {
        DispatchNextMessage();
        SendMessageA(hwndButton, BM_CLICK, 0, 0);
    }
    HostWaitUntilWorkersParked();
    PumpMessages();

    delete g_monitor;
    g_monitor = nullptr;
    g_mutex = nullptr;
    DestroyWindow(hwndMain);
    UnregisterClassA(kMainClassName, hInstance);
    CheckEqual(SharedLoad(g_counter), 10, "the counter does not rest at 10 once both workers have stopped");
    // And the mutex, closed on return.
    CheckEqual(static_cast<long long>(HostOpenHandleCount()), static_cast<long long>(handles + 1), "a handle was left open");
    // One after the other, as written (CloseByAPeer says why).
    const LONG mode = SharedLoad(g_guarded);
    const LONG counter = SharedLoad(g_counter);
    Outcome("tallied " + std::to_string(g_equalCount) + " equal and " + std::to_string(g_unequalCount) +
            " unequal, mode " + std::to_string(mode) + ", skip " + std::to_string(g_skipNextReport) + ", counter " +
            std::to_string(counter));
}

Exploration ProgramExploration(const char* title, int preemptions, int cycles)
{
    Exploration exploration;
    exploration.title = title;
    exploration.preemptions = preemptions;
    exploration.cycles = cycles;
    exploration.threads = {{PeerMain, "peer"}, {ClickingPeerMain, "peer"}};
    exploration.beforeEach = [] {
        ResetProgramState();
        g_seen = Seen{};
    };
    exploration.observer = ObserveProgram;
    exploration.tallies = [] { return WindowTallies{g_equalCount, g_unequalCount, g_skipNextReport != 0}; };
    return exploration;
}
