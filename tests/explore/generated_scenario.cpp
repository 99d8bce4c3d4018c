#include "tests/explore/generated_scenario.h"
#include <iostream>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <tuple>

#include "scenarios/support/schedule_class.h"

namespace
{

// The UI thread and up to three workers. Generate places actions on threads 0 to 2 only; the last
// slot is for the thread that StartLate starts.
constexpr int kMostThreads = 4;
const char* const kThreadNames[kMostThreads] = {"UI", "W1", "W2", "W3"};
// Generate draws target 0 or 1, so actions touch x or y; z is written by LateMain alone and shows
// in an outcome whether that thread has run.
const char* const kVariableNames[3] = {"x", "y", "z"};
// Target 0 is A, which RunScenario makes auto-reset, so one wait uses a set up; target 1 is N,
// which is manual-reset and stays set until a ResetEvent. The checks in MayRun differ for the two
// because of this.
const char* const kEventNames[2] = {"A", "N"};

// Which threads may take an action.
enum class Who
{
    Any,
    Ui,
    Workers,
    NotW1, // W1 suspending itself would wait for ever: W2 suspends it instead
};

// What a replay's threads share. Each thread writes only its own log; the explorer runs one
// thread at a time.
const Scenario* g_scenario = nullptr;
LONG g_variables[3] = {};
HANDLE g_hMutex = nullptr;
HANDLE g_hEvents[2] = {};
HANDLE g_hThreads[kMostThreads] = {};
HANDLE g_hLate = nullptr;
HWND g_hwnd = nullptr;
HWND g_hwndControl = nullptr;
// The workers' own windows: each made by its worker, which then stores how many it has made
// (through SharedStore, so that the explorer sees other threads look); a handle differs from one
// replay to the next, and the trace keeps only the count. Each handle is written once, before the
// count that publishes it: another thread reads the handle its load of the count names, never
// one a later make is writing (a read the explorer could not see).
constexpr int kMostOwnWindows = 4;
HWND g_hwndWorkers[kMostThreads][kMostOwnWindows] = {};
LONG g_hasWindow[kMostThreads] = {};
LONG g_windowsMade[kMostThreads] = {}; // each worker's own count, read only by it
// PutBack leaves it alone: RunScenario sets it anew in each replay before it starts a worker.
DWORD g_uiThreadId = 0;
std::vector<std::string> g_logs[kMostThreads];

// The only message that GetFiltered asks for by number. The other two are sent and not posted, so
// they reach a window procedure without being retrieved.
constexpr UINT kPosted = WM_APP;
constexpr UINT kSent = WM_APP + 1;
constexpr UINT kNested = WM_APP + 2;
constexpr int kControlId = 7;
const char kUiClass[] = "GeneratedScenario";
const char kWorkerClass[] = "GeneratedWorker";
// The title that FindByTitle looks for. Retitle and SetTextAcross change it to something else, so
// whether it is found shows the order of the two.
const char kFirstTitle[] = "first";

// A worker's window, as another thread finds it: none until its worker has made it.
HWND WindowOf(int thread)
{
    const LONG made = SharedLoad(g_hasWindow[thread]);
    return made > 0 ? g_hwndWorkers[thread][made - 1] : nullptr;
}

int ThreadOfWindow(HWND hwnd)
{
    for (int t = 0; t < kMostThreads; ++t)
    {
        for (const HWND own : g_hwndWorkers[t])
        {
            if (hwnd != nullptr && own == hwnd)
                return t;
        }
    }
    return 0;
}

// Runs on the UI thread whenever that thread waits for a message, which is why it may write to
// g_logs[0] without a lock.
LRESULT CALLBACK UiProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kSent)
    {
        g_logs[0].push_back("handles #" + std::to_string(wParam));
        // The reply shows which message was answered and by whom: the first send of W1 is #10 and
        // gets 110.
        return static_cast<LRESULT>(100 + wParam);
    }
    if (message == kNested)
    {
        // Back to the sender's window, while the sender waits for this reply.
        const HWND back = WindowOf(static_cast<int>(lParam));
        g_logs[0].push_back("handles #" + std::to_string(wParam) + ", sends it back");
        const LRESULT result = SendMessageA(back, kSent, wParam, 0);
        g_logs[0].push_back("back -> " + std::to_string(result));
        return result;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Runs on the worker that made the window. It adds 200 where UiProc adds 100, so a logged reply
// tells which window gave it.
LRESULT CALLBACK WorkerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kSent)
    {
        g_logs[ThreadOfWindow(hwnd)].push_back("its window handles #" + std::to_string(wParam));
        return static_cast<LRESULT>(200 + wParam);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// WAIT_ABANDONED has a word of its own because the caller then owns the mutex as it does after
// WAIT_OBJECT_0, but learns that the former owner ended without a release.
std::string WaitText(DWORD result)
{
    switch (result)
    {
    case WAIT_OBJECT_0:
        return "got";
    case WAIT_ABANDONED:
        return "abandoned";
    case WAIT_TIMEOUT:
        return "timed out";
    }
    return "failed";
}

// The whole of W3. It logs nothing, so its only mark on the outcome is z.
unsigned WINAPI LateMain(void*)
{
    SharedStore(g_variables[2], static_cast<LONG>(1));
    return 0;
}

// WM_QUIT carries an exit code in wParam and not a message number, so it is told apart by name.
std::string Retrieved(const MSG& msg)
{
    return msg.message == WM_QUIT ? std::string("WM_QUIT") : "#" + std::to_string(msg.wParam);
}

// One action as its thread runs it: its thread's log and count of messages, and what it names.
struct Step
{
    int self;
    std::vector<std::string>& log;
    int& messages;
    const Action& action;
    LONG& variable;
    std::string name;
    std::string eventName;
    HANDLE hEvent;
    HANDLE hThread;

    // A number for the next message of this thread, unique in the replay.
    int Number() { return self * 10 + messages++; }
};

// What each action runs.
void RunLoad(Step& s)
{
    s.log.push_back(std::string(kVariableNames[s.action.target]) + "=" + std::to_string(SharedLoad(s.variable)));
}

void RunStore(Step& s)
{
    SharedStore(s.variable, s.action.value);
}

void RunIncrement(Step& s)
{
    s.log.push_back(s.name + "=" + std::to_string(InterlockedIncrement(&s.variable)));
}

void RunDecrement(Step& s)
{
    s.log.push_back(s.name + "=" + std::to_string(InterlockedDecrement(&s.variable)));
}

void RunExchange(Step& s)
{
    s.log.push_back(s.name + "=" + std::to_string(InterlockedExchange(&s.variable, s.action.value)));
}

void RunExchangeAdd(Step& s)
{
    s.log.push_back(s.name + "=" + std::to_string(InterlockedExchangeAdd(&s.variable, s.action.value)));
}

void RunCompareExchange(Step& s)
{
    s.log.push_back(s.name + "=" + std::to_string(InterlockedCompareExchange(&s.variable, s.action.value, 0)));
}

void RunLockedStore(Step& s)
{
    const DWORD taken = WaitForSingleObject(g_hMutex, INFINITE);
    if (taken != WAIT_OBJECT_0)
        s.log.push_back("take M: " + WaitText(taken));
    SharedStore(s.variable, SharedLoad(s.variable) * 10 + s.action.value);
    ReleaseMutex(g_hMutex);
}

void RunMutexWithin(Step& s)
{
    const DWORD result = WaitForSingleObject(g_hMutex, s.action.act == Act::PollMutex ? 0 : 10);
    s.log.push_back(s.name + ": " + WaitText(result));
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        ReleaseMutex(g_hMutex);
}

void RunTakeTwice(Step& s)
{
    const DWORD first = WaitForSingleObject(g_hMutex, INFINITE);
    const DWORD second = WaitForSingleObject(g_hMutex, 0);
    s.log.push_back("take M: " + WaitText(first) + ", again: " + WaitText(second));
    ReleaseMutex(g_hMutex);
    s.log.push_back(std::string("release M twice: ") + (ReleaseMutex(g_hMutex) ? "both" : "once"));
}

void RunTakeAndEnd(Step& s)
{
    s.log.push_back("take M: " + WaitText(WaitForSingleObject(g_hMutex, INFINITE)) + ", and end holding it");
}

void RunReleaseAndWait(Step& s)
{
    const DWORD taken = WaitForSingleObject(g_hMutex, INFINITE);
    s.log.push_back("take M: " + WaitText(taken) +
                    "; release M and wait for N: " + WaitText(SignalObjectAndWait(g_hMutex, g_hEvents[1], 10, FALSE)));
}

void RunSetEvent(Step& s)
{
    s.log.push_back(s.name + " " + s.eventName + (SetEvent(s.hEvent) ? "" : ": failed"));
}

void RunResetEvent(Step& s)
{
    s.log.push_back(s.name + " " + s.eventName + (ResetEvent(s.hEvent) ? "" : ": failed"));
}

void RunEventWithin(Step& s)
{
    const DWORD milliseconds = s.action.act == Act::PollEvent ? 0 : s.action.act == Act::TimedEvent ? 10 : INFINITE;
    s.log.push_back(s.name + " " + s.eventName + ": " + WaitText(WaitForSingleObject(s.hEvent, milliseconds)));
}

void RunSetAndWait(Step& s)
{
    s.log.push_back("set " + s.eventName + ", wait for " + kEventNames[1 - s.action.target % 2] + ": " +
                    WaitText(SignalObjectAndWait(s.hEvent, g_hEvents[1 - s.action.target % 2], 10, FALSE)));
}

void RunCloseMutex(Step& s)
{
    s.log.push_back(std::string("close M") + (CloseHandle(g_hMutex) ? "" : ": failed"));
}

void RunCloseEvent(Step& s)
{
    s.log.push_back("close " + s.eventName + (CloseHandle(s.hEvent) ? "" : ": failed"));
}

void RunCloseThread(Step& s)
{
    s.log.push_back(std::string("close its handle of ") + kThreadNames[s.action.target] +
                    (CloseHandle(s.hThread) ? "" : ": failed"));
}

void RunThreadWithin(Step& s)
{
    const DWORD milliseconds = s.action.act == Act::PollThread ? 0 : s.action.act == Act::TimedJoin ? 10 : INFINITE;
    const DWORD result = WaitForSingleObject(s.hThread, milliseconds);
    s.log.push_back(s.name + " " + kThreadNames[s.action.target] + ": " +
                    (result == WAIT_OBJECT_0  ? "ended"
                     : result == WAIT_TIMEOUT ? "still running"
                                              : "failed"));
}

void RunExitCode(Step& s)
{
    DWORD code = 0;
    const BOOL got = GetExitCodeThread(s.hThread, &code);
    s.log.push_back(s.name + " " + kThreadNames[s.action.target] + ": " +
                    (!got                   ? std::string("failed")
                     : code == STILL_ACTIVE ? std::string("still active")
                                            : std::to_string(code)));
}

void RunMakeEvent(Step& s)
{
    // Nobody looks at L by its own handle: a thread that still holds a closed value may.
    g_hLate = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    s.log.push_back("made L");
}

void RunStartLate(Step& s)
{
    unsigned threadId = 0;
    // Nobody but the exploring thread, once the replay is over, looks at W3's handle.
    g_hThreads[3] = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LateMain, nullptr, 0, &threadId));
    s.log.push_back("started W3");
}

void RunResume(Step& s)
{
    s.log.push_back("resumed W2, suspended " + std::to_string(ResumeThread(g_hThreads[2])) + " times");
}

void RunYield(Step&)
{
    Sleep(1);
}

void RunSuspendAround(Step& s)
{
    const DWORD before = SuspendThread(g_hThreads[1]);
    SharedStore(g_variables[1], static_cast<LONG>(1));
    const DWORD after = ResumeThread(g_hThreads[1]);
    s.log.push_back("suspended W1 (" + std::to_string(static_cast<long>(before)) + "), resumed it (" +
                    std::to_string(static_cast<long>(after)) + ")");
}

void RunPost(Step& s)
{
    const int n = s.Number();
    s.log.push_back("post #" + std::to_string(n) +
                    (PostMessageA(g_hwnd, kPosted, static_cast<WPARAM>(n), 0) ? "" : " failed"));
}

void RunPostThread(Step& s)
{
    const int n = s.Number();
    s.log.push_back("thread message #" + std::to_string(n) +
                    (PostThreadMessageA(g_uiThreadId, kPosted, static_cast<WPARAM>(n), 0) ? "" : " failed"));
}

void RunSend(Step& s)
{
    const int n = s.Number();
    s.log.push_back("send #" + std::to_string(n) + " -> " +
                    std::to_string(SendMessageA(g_hwnd, kSent, static_cast<WPARAM>(n), 0)));
}

void RunSendNested(Step& s)
{
    const int n = s.Number();
    s.log.push_back("send #" + std::to_string(n) + ", to be sent back, -> " +
                    std::to_string(SendMessageA(g_hwnd, kNested, static_cast<WPARAM>(n), s.self)));
}

void RunSendToWorker(Step& s)
{
    const int n = s.Number();
    s.log.push_back("send #" + std::to_string(n) + " to W1's window -> " +
                    std::to_string(SendMessageA(WindowOf(1), kSent, static_cast<WPARAM>(n), 0)));
}

void RunPostQuit(Step&)
{
    PostQuitMessage(0);
}

void RunGetMessage(Step& s)
{
    MSG msg = {};
    if (s.action.act == Act::Get)
        GetMessageA(&msg, nullptr, 0, 0);
    else
        GetMessageA(&msg, nullptr, kPosted, kPosted);
    s.log.push_back(s.name + " took " + Retrieved(msg));
}

void RunPeek(Step& s)
{
    MSG msg = {};
    const BOOL found = PeekMessageA(&msg, nullptr, 0, 0, s.action.act == Act::PeekRemove ? PM_REMOVE : PM_NOREMOVE);
    s.log.push_back(s.name + (found ? " found " + Retrieved(msg) : std::string(" found nothing")));
}

void RunQueueStatus(Step& s)
{
    char status[32];
    std::snprintf(status, sizeof(status), "0x%08lX",
                  static_cast<unsigned long>(GetQueueStatus(QS_POSTMESSAGE | QS_SENDMESSAGE)));
    s.log.push_back(s.name + " " + status);
}

void RunWorkerGet(Step& s)
{
    const int n = s.Number();
    PostThreadMessageA(GetCurrentThreadId(), kPosted, static_cast<WPARAM>(n), 0);
    MSG msg = {};
    GetMessageA(&msg, nullptr, 0, 0);
    s.log.push_back("posted #" + std::to_string(n) + " to itself, took " + Retrieved(msg));
}

void RunCreateOwnWindow(Step& s)
{
    const std::string title = std::string(kThreadNames[s.self]) + "'s window";
    const HWND hwnd = CreateWindowExA(0, kWorkerClass, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr,
                                      nullptr, nullptr, nullptr);
    LONG& made = g_windowsMade[s.self];
    if (hwnd != nullptr && made < kMostOwnWindows)
        g_hwndWorkers[s.self][made++] = hwnd;
    SharedStore(g_hasWindow[s.self], made);
    s.log.push_back(hwnd != nullptr ? "made its window" : "could not make its window");
}

void RunDestroyWindow(Step&)
{
    DestroyWindow(g_hwnd);
}

void RunDestroyOwnWindow(Step& s)
{
    // The last it made.
    const LONG made = g_windowsMade[s.self];
    const HWND own = made > 0 ? g_hwndWorkers[s.self][made - 1] : nullptr;
    s.log.push_back(std::string("destroy its window") + (DestroyWindow(own) ? "" : ": it has none"));
}

void RunRetitle(Step&)
{
    SetWindowTextA(g_hwnd, "second");
}

void RunSetTextAcross(Step& s)
{
    s.log.push_back(std::string("retitle the UI's window: ") + (SetWindowTextA(g_hwnd, "third") ? "done" : "failed"));
}

void RunGetTextAcross(Step& s)
{
    char title[16] = {};
    GetWindowTextA(g_hwnd, title, sizeof(title));
    s.log.push_back(std::string("the UI's window is titled '") + title + "'");
}

void RunFindWindow(Step& s)
{
    s.log.push_back(std::string(FindWindowA(kUiClass, nullptr) != nullptr ? "found" : "did not find") +
                    " the UI's window");
}

void RunFindWorkerWindow(Step& s)
{
    s.log.push_back(std::string(FindWindowA(kWorkerClass, nullptr) != nullptr ? "found" : "did not find") +
                    " a worker's window");
}

void RunFindByTitle(Step& s)
{
    s.log.push_back(std::string(FindWindowA(nullptr, kFirstTitle) != nullptr ? "found" : "did not find") +
                    " a window titled 'first'");
}

void RunGetDlgItem(Step& s)
{
    s.log.push_back(std::string(GetDlgItem(g_hwnd, kControlId) != nullptr ? "found" : "did not find") + " the control");
}

void RunIsWindow(Step& s)
{
    s.log.push_back(std::string("the UI's window is ") + (::IsWindow(g_hwnd) ? "there" : "gone"));
}

void RunGetParent(Step& s)
{
    s.log.push_back(std::string("the control's parent: ") +
                    (::GetParent(g_hwndControl) == g_hwnd && g_hwnd != nullptr ? "the UI's window" : "none"));
}

void RunGetWindow(Step& s)
{
    s.log.push_back(std::string("the UI's window's first child: ") +
                    (::GetWindow(g_hwnd, GW_CHILD) != nullptr ? "the control" : "none"));
}

void RunEnumThreadWindows(Step& s)
{
    int windows = 0;
    ::EnumThreadWindows(
        g_uiThreadId,
        [](HWND, LPARAM counted) {
            ++*reinterpret_cast<int*>(counted);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    s.log.push_back("the UI thread has " + std::to_string(windows) + " top-level windows");
}

// What an action's target names.
enum class Names
{
    Nothing,
    Variable, // x or y
    Event,    // A or N
    Thread,   // a thread, by its number
};

// A thing an action acts on, as MayRun tells them apart: the mutex M; the event it names, the
// other one, or N; the thread it names, W1 or W2.
enum class On
{
    Nothing,
    Mutex,
    Event,
    OtherEvent,
    EventN,
    Thread,
    W1,
    W2,
};

// What MayRun must know of an action, to leave out a scenario that is undefined on Windows or that
// may deadlock (MayRun says how each counts).
struct Needs
{
    // It may wait for ever unless another thread does its part (a wait without a time-out, a send,
    // a retrieval).
    bool waitsForOthers = false;
    // A send to the UI's window: handled whenever the UI waits, failed once it has ended.
    bool sendsToTheUi = false;
    // The handle it closes, and those a wait of it may be pending on (one with a zero time-out
    // never is).
    On closes = On::Nothing;
    std::vector<On> pendsOn;
    // The events it sets and resets, the one a wait of it may take, and the one it waits for
    // without a time-out.
    On sets = On::Nothing;
    On resets = On::Nothing;
    On takes = On::Nothing;
    On waitsFor = On::Nothing;
    // A thread that must get on for it to end (one it joins, one whose window it sends to).
    On needsToEnd = On::Nothing;
    // A thread the scenario must have for it.
    On names = On::Nothing;
    // At most one in a scenario.
    bool once = false;
    // Its thread's last action (it ends holding what it took).
    bool last = false;
    // W2 is started suspended for it to resume.
    bool resumesW2 = false;
    // The UI's queue: it puts a message there (a post, PostQuitMessage), takes one (a retrieval,
    // a peek that removes), or waits for one; or it ends the UI's window.
    bool givesTheUi = false;
    bool takesFromTheUi = false;
    bool waitsForTheUi = false;
    bool endsTheUiWindow = false;
};

// One row: the action, its name in a scenario, its kind and the operations it shows; who may take
// it; what its target names and whether it carries a value; what it runs; what MayRun must know.
struct Entry
{
    ActionInfo info;
    Who who;
    Names names;
    bool valued;
    void (*run)(Step& step);
    Needs needs;
};

// g++ 12 warns of every member that a designated initializer leaves to its default, which is
// what the rows below are written for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const std::vector<Entry>& Entries()
{
    using O = ExploreOp;
    static const std::vector<Entry> entries = {
        {{Act::Load, "load", Kind::Memory, {O::Load}}, Who::Any, Names::Variable, false, RunLoad, {}},
        {{Act::Store, "store", Kind::Memory, {O::Store}}, Who::Any, Names::Variable, true, RunStore, {}},
        {{Act::Increment, "InterlockedIncrement", Kind::Memory, {O::InterlockedIncrement}},
         Who::Any, Names::Variable, false, RunIncrement, {}},
        {{Act::Decrement, "InterlockedDecrement", Kind::Memory, {O::InterlockedDecrement}},
         Who::Any, Names::Variable, false, RunDecrement, {}},
        {{Act::Exchange, "InterlockedExchange", Kind::Memory, {O::InterlockedExchange}},
         Who::Any, Names::Variable, true, RunExchange, {}},
        {{Act::ExchangeAdd, "InterlockedExchangeAdd", Kind::Memory, {O::InterlockedExchangeAdd}},
         Who::Any, Names::Variable, true, RunExchangeAdd, {}},
        {{Act::CompareExchange, "InterlockedCompareExchange", Kind::Memory, {O::InterlockedCompareExchange}},
         Who::Any, Names::Variable, true, RunCompareExchange, {}},
        {{Act::LockedStore, "take M, store, release M",
          Kind::Mutex, {O::Wait, O::WaitBlocked, O::Store, O::ReleaseMutex}},
         Who::Any, Names::Variable, true, RunLockedStore, {.pendsOn = {On::Mutex}}},
        {{Act::PollMutex, "poll M", Kind::Mutex, {O::Wait, O::ReleaseMutex}},
         Who::Any, Names::Nothing, false, RunMutexWithin, {}},
        {{Act::TimedMutex, "take M within 10 ms", Kind::Mutex, {O::Wait, O::WaitBlocked, O::ReleaseMutex}},
         Who::Any, Names::Nothing, false, RunMutexWithin, {.pendsOn = {On::Mutex}}},
        {{Act::TakeTwice, "take M twice, release it twice", Kind::Mutex, {O::Wait, O::ReleaseMutex}},
         Who::Any, Names::Nothing, false, RunTakeTwice, {.pendsOn = {On::Mutex}}},
        {{Act::TakeAndEnd, "take M and end holding it", Kind::Mutex, {O::Wait, O::End}},
         Who::Any, Names::Nothing, false, RunTakeAndEnd, {.pendsOn = {On::Mutex}, .last = true}},
        {{Act::ReleaseAndWait, "take M, SignalObjectAndWait(M, N, 10 ms)",
          Kind::Mutex, {O::Wait, O::ReleaseMutex, O::WaitBlocked}},
         Who::Any, Names::Nothing, false, RunReleaseAndWait, {.pendsOn = {On::Mutex, On::EventN}, .takes = On::EventN}},
        {{Act::SetEvent, "SetEvent", Kind::Event, {O::SetEvent}},
         Who::Any, Names::Event, false, RunSetEvent, {.sets = On::Event}},
        {{Act::ResetEvent, "ResetEvent", Kind::Event, {O::ResetEvent}},
         Who::Any, Names::Event, false, RunResetEvent, {.resets = On::Event}},
        {{Act::PollEvent, "poll", Kind::Event, {O::Wait}},
         Who::Any, Names::Event, false, RunEventWithin, {.takes = On::Event}},
        {{Act::TimedEvent, "wait 10 ms for", Kind::Event, {O::Wait, O::WaitBlocked}},
         Who::Any, Names::Event, false, RunEventWithin, {.pendsOn = {On::Event}, .takes = On::Event}},
        {{Act::WaitEvent, "wait for", Kind::Event, {O::Wait, O::WaitBlocked}},
         Who::Any, Names::Event, false, RunEventWithin,
         {.waitsForOthers = true, .pendsOn = {On::Event}, .takes = On::Event, .waitsFor = On::Event}},
        {{Act::SetAndWait, "SignalObjectAndWait within 10 ms: set", Kind::Event, {O::SetEvent, O::Wait}},
         Who::Any, Names::Event, false, RunSetAndWait,
         {.pendsOn = {On::OtherEvent}, .sets = On::Event, .takes = On::OtherEvent}},
        {{Act::CloseMutex, "CloseHandle M", Kind::Handle, {O::CloseHandle}},
         Who::Ui, Names::Nothing, false, RunCloseMutex, {.closes = On::Mutex}},
        {{Act::CloseEvent, "CloseHandle", Kind::Handle, {O::CloseHandle}},
         Who::Ui, Names::Event, false, RunCloseEvent, {.closes = On::Event}},
        {{Act::CloseThread, "CloseHandle of", Kind::Handle, {O::CloseHandle}},
         Who::Ui, Names::Thread, false, RunCloseThread, {.closes = On::Thread, .names = On::Thread}},
        {{Act::MakeEvent, "make event L, set", Kind::Handle, {O::MakeHandle}},
         Who::Ui, Names::Nothing, false, RunMakeEvent, {.once = true}},
        {{Act::Join, "join", Kind::Thread, {O::Wait, O::WaitBlocked}},
         Who::Any, Names::Thread, false, RunThreadWithin,
         {.waitsForOthers = true, .pendsOn = {On::Thread}, .needsToEnd = On::Thread, .names = On::Thread}},
        {{Act::PollThread, "poll thread", Kind::Thread, {O::Wait}},
         Who::Any, Names::Thread, false, RunThreadWithin, {.names = On::Thread}},
        {{Act::TimedJoin, "join within 10 ms", Kind::Thread, {O::Wait, O::WaitBlocked}},
         Who::Any, Names::Thread, false, RunThreadWithin, {.pendsOn = {On::Thread}, .names = On::Thread}},
        {{Act::ExitCode, "GetExitCodeThread of", Kind::Thread, {O::ExitCode}},
         Who::Any, Names::Thread, false, RunExitCode, {.names = On::Thread}},
        {{Act::StartLate, "start W3", Kind::Thread, {O::MakeHandle, O::Start}},
         Who::Ui, Names::Nothing, false, RunStartLate, {.once = true}},
        {{Act::Resume, "ResumeThread W2", Kind::Thread, {O::Resume}},
         Who::Ui, Names::Nothing, false, RunResume, {.names = On::W2, .resumesW2 = true}},
        {{Act::Yield, "Sleep(1)", Kind::Thread, {O::Sleep}}, Who::Any, Names::Nothing, false, RunYield, {}},
        {{Act::SuspendAround, "suspend W1 around a store of y", Kind::Thread, {O::Suspend, O::Store, O::Resume}},
         Who::NotW1, Names::Nothing, false, RunSuspendAround, {.names = On::W1}},
        {{Act::Post, "post to the UI", Kind::Queue, {O::Post}},
         Who::Workers, Names::Nothing, false, RunPost, {.givesTheUi = true}},
        {{Act::PostThread, "post to the UI thread", Kind::Queue, {O::Post}},
         Who::Workers, Names::Nothing, false, RunPostThread, {.givesTheUi = true}},
        {{Act::Send, "send to the UI", Kind::Queue, {O::Send, O::SendBlocked, O::SendHandled}},
         Who::Workers, Names::Nothing, false, RunSend, {.waitsForOthers = true, .sendsToTheUi = true}},
        {{Act::SendNested, "send to the UI, which sends back to this worker's window",
          Kind::Queue, {O::Send, O::SendBlocked, O::SendHandled}},
         Who::Workers, Names::Nothing, false, RunSendNested, {.waitsForOthers = true, .sendsToTheUi = true}},
        {{Act::SendToWorker, "send to W1's window", Kind::Queue, {O::Send, O::SendBlocked, O::SendHandled}},
         Who::Ui, Names::Nothing, false, RunSendToWorker,
         {.waitsForOthers = true, .needsToEnd = On::W1, .names = On::W1}},
        {{Act::PostQuit, "PostQuitMessage", Kind::Queue, {}},
         Who::Ui, Names::Nothing, false, RunPostQuit, {.givesTheUi = true}},
        {{Act::Get, "GetMessageA", Kind::Queue, {O::GetMessage, O::GetMessageBlocked}},
         Who::Ui, Names::Nothing, false, RunGetMessage,
         {.waitsForOthers = true, .takesFromTheUi = true, .waitsForTheUi = true}},
        {{Act::GetFiltered, "GetMessageA of WM_APP only", Kind::Queue, {O::GetMessage, O::GetMessageBlocked}},
         Who::Ui, Names::Nothing, false, RunGetMessage,
         {.waitsForOthers = true, .takesFromTheUi = true, .waitsForTheUi = true}},
        {{Act::PeekRemove, "PeekMessageA(PM_REMOVE)", Kind::Queue, {O::PeekMessage}},
         Who::Any, Names::Nothing, false, RunPeek, {.takesFromTheUi = true}},
        {{Act::PeekKeep, "PeekMessageA(PM_NOREMOVE)", Kind::Queue, {O::PeekMessage}},
         Who::Any, Names::Nothing, false, RunPeek, {}},
        {{Act::QueueStatus, "GetQueueStatus", Kind::Queue, {O::QueueStatus}},
         Who::Any, Names::Nothing, false, RunQueueStatus, {}},
        {{Act::WorkerGet, "post to itself, GetMessageA", Kind::Queue, {O::Post, O::GetMessage}},
         Who::Workers, Names::Nothing, false, RunWorkerGet, {}},
        {{Act::CreateOwnWindow, "make its own window", Kind::Window, {O::CreateWindow}},
         Who::Workers, Names::Nothing, false, RunCreateOwnWindow, {}},
        {{Act::DestroyWindow, "DestroyWindow", Kind::Window, {O::DestroyWindow}},
         Who::Ui, Names::Nothing, false, RunDestroyWindow, {.endsTheUiWindow = true}},
        {{Act::DestroyOwnWindow, "DestroyWindow of its own", Kind::Window, {O::DestroyWindow}},
         Who::Workers, Names::Nothing, false, RunDestroyOwnWindow, {}},
        {{Act::Retitle, "SetWindowTextA of its window", Kind::Window, {O::Retitle}},
         Who::Ui, Names::Nothing, false, RunRetitle, {}},
        {{Act::SetTextAcross, "SetWindowTextA of the UI's window", Kind::Window, {O::Send, O::SendHandled}},
         Who::Workers, Names::Nothing, false, RunSetTextAcross, {.waitsForOthers = true, .sendsToTheUi = true}},
        {{Act::GetTextAcross, "GetWindowTextA of the UI's window", Kind::Window, {O::Send, O::SendHandled}},
         Who::Workers, Names::Nothing, false, RunGetTextAcross, {.waitsForOthers = true, .sendsToTheUi = true}},
        {{Act::FindWindow, "FindWindowA by class", Kind::WindowTree, {O::ReadWindowTree}},
         Who::Any, Names::Nothing, false, RunFindWindow, {}},
        {{Act::FindByTitle, "FindWindowA by title", Kind::WindowTree, {O::ReadWindowTree}},
         Who::Any, Names::Nothing, false, RunFindByTitle, {}},
        {{Act::FindWorkerWindow, "FindWindowA of a worker's window", Kind::WindowTree, {O::ReadWindowTree}},
         Who::Any, Names::Nothing, false, RunFindWorkerWindow, {}},
        {{Act::GetDlgItem, "GetDlgItem", Kind::WindowTree, {O::ReadWindowTree}},
         Who::Any, Names::Nothing, false, RunGetDlgItem, {}},
        {{Act::IsWindow, "IsWindow", Kind::WindowTree, {O::ReadWindowTree}},
         Who::Any, Names::Nothing, false, RunIsWindow, {}},
        {{Act::GetParent, "GetParent of the control", Kind::WindowTree, {O::ReadWindowTree}},
         Who::Any, Names::Nothing, false, RunGetParent, {}},
        {{Act::GetWindow, "GetWindow(GW_CHILD)", Kind::WindowTree, {O::ReadWindowTree}},
         Who::Any, Names::Nothing, false, RunGetWindow, {}},
        {{Act::EnumThreadWindows, "EnumThreadWindows of the UI", Kind::WindowTree, {O::ReadWindowTree}},
         Who::Any, Names::Nothing, false, RunEnumThreadWindows, {}},
    };
    return entries;
}
#pragma GCC diagnostic pop

const char* const kActNames[] = {
#define MTE_ACT_NAME(name) #name,
    GENERATED_ACTIONS(MTE_ACT_NAME)
#undef MTE_ACT_NAME
};

// An action's row; an action of GENERATED_ACTIONS without one fails, naming it.
const Entry& EntryOf(Act act)
{
    for (const Entry& entry : Entries())
    {
        if (entry.info.act == act)
            return entry;
    }
    std::fprintf(stderr, "the action %s has no row in Entries() (tests/explore/generated_scenario.cpp)\n",
                 ActName(act));
    std::abort();
}

const Needs& NeedsOf(Act act)
{
    return EntryOf(act).needs;
}

// The thread that `on` names for `action`, or -1.
int ThreadOf(On on, const Action& action)
{
    switch (on)
    {
    case On::Thread:
        return action.target;
    case On::W1:
        return 1;
    case On::W2:
        return 2;
    default:
        return -1;
    }
}

// The thing that `on` names for `action`, as one number: M is 0, the events A and N 1 and 2, a
// thread 10 and up; -1 for nothing.
int ThingOf(On on, const Action& action)
{
    switch (on)
    {
    case On::Nothing:
        return -1;
    case On::Mutex:
        return 0;
    case On::Event:
        return 1 + action.target % 2;
    case On::OtherEvent:
        return 1 + (1 - action.target % 2);
    case On::EventN:
        return 2;
    case On::Thread:
    case On::W1:
    case On::W2:
        return 10 + ThreadOf(on, action);
    }
    return -1;
}

constexpr int kEventA = 1;
constexpr int kEventN = 2;

// The same numbers from the same seed everywhere.
class Draw
{
public:
    // The kind is mixed in so that two kinds with the same part draw different numbers. One is
    // added to it so that the kind numbered 0 changes the state as well.
    Draw(Kind kind, std::uint32_t part)
        : state((part * 2654435761u) ^ ((static_cast<std::uint32_t>(kind) + 1) * 40503u) ^ 0x9E3779B9u)
    {
        // A xorshift generator never leaves zero: each later draw would be 0 too.
        if (state == 0)
            state = 1;
    }
    // Gives 0 to n - 1 and moves the state on by one step, so the number and order of calls decide
    // every later draw of the same kind. `n` must be positive, as the remainder is taken by it.
    int Below(int n)
    {
        // Unsigned 32-bit shifts drop the high bits in the same way on every compiler, which a
        // signed state would not promise.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<int>(state % static_cast<std::uint32_t>(n));
    }

private:
    std::uint32_t state;
};

} // namespace

const char* ActName(Act act)
{
    return kActNames[static_cast<std::size_t>(act)];
}

// The seed for a person to read: each kind that takes part with its number. A part of 0 means that
// the kind draws nothing, so it is left out.
std::string Seed::Text() const
{
    std::string text;
    for (std::size_t k = 0; k < kKinds; ++k)
    {
        if (parts[k] == 0)
            continue;
        text += (text.empty() ? "" : ", ") + std::string(KindName(static_cast<Kind>(k))) + " " + std::to_string(parts[k]);
    }
    return text.empty() ? "nothing" : text;
}

// The seed as an assignment to an environment variable, to be pasted into a shell. ParseSeed reads
// what stands between the quotes, not the whole string. Spaces in a kind's name become hyphens
// here and spaces again there, so a name that had a hyphen of its own would not survive the round
// trip.
std::string Seed::Variable() const
{
    std::string text;
    for (std::size_t k = 0; k < kKinds; ++k)
    {
        if (parts[k] == 0)
            continue;
        std::string name = KindName(static_cast<Kind>(k));
        std::replace(name.begin(), name.end(), ' ', '-');
        text += (text.empty() ? "" : ",") + name + ":" + std::to_string(parts[k]);
    }
    return "MTE_REDUCTION_SEEDS='" + text + "'";
}

// Reads a list such as name:12,name:7. On false, `seed` may hold the pairs read before the bad
// one, so the caller should not use it. Empty text gives false, a kind named twice keeps the later
// number, and a comma at the very end is accepted, while an empty pair between two commas is not.
bool ParseSeed(const std::string& text, Seed& seed)
{
    seed = Seed{};
    std::istringstream in(text);
    std::string pair;
    bool any = false;
    while (std::getline(in, pair, ','))
    {
        const std::size_t colon = pair.find(':');
        if (colon == std::string::npos)
            return false;
        std::string name = pair.substr(0, colon);
        std::replace(name.begin(), name.end(), '-', ' ');
        char* end = nullptr;
        const unsigned long part = std::strtoul(pair.c_str() + colon + 1, &end, 10);
        // Three cases end here: text after the digits, as in 7x; no digits at all, for which
        // strtoul gives 0; and a number that would be cut short when stored in 16 bits. A part of
        // 0 is refused because it already means that the kind is absent.
        if (*end != '\0' || part == 0 || part > 0xFFFF)
            return false;
        bool known = false;
        for (std::size_t k = 0; k < kKinds; ++k)
        {
            if (name == KindName(static_cast<Kind>(k)))
            {
                seed.parts[k] = static_cast<std::uint16_t>(part);
                known = true;
            }
        }
        if (!known)
            return false;
        any = true;
    }
    return any;
}

// The table without its placing rules, copied once on the first call and in the same order as
// Entries.
const std::vector<ActionInfo>& Actions()
{
    static const std::vector<ActionInfo> actions = [] {
        std::vector<ActionInfo> list;
        for (const Entry& entry : Entries())
            list.push_back(entry.info);
        return list;
    }();
    return actions;
}

Scenario Generate(const Seed& seed)
{
    // Each action with where it goes: its thread, then its place there, then the kind and the order
    // of its draw, so that a kind's actions stay where they are whatever other kinds draw.
    struct Placed
    {
        int thread;
        int place;
        std::size_t kind;
        int drawn;
        Action action;
    };
    std::vector<Placed> placed;
    for (std::size_t k = 0; k < kKinds; ++k)
    {
        if (seed.parts[k] == 0)
            continue;
        const auto kind = static_cast<Kind>(k);
        std::vector<const Entry*> ofKind;
        for (const Entry& entry : Entries())
        {
            if (entry.info.kind == kind)
                ofKind.push_back(&entry);
        }
        if (ofKind.empty())
        {
            // A kind of kinds.h that nothing here draws: say which, rather than divide by zero.
            ADD_FAILURE() << "the kind '" << KindName(kind) << "' has no generated action: give it rows in Entries() "
                          << "(tests/explore/generated_scenario.cpp), or draw no part of it";
            continue;
        }
        Draw draw(kind, seed.parts[k]);
        const auto drawOne = [&](int i) {
            const Entry& entry = *ofKind[static_cast<std::size_t>(draw.Below(static_cast<int>(ofKind.size())))];
            int thread = draw.Below(3);
            const int place = draw.Below(1000);
            Action action{entry.info.act, draw.Below(2), static_cast<LONG>(1 + draw.Below(2))};
            if (entry.who == Who::Ui)
                thread = 0;
            else if (entry.who == Who::Workers && thread == 0)
                thread = 1 + draw.Below(2);
            else if (entry.who == Who::NotW1 && thread == 1)
                thread = 2;
            if (entry.names == Names::Thread)
            {
                // The UI may name any worker; a worker only one started before it, whose handle it has.
                const int first = 1;
                const int last = thread == 0 ? 2 : thread - 1;
                if (last < first)
                    return;
                action.target = first + draw.Below(last - first + 1);
            }
            placed.push_back({thread, entry.needs.last ? INT_MAX : place, k, i, action});
        };
        const int count = 1 + draw.Below(2);
        for (int i = 0; i < count; ++i)
            drawOne(i);
        // A mutex's or an event's rules may need three threads at once (an abandoner and two
        // takers, a set and two waiters): one part of those kinds in four that drew two draws a
        // third, after the first two, so that those stay as they were.
        if (count == 2 && (kind == Kind::Mutex || kind == Kind::Event) && draw.Below(4) == 0)
            drawOne(2);
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return std::tie(a.thread, a.place, a.kind, a.drawn) < std::tie(b.thread, b.place, b.kind, b.drawn);
    });
    Scenario scenario;
    int threads = 1;
    for (const Placed& p : placed)
    {
        const Needs& needs = NeedsOf(p.action.act);
        threads = std::max(threads, p.thread + 1);
        threads = std::max(threads, ThreadOf(needs.names, p.action) + 1);
        scenario.secondSuspended = scenario.secondSuspended || needs.resumesW2;
    }
    scenario.threads.resize(static_cast<std::size_t>(threads));
    for (const Placed& p : placed)
        scenario.threads[static_cast<std::size_t>(p.thread)].push_back(p.action);
    return scenario;
}

namespace
{

bool WaitsForOthersBefore(const std::vector<Action>& actions, std::size_t end)
{
    for (std::size_t i = 0; i < end; ++i)
    {
        if (NeedsOf(actions[i].act).waitsForOthers)
            return true;
    }
    return false;
}

// For a wait for A without a time-out by `waiter`: another thread ends with a set of A that
// nothing can hold up, and every other wait for A is that thread's, before it. A set of A that no
// one else can take is then left for the waiter, whatever came before.
bool LastSetOfAIsItsOwn(const Scenario& scenario, std::size_t waiter)
{
    const auto& threads = scenario.threads;
    for (std::size_t s = 0; s < threads.size(); ++s)
    {
        const std::vector<Action>& actions = threads[s];
        if (s == waiter || actions.empty())
            continue;
        const Needs& last = NeedsOf(actions.back().act);
        if (ThingOf(last.sets, actions.back()) != kEventA || !last.pendsOn.empty() ||
            WaitsForOthersBefore(actions, actions.size() - 1))
            continue;
        bool othersWait = false;
        for (std::size_t t = 0; t < threads.size(); ++t)
        {
            for (std::size_t i = 0; t != s && i < threads[t].size(); ++i)
            {
                const Action& action = threads[t][i];
                const Needs& needs = NeedsOf(action.act);
                const bool takesA = ThingOf(needs.takes, action) == kEventA;
                const bool theWait = t == waiter && ThingOf(needs.waitsFor, action) == kEventA;
                othersWait = othersWait || (takesA && !theWait);
            }
        }
        int waits = 0;
        for (const Action& action : threads[waiter])
            waits += ThingOf(NeedsOf(action.act).waitsFor, action) == kEventA ? 1 : 0;
        if (!othersWait && waits == 1)
            return true;
    }
    return false;
}

// Counts over all threads together; the rules in MayRun that use it do not care which thread takes
// the action.
int Count(const Scenario& scenario, const std::function<bool(const Action&)>& which)
{
    int count = 0;
    for (const std::vector<Action>& actions : scenario.threads)
        count += static_cast<int>(std::count_if(actions.begin(), actions.end(), which));
    return count;
}

} // namespace

bool MayRun(const Scenario& scenario)
{
    const auto& threads = scenario.threads;
    const auto any = [&](const std::function<bool(const Action&)>& which) { return Count(scenario, which) > 0; };
    const auto needs = [](const Action& a) -> const Needs& { return NeedsOf(a.act); };
    // Undefined on Windows: a handle closed while a wait may be pending on it, with a time-out or
    // without ("If this handle is closed while the wait is still pending, the function's behavior
    // is undefined": WaitForSingleObject, SignalObjectAndWait), and a second close of a handle (its
    // value may name another object by then). A zero time-out never leaves a wait pending. The
    // stand-in's model relies on it: a handle does not change while a thread waits on it
    // (handles.cpp).
    for (const std::vector<Action>& actions : threads)
    {
        for (const Action& close : actions)
        {
            const int closed = ThingOf(needs(close).closes, close);
            if (closed < 0)
                continue;
            if (Count(scenario, [&](const Action& a) { return ThingOf(needs(a).closes, a) == closed; }) > 1)
                return false;
            if (any([&](const Action& a) {
                    const std::vector<On>& pends = needs(a).pendsOn;
                    return std::any_of(pends.begin(), pends.end(), [&](On on) { return ThingOf(on, a) == closed; });
                }))
                return false;
        }
    }
    // One late thread, one late event.
    for (const Entry& entry : Entries())
    {
        if (entry.needs.once && Count(scenario, [&](const Action& a) { return a.act == entry.info.act; }) > 1)
            return false;
    }
    // W2, started suspended, is resumed by the UI before anything can hold it up, through a
    // handle that nobody has closed.
    if (scenario.secondSuspended)
    {
        const std::vector<Action>& ui = threads[0];
        const auto resume = std::find_if(ui.begin(), ui.end(), [&](const Action& a) { return needs(a).resumesW2; });
        if (WaitsForOthersBefore(ui, static_cast<std::size_t>(resume - ui.begin())) ||
            any([&](const Action& a) { return ThingOf(needs(a).closes, a) == 10 + 2; }))
            return false;
    }

    // No deadlock. A wait for N needs a set of N that nothing can hold up, and no reset; a wait
    // for A, a last set of A that is left for it; a retrieval of the UI a post (or its own
    // PostQuitMessage) that only a send (which the UI handles while it waits) can hold up, one
    // each, peeks that remove included, and no DestroyWindow; a join, and a send to W1's window,
    // a thread that waits for nobody. The UI waits for nobody in any other way, so it ends, and a
    // send left over then fails.
    int freePosts = 0;
    for (const std::vector<Action>& actions : threads)
    {
        for (std::size_t i = 0; i < actions.size(); ++i)
        {
            if (!needs(actions[i]).givesTheUi)
                continue;
            bool heldUp = false;
            for (std::size_t k = 0; k < i; ++k)
                heldUp = heldUp || (needs(actions[k]).waitsForOthers && !needs(actions[k]).sendsToTheUi);
            freePosts += heldUp ? 0 : 1;
        }
    }
    const int retrievals = static_cast<int>(
        std::count_if(threads[0].begin(), threads[0].end(), [&](const Action& a) { return needs(a).takesFromTheUi; }));
    const bool gets = any([&](const Action& a) { return needs(a).waitsForTheUi; });
    if (gets && (retrievals > freePosts || any([&](const Action& a) { return needs(a).endsTheUiWindow; })))
        return false;
    const bool resetN = any([&](const Action& a) { return ThingOf(needs(a).resets, a) == kEventN; });
    for (std::size_t t = 0; t < threads.size(); ++t)
    {
        for (const Action& action : threads[t])
        {
            const int waitedFor = ThingOf(needs(action).waitsFor, action);
            if (waitedFor == kEventN)
            {
                if (resetN)
                    return false;
                bool setter = false;
                for (std::size_t s = 0; s < threads.size(); ++s)
                {
                    for (std::size_t i = 0; s != t && i < threads[s].size(); ++i)
                    {
                        const Action& set = threads[s][i];
                        setter = setter ||
                                 (ThingOf(needs(set).sets, set) == kEventN && !WaitsForOthersBefore(threads[s], i));
                    }
                }
                if (!setter)
                    return false;
            }
            if (waitedFor == kEventA && !LastSetOfAIsItsOwn(scenario, t))
                return false;
            const int target = ThreadOf(needs(action).needsToEnd, action);
            if (target >= 0 && static_cast<std::size_t>(target) < threads.size() &&
                WaitsForOthersBefore(threads[static_cast<std::size_t>(target)], threads[static_cast<std::size_t>(target)].size()))
                return false;
        }
    }
    return true;
}

std::string Describe(const Scenario& scenario)
{
    std::string text;
    for (std::size_t t = 0; t < scenario.threads.size(); ++t)
    {
        text += std::string("  ") + kThreadNames[t] + ":";
        if (t == 2 && scenario.secondSuspended)
            text += " (started suspended)";
        for (const Action& action : scenario.threads[t])
        {
            const Entry& entry = EntryOf(action.act);
            text += std::string(" ") + entry.info.name;
            if (entry.names == Names::Variable)
                text += std::string(" ") + kVariableNames[action.target];
            if (entry.valued)
                text += " " + std::to_string(action.value);
            if (entry.names == Names::Event)
                text += std::string(" ") + kEventNames[action.target];
            if (entry.names == Names::Thread)
                text += std::string(" ") + kThreadNames[action.target];
            text += ";";
        }
        text += "\n";
    }
    return text;
}

namespace
{

void RunActions(int self)
{
    int messages = 0;
    for (const Action& action : g_scenario->threads[static_cast<std::size_t>(self)])
    {
        const Entry& entry = EntryOf(action.act);
        Step step{self,
                  g_logs[self],
                  messages,
                  action,
                  g_variables[entry.names == Names::Variable ? action.target : 0],
                  entry.info.name,
                  kEventNames[action.target % 2],
                  g_hEvents[action.target % 2],
                  g_hThreads[entry.names == Names::Thread ? action.target : 0]};
        entry.run(step);
    }
}

// The thread number travels in the pointer itself, so there is nothing to allocate or free.
unsigned WINAPI WorkerMain(void* index)
{
    RunActions(static_cast<int>(reinterpret_cast<INT_PTR>(index)));
    return 0;
}

// What a wait with a zero time-out finds of a kernel object at the end of a replay.
std::string MutexState(HANDLE hMutex)
{
    const DWORD mutex = WaitForSingleObject(hMutex, 0);
    if (mutex == WAIT_OBJECT_0 || mutex == WAIT_ABANDONED)
        ReleaseMutex(hMutex);
    return mutex == WAIT_OBJECT_0 ? "free" : mutex == WAIT_ABANDONED ? "abandoned" : "closed";
}

std::string EventState(HANDLE hEvent)
{
    const DWORD state = WaitForSingleObject(hEvent, 0);
    return state == WAIT_OBJECT_0 ? "set" : state == WAIT_TIMEOUT ? "clear" : "closed";
}

// The kernel objects each replay makes before its workers start, a row each: the name the trace
// and the outcome give it, where its handle is kept, how it is made, and what the outcome says of
// it at the end. A new kind's object is one more row.
struct SharedObject
{
    const char* name;
    HANDLE* handle;
    HANDLE (*make)();
    std::string (*state)(HANDLE handle);
};

const SharedObject kObjects[] = {
    {"M", &g_hMutex, [] { return CreateMutexA(nullptr, FALSE, nullptr); }, MutexState},
    {"A", &g_hEvents[0], [] { return CreateEventA(nullptr, FALSE, FALSE, nullptr); }, EventState},
    {"N", &g_hEvents[1], [] { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }, EventState},
};

void RunScenario()
{
    for (const SharedObject& object : kObjects)
        *object.handle = object.make();
    g_hwnd = CreateWindowExA(0, kUiClass, kFirstTitle, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                             nullptr);
    g_hwndControl = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 10, 10, g_hwnd,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlId)), nullptr, nullptr);
    g_uiThreadId = GetCurrentThreadId();
    for (std::size_t t = 1; t < g_scenario->threads.size(); ++t)
    {
        unsigned threadId = 0;
        const unsigned flags = t == 2 && g_scenario->secondSuspended ? CREATE_SUSPENDED : 0;
        g_hThreads[t] = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, WorkerMain, reinterpret_cast<void*>(static_cast<INT_PTR>(t)), flags, &threadId));
    }
    RunActions(0);
    // The UI thread ends here, with its window; the workers may still run.
}

// What the replay that just ran came to; its handles are closed afterwards (PutBack).
std::string TakeOutcome()
{
    std::string outcome;
    for (std::size_t t = 0; t < kMostThreads; ++t)
    {
        if (t >= g_scenario->threads.size() && g_logs[t].empty())
            continue;
        outcome += std::string(kThreadNames[t]) + ":";
        for (const std::string& line : g_logs[t])
            outcome += " " + line + ";";
        outcome += " ";
    }
    outcome += "| x=" + std::to_string(g_variables[0]) + " y=" + std::to_string(g_variables[1]) +
               " z=" + std::to_string(g_variables[2]);
    for (const SharedObject& object : kObjects)
        outcome += std::string(" ") + object.name + " " + object.state(*object.handle);
    return outcome;
}

// Puts back what a replay changed, closing what it left open.
void PutBack()
{
    for (const SharedObject& object : kObjects)
    {
        if (*object.handle != nullptr)
            CloseHandle(*object.handle);
        *object.handle = nullptr;
    }
    for (HANDLE& hThread : g_hThreads)
    {
        if (hThread != nullptr)
            CloseHandle(hThread);
        hThread = nullptr;
    }
    if (g_hLate != nullptr)
        CloseHandle(g_hLate);
    g_hLate = nullptr;
    for (std::vector<std::string>& log : g_logs)
        log.clear();
    for (LONG& variable : g_variables)
        variable = 0;
    for (auto& own : g_hwndWorkers)
    {
        for (HWND& hwnd : own)
            hwnd = nullptr;
    }
    for (LONG& has : g_hasWindow)
        has = 0;
    for (LONG& made : g_windowsMade)
        made = 0;
    g_hwnd = nullptr;
    g_hwndControl = nullptr;
}

std::string Name(const volatile void* address)
{
    for (int v = 0; v < 3; ++v)
    {
        if (address == &g_variables[v])
            return kVariableNames[v];
    }
    for (int t = 0; t < kMostThreads; ++t)
    {
        if (address == &g_hasWindow[t])
            return std::string("how many windows ") + kThreadNames[t] + " has made";
    }
    for (const SharedObject& object : kObjects)
    {
        if (address == *object.handle)
            return object.name;
    }
    for (int t = 1; t < kMostThreads; ++t)
    {
        if (address != nullptr && address == g_hThreads[t])
            return kThreadNames[t];
    }
    if (address != nullptr && address == g_hLate)
        return "L";
    if (address == g_hwnd)
        return "the UI's window";
    if (address == g_hwndControl)
        return "the control";
    return "";
}

// A replay's steps in the stand-in's terms (the list's words for each operation), named for this
// scenario.
std::string TraceOf(const ExploreReplay& replay)
{
    std::string trace;
    std::size_t nextSwitch = 0;
    for (std::size_t i = 0; i < replay.events.size(); ++i)
    {
        // Walks events and switches side by side, which relies on the switches being in order of
        // `beforeEvent`. Several may stand before one event, hence a loop; those that were not
        // preemptions are passed over silently.
        while (nextSwitch < replay.switches.size() && replay.switches[nextSwitch].beforeEvent == i)
        {
            if (replay.switches[nextSwitch].preemption)
                trace += "      -- preemption --\n";
            ++nextSwitch;
        }
        const ExploreEvent& event = replay.events[i];
        const std::string thread = event.thread >= 0 && event.thread < kMostThreads ? kThreadNames[event.thread] : "?";
        std::string what = Operation(event.op).text;
        const std::string name = Name(event.address);
        if (!name.empty())
            what += " " + name;
        if (!event.text.empty())
            what += " (" + event.text + ")";
        switch (Operation(event.op).kind)
        {
        case Kind::Memory:
            what += " = " + std::to_string(event.value);
            break;
        case Kind::Queue:
            // Operations of this kind that have no message carry 0 here, and a number would be
            // misleading for them.
            if (event.message != 0)
                what += " #" + std::to_string(event.wParam);
            break;
        default:
            break;
        }
        // For a wait, `value` is the wait's result, so it is put into words.
        if (event.op == ExploreOp::Wait)
            what += ": " + WaitText(static_cast<DWORD>(event.value));
        if (event.op == ExploreOp::Start && event.other >= 0 && event.other < kMostThreads)
            what += std::string(" ") + kThreadNames[event.other];
        trace += "    " + thread + ": " + what + "\n";
    }
    return trace;
}

// What one search found. CompareSearches fills one for the plain and one for the reduced search
// and holds them against each other.
struct Reached
{
    std::map<std::string, std::string> traces; // the first trace of each outcome
    ExploreSummary summary;
    // Also true for a replay that did not end for another reason; the key in `traces` tells which.
    bool deadlocked = false;
    std::map<std::string, std::string> classes; // each class run (ClassOf), with its first schedule
    std::map<std::string, std::string> classTraces; // and that schedule's trace
    // Only the first repeat is kept, as one example is enough for a failure message. It stays
    // empty if no class came up twice.
    std::string twice; // a class run twice, with both schedules and their traces
    std::set<ExploreOp> operations;
    // What the threads of `logsOf` saw, in each outcome.
    std::set<std::string> logs;
};

// "UI: y=1; | W1: poll N: got;": what those threads saw.
std::string LogsOf(const std::vector<int>& threads)
{
    std::string text;
    for (const int t : threads)
    {
        text += std::string(text.empty() ? "" : " | ") + kThreadNames[t] + ":";
        for (const std::string& line : g_logs[t])
            text += " " + line + ";";
    }
    return text;
}

Reached Explore(const Scenario& scenario, int bound, std::size_t most, const std::vector<int>& logsOf)
{
    g_scenario = &scenario;
    ExploreSettings settings;
    settings.preemptionBound = bound;
    settings.maxSchedules = most;
    settings.keepSteps = true;
    settings.beforeEachReplay = [](const std::string&) { PutBack(); };
    Reached reached;
    reached.summary = HostExplore(settings, RunScenario, [&reached, &logsOf, bound](const ExploreReplay& replay) {
        for (const ExploreEvent& event : replay.events)
            reached.operations.insert(event.op);
        if (replay.outcome != ReplayOutcome::Completed)
        {
            reached.deadlocked = true;
            reached.traces.emplace(
                "a " + std::string(replay.outcome == ReplayOutcome::Deadlock ? "deadlock" : "replay that did not end"),
                TraceOf(replay));
            return false;
        }
        std::string trace = TraceOf(replay);
        const std::string form = ClassOf(replay);
        if (getenv("DBG_ORDER") && bound < 0) std::cerr << "ORDER " << replay.schedule << "\n" << trace;
        const auto [known, added] = reached.classes.try_emplace(form, replay.schedule);
        if (added)
            reached.classTraces[form] = trace;
        else if (reached.twice.empty())
            reached.twice = "schedules '" + known->second + "' and '" + replay.schedule + "':\n" + known->first +
                            "the first:\n" + reached.classTraces[form] + "the second:\n" + trace;
        if (!logsOf.empty())
            reached.logs.insert(LogsOf(logsOf));
        reached.traces.emplace(TakeOutcome(), std::move(trace));
        return true;
    });
    PutBack();
    return reached;
}

ATOM Register(const char* name, WNDPROC procedure)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = procedure;
    wc.lpszClassName = name;
    return RegisterClassExA(&wc);
}

// Keeps both window classes registered for as long as it lives, so that every replay can create
// its windows without registering again.
struct WindowClasses
{
    WindowClasses()
    {
        Register(kUiClass, UiProc);
        Register(kWorkerClass, WorkerProc);
    }
    ~WindowClasses()
    {
        UnregisterClassA(kUiClass, nullptr);
        UnregisterClassA(kWorkerClass, nullptr);
    }
};

} // namespace

Compared CompareSearches(const Scenario& scenario, const std::string& label, const std::vector<int>& logsOf)
{
    const WindowClasses classes;
    Compared compared;
    const Reached plain = Explore(scenario, 1000, kMostPlainSchedules, logsOf);
    compared.plainSchedules = plain.summary.schedules;
    compared.deadlocked = plain.deadlocked;
    compared.operations = plain.operations;
    if (!plain.summary.exhausted || plain.deadlocked)
        return compared;
    const Reached reduced = Explore(scenario, kNoPreemptionBound, 500000, logsOf);
    compared.reducedSchedules = reduced.summary.schedules;
    compared.plainLogs = plain.logs;
    compared.reducedLogs = reduced.logs;
    for (const auto& entry : reduced.traces)
        compared.reduced.insert(entry.first);
    for (const auto& entry : plain.traces)
        compared.outcomes.insert(entry.first);
    EXPECT_TRUE(reduced.summary.exhausted || reduced.deadlocked) << label;
    const auto missing = [&](const Reached& from, const Reached& in, const char* fromName, const char* inName) {
        for (const auto& [outcome, trace] : from.traces)
        {
            if (in.traces.count(outcome) != 0)
                continue;
            std::string all;
            for (const auto& [seen, seenTrace] : in.traces)
                all += "  " + seen + "\n" + seenTrace;
            ADD_FAILURE() << label << ": the " << inName << " search never came to\n  " << outcome << "\nscenario:\n"
                          << Describe(scenario) << "the " << fromName << " search's trace of it:\n"
                          << trace << "the " << inName << " search's traces, by outcome:\n"
                          << all;
        }
    };
    missing(plain, reduced, "plain", "reduced");
    missing(reduced, plain, "reduced", "plain");
    // Optimal: one schedule of each class that the plain search runs, and none twice.
    EXPECT_TRUE(reduced.twice.empty()) << label << ": the reduced search ran one class twice, " << reduced.twice
                                       << "scenario:\n" << Describe(scenario);
    for (const auto& [form, schedule] : plain.classes)
    {
        EXPECT_EQ(reduced.classes.count(form), 1u) << label << ": the reduced search never ran the class of the plain "
                                                   << "search's schedule '" << schedule << "':\n" << form
                                                   << "scenario:\n" << Describe(scenario);
    }
    EXPECT_EQ(reduced.classes.size(), plain.classes.size()) << label;
    if (getenv("DBG_CLASSES")) { for (const auto& [form, schedule] : reduced.classes) std::cerr << "REDUCED " << schedule << "\n" << form << reduced.classTraces.at(form); for (const auto& [form, schedule] : plain.classes) std::cerr << "PLAIN " << schedule << "\n" << form << plain.classTraces.at(form);}
    compared.checked = true;
    return compared;
}
