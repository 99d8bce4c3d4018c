// The reduced search held to the plain one on small scenarios drawn at random from every operation
// the explorer models: loads, stores and interlocked steps, a mutex taken (waiting, polling, with
// a time-out) and released, events set, reset, closed and waited for (with and without a
// time-out), posts to a window and to a thread, PostQuitMessage, GetMessageA, DestroyWindow and
// FindWindowA, peeks that remove or leave, sends and their handling, joins and polls of threads.
// Each scenario runs under the plain search without a bound (every schedule) and under the reduced
// search; what each thread saw, and where the variables and events were left, must come to the same
// set of outcomes. A fixed list of seeds runs here; MTE_REDUCTION_SEEDS=first-last runs others:
//   MTE_REDUCTION_SEEDS=1000-1999 build/host/tests/explore/explore_tests --gtest_filter='MoreGeneratedScenarios.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/host/explorer.h"
#include "tests/support/schedule_class.h"

namespace
{

enum class Op
{
    Load,
    Store,
    Increment,
    Exchange,
    CompareExchange,
    LockedStore, // take the mutex without a time-out, store, release
    PollMutex,   // take it with a zero time-out; release it if taken
    TimedMutex,  // the same with a time-out of 10 ms
    SetEvent,
    ResetEvent,
    PollEvent,
    TimedEvent,
    WaitEvent, // without a time-out
    CloseEvent, // its handle: waits for it fail from then on
    Post,
    PostThread, // PostThreadMessageA to the UI thread
    Send,
    PostQuit, // PostQuitMessage: a WM_QUIT for the UI's next retrieval when nothing else waits
    Get,
    PeekRemove,
    PeekKeep,
    DestroyWindow, // the UI's window: posts and sends to it fail from then on
    FindWindow,    // FindWindowA of the UI's window
    Join, // without a time-out
    PollThread,
    TimedJoin,
};

struct Action
{
    Op op;
    int target = 0; // a variable (x, y), an event (A auto-reset, N manual-reset), or a thread
    LONG value = 0;
};

// Thread 0 is the UI thread (it owns the window, and only it retrieves messages); 1 and 2 are
// workers it starts in that order.
using Scenario = std::vector<std::vector<Action>>;

constexpr int kMostThreads = 3;
const char* const kThreadNames[kMostThreads] = {"UI", "W1", "W2"};
const char* const kVariableNames[2] = {"x", "y"};
const char* const kEventNames[2] = {"A", "N"};

const char* OpName(Op op)
{
    switch (op)
    {
    case Op::Load:
        return "load";
    case Op::Store:
        return "store";
    case Op::Increment:
        return "InterlockedIncrement";
    case Op::Exchange:
        return "InterlockedExchange";
    case Op::CompareExchange:
        return "InterlockedCompareExchange";
    case Op::LockedStore:
        return "take M, store, release M";
    case Op::PollMutex:
        return "poll M";
    case Op::TimedMutex:
        return "take M within 10 ms";
    case Op::SetEvent:
        return "SetEvent";
    case Op::ResetEvent:
        return "ResetEvent";
    case Op::PollEvent:
        return "poll";
    case Op::TimedEvent:
        return "wait 10 ms for";
    case Op::WaitEvent:
        return "wait for";
    case Op::CloseEvent:
        return "CloseHandle";
    case Op::Post:
        return "post to the UI";
    case Op::PostThread:
        return "post to the UI thread";
    case Op::Send:
        return "send to the UI";
    case Op::PostQuit:
        return "PostQuitMessage";
    case Op::Get:
        return "GetMessageA";
    case Op::PeekRemove:
        return "PeekMessageA(PM_REMOVE)";
    case Op::PeekKeep:
        return "PeekMessageA(PM_NOREMOVE)";
    case Op::DestroyWindow:
        return "DestroyWindow";
    case Op::FindWindow:
        return "FindWindowA";
    case Op::Join:
        return "join";
    case Op::PollThread:
        return "poll thread";
    case Op::TimedJoin:
        return "join within 10 ms";
    }
    return "?";
}

bool OnVariable(Op op)
{
    return op == Op::Load || op == Op::Store || op == Op::Increment || op == Op::Exchange ||
           op == Op::CompareExchange || op == Op::LockedStore;
}

bool OnEvent(Op op)
{
    return op == Op::SetEvent || op == Op::ResetEvent || op == Op::PollEvent || op == Op::TimedEvent ||
           op == Op::WaitEvent || op == Op::CloseEvent;
}

bool OnThread(Op op)
{
    return op == Op::Join || op == Op::PollThread || op == Op::TimedJoin;
}

std::string Describe(const Scenario& scenario)
{
    std::string text;
    for (std::size_t t = 0; t < scenario.size(); ++t)
    {
        text += std::string("  ") + kThreadNames[t] + ":";
        for (const Action& action : scenario[t])
        {
            text += std::string(" ") + OpName(action.op);
            if (OnVariable(action.op))
                text += std::string(" ") + kVariableNames[action.target];
            if (action.op == Op::Store || action.op == Op::Exchange || action.op == Op::LockedStore ||
                action.op == Op::CompareExchange)
                text += " " + std::to_string(action.value);
            if (OnEvent(action.op))
                text += std::string(" ") + kEventNames[action.target];
            if (OnThread(action.op))
                text += std::string(" ") + kThreadNames[action.target];
            text += ";";
        }
        text += "\n";
    }
    return text;
}

// An operation that may wait for ever, unless another thread does its part.
bool WaitsForOthers(Op op)
{
    return op == Op::Send || op == Op::Get || op == Op::WaitEvent || op == Op::Join;
}

bool WaitsForOthersBefore(const std::vector<Action>& actions, std::size_t end)
{
    for (std::size_t i = 0; i < end; ++i)
    {
        if (WaitsForOthers(actions[i].op))
            return true;
    }
    return false;
}

// For a wait for A without a time-out by `waiter`: another thread ends with a set of A that
// nothing can hold up, and every other wait for A is that thread's, before it. A set of A that no
// one else can take is then left for the waiter, whatever came before.
bool LastSetOfAIsItsOwn(const Scenario& scenario, std::size_t waiter)
{
    for (std::size_t s = 0; s < scenario.size(); ++s)
    {
        const std::vector<Action>& actions = scenario[s];
        if (s == waiter || actions.empty() || actions.back().op != Op::SetEvent || actions.back().target != 0 ||
            WaitsForOthersBefore(actions, actions.size() - 1))
            continue;
        bool othersWait = false;
        for (std::size_t t = 0; t < scenario.size(); ++t)
        {
            for (std::size_t i = 0; t != s && i < scenario[t].size(); ++i)
            {
                const Action& action = scenario[t][i];
                const bool waitsForA = (action.op == Op::PollEvent || action.op == Op::TimedEvent ||
                                        action.op == Op::WaitEvent) && action.target == 0;
                othersWait = othersWait || (waitsForA && !(t == waiter && action.op == Op::WaitEvent));
            }
        }
        int waits = 0;
        for (const Action& action : scenario[waiter])
            waits += action.op == Op::WaitEvent && action.target == 0 ? 1 : 0;
        if (!othersWait && waits == 1)
            return true;
    }
    return false;
}

// Whether no schedule of the scenario can deadlock: every wait without a time-out has someone to
// end it. A wait for N needs a set of N that nothing can hold up, and no reset; a GetMessageA a
// post (or its own PostQuitMessage) that only a send (which the UI handles while it waits) can
// hold up, one each, peeks that
// remove included, and no DestroyWindow; a join a thread that waits for nobody; a wait for A, a
// last set of A that is left for it (LastSetOfAIsItsOwn). The UI waits for nobody else in any other
// way, so it ends, and a send left over then fails.
bool CannotDeadlock(const Scenario& scenario)
{
    int freePosts = 0;
    int retrievals = 0;
    bool resetN = false;
    for (std::size_t t = 0; t < scenario.size(); ++t)
    {
        const std::vector<Action>& actions = scenario[t];
        for (std::size_t i = 0; i < actions.size(); ++i)
        {
            const Op op = actions[i].op;
            if (op == Op::ResetEvent && actions[i].target == 1)
                resetN = true;
            if (op == Op::Get || op == Op::PeekRemove)
                ++retrievals;
            if (op == Op::Post || op == Op::PostThread || op == Op::PostQuit)
            {
                bool heldUp = false;
                for (std::size_t k = 0; k < i; ++k)
                    heldUp = heldUp || (WaitsForOthers(actions[k].op) && actions[k].op != Op::Send);
                if (!heldUp)
                    ++freePosts;
            }
        }
    }
    // A close of an event that a wait without a time-out may be in, or a second close (of a
    // handle value that nothing holds, or that names something else by then), is not drawn.
    int closes[2] = {};
    bool waitedFor[2] = {};
    for (const std::vector<Action>& actions : scenario)
    {
        for (const Action& action : actions)
        {
            if (!OnEvent(action.op))
                continue;
            closes[action.target] += action.op == Op::CloseEvent ? 1 : 0;
            waitedFor[action.target] = waitedFor[action.target] || action.op == Op::WaitEvent;
        }
    }
    for (int e = 0; e < 2; ++e)
    {
        if (closes[e] > 1 || (closes[e] == 1 && waitedFor[e]))
            return false;
    }
    // Posts to a destroyed window fail: no GetMessageA may wait for them.
    bool destroys = false;
    for (const Action& action : scenario[0])
        destroys = destroys || action.op == Op::DestroyWindow;
    bool hasGet = false;
    for (std::size_t t = 0; t < scenario.size(); ++t)
    {
        for (const Action& action : scenario[t])
        {
            hasGet = hasGet || action.op == Op::Get;
            if (action.op == Op::WaitEvent && action.target == 1)
            {
                if (resetN)
                    return false;
                bool setter = false;
                for (std::size_t s = 0; s < scenario.size(); ++s)
                {
                    for (std::size_t i = 0; s != t && i < scenario[s].size(); ++i)
                    {
                        if (scenario[s][i].op == Op::SetEvent && scenario[s][i].target == 1 &&
                            !WaitsForOthersBefore(scenario[s], i))
                            setter = true;
                    }
                }
                if (!setter)
                    return false;
            }
            if (action.op == Op::WaitEvent && action.target == 0 && !LastSetOfAIsItsOwn(scenario, t))
                return false;
            if (action.op == Op::Join && WaitsForOthersBefore(scenario[static_cast<std::size_t>(action.target)],
                                                              scenario[static_cast<std::size_t>(action.target)].size()))
                return false;
        }
    }
    return !hasGet || (!destroys && retrievals <= freePosts);
}

// The same numbers from the same seed everywhere.
class Draw
{
public:
    explicit Draw(std::uint32_t seed) : state(seed * 2654435761u + 1u) {}
    int Below(int n)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<int>(state % static_cast<std::uint32_t>(n));
    }

private:
    std::uint32_t state;
};

Action DrawAction(Draw& draw, int thread, int threads)
{
    // Each kind as often as the others; the UI retrieves, the workers post and send.
    static const std::vector<Op> kKinds[] = {
        {Op::Load, Op::Store, Op::Increment, Op::Exchange, Op::CompareExchange},
        {Op::LockedStore, Op::PollMutex, Op::TimedMutex},
        {Op::SetEvent, Op::ResetEvent, Op::PollEvent, Op::TimedEvent, Op::WaitEvent, Op::CloseEvent},
        {Op::Join, Op::PollThread, Op::TimedJoin},
    };
    static const std::vector<Op> kUi = {Op::Get, Op::PeekRemove, Op::PeekKeep, Op::PostQuit, Op::DestroyWindow};
    static const std::vector<Op> kWorker = {Op::Post, Op::PostThread, Op::Send, Op::FindWindow};
    const int kind = draw.Below(5);
    const std::vector<Op>& ops = kind < 4 ? kKinds[kind] : thread == 0 ? kUi : kWorker;
    Action action{ops[static_cast<std::size_t>(draw.Below(static_cast<int>(ops.size())))]};
    action.target = draw.Below(2);
    action.value = 1 + draw.Below(2);
    // Only the UI closes, once every thread is started: a handle value closed earlier could be
    // given to a thread started after.
    if (action.op == Op::CloseEvent && thread != 0)
        action.op = Op::ResetEvent;
    if (OnThread(action.op))
    {
        // The UI may join any worker, a worker only one started before it (whose handle it has).
        const int first = 1;
        const int last = thread == 0 ? threads - 1 : thread - 1;
        if (last < first)
            action.op = Op::Load;
        else
            action.target = first + draw.Below(last - first + 1);
    }
    return action;
}

Scenario Generate(std::uint32_t seed)
{
    Draw draw(seed);
    for (;;)
    {
        const int threads = draw.Below(3) == 0 ? 3 : 2;
        Scenario scenario(static_cast<std::size_t>(threads));
        for (int t = 0; t < threads; ++t)
        {
            const int steps = threads == 3 ? 1 + draw.Below(2) : 2 + draw.Below(2);
            for (int i = 0; i < steps; ++i)
                scenario[static_cast<std::size_t>(t)].push_back(DrawAction(draw, t, threads));
        }
        if (CannotDeadlock(scenario))
            return scenario;
    }
}

// What a replay's threads share. Each thread writes only its own log; the explorer runs one
// thread at a time, handing over under its own lock.
const Scenario* g_scenario = nullptr;
LONG g_variables[2] = {};
HANDLE g_hMutex = nullptr;
HANDLE g_hEvents[2] = {};
HANDLE g_hThreads[kMostThreads] = {};
HWND g_hwnd = nullptr;
DWORD g_uiThreadId = 0;
std::vector<std::string> g_logs[kMostThreads];

constexpr UINT kPosted = WM_APP;
constexpr UINT kSent = WM_APP + 1;
const char kClassName[] = "GeneratedScenario";

LRESULT CALLBACK ScenarioProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kSent)
    {
        g_logs[0].push_back("handles #" + std::to_string(wParam));
        return static_cast<LRESULT>(100 + wParam);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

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

void RunActions(int self)
{
    std::vector<std::string>& log = g_logs[self];
    int messages = 0;
    for (const Action& action : (*g_scenario)[static_cast<std::size_t>(self)])
    {
        LONG& variable = g_variables[OnVariable(action.op) ? action.target : 0];
        const std::string name = OpName(action.op);
        switch (action.op)
        {
        case Op::Load:
            log.push_back(std::string(kVariableNames[action.target]) + "=" + std::to_string(SharedLoad(variable)));
            break;
        case Op::Store:
            SharedStore(variable, action.value);
            break;
        case Op::Increment:
            log.push_back(name + "=" + std::to_string(InterlockedIncrement(&variable)));
            break;
        case Op::Exchange:
            log.push_back(name + "=" + std::to_string(InterlockedExchange(&variable, action.value)));
            break;
        case Op::CompareExchange:
            log.push_back(name + "=" + std::to_string(InterlockedCompareExchange(&variable, action.value, 0)));
            break;
        case Op::LockedStore:
            WaitForSingleObject(g_hMutex, INFINITE);
            SharedStore(variable, SharedLoad(variable) * 10 + action.value);
            ReleaseMutex(g_hMutex);
            break;
        case Op::PollMutex:
        case Op::TimedMutex:
        {
            const DWORD result = WaitForSingleObject(g_hMutex, action.op == Op::PollMutex ? 0 : 10);
            log.push_back(name + ": " + WaitText(result));
            if (result == WAIT_OBJECT_0)
                ReleaseMutex(g_hMutex);
            break;
        }
        case Op::SetEvent:
            log.push_back(name + " " + kEventNames[action.target] + (SetEvent(g_hEvents[action.target]) ? "" : ": failed"));
            break;
        case Op::ResetEvent:
            log.push_back(name + " " + kEventNames[action.target] + (ResetEvent(g_hEvents[action.target]) ? "" : ": failed"));
            break;
        case Op::CloseEvent:
            CloseHandle(g_hEvents[action.target]);
            break;
        case Op::PollEvent:
        case Op::TimedEvent:
        case Op::WaitEvent:
        {
            const DWORD milliseconds = action.op == Op::PollEvent ? 0 : action.op == Op::TimedEvent ? 10 : INFINITE;
            log.push_back(name + " " + kEventNames[action.target] + ": " +
                          WaitText(WaitForSingleObject(g_hEvents[action.target], milliseconds)));
            break;
        }
        case Op::Post:
        {
            const int number = self * 10 + messages++;
            log.push_back("post #" + std::to_string(number) +
                          (PostMessageA(g_hwnd, kPosted, static_cast<WPARAM>(number), 0) ? "" : " failed"));
            break;
        }
        case Op::PostThread:
        {
            const int number = self * 10 + messages++;
            log.push_back("thread message #" + std::to_string(number) +
                          (PostThreadMessageA(g_uiThreadId, kPosted, static_cast<WPARAM>(number), 0) ? "" : " failed"));
            break;
        }
        case Op::Send:
        {
            const int number = self * 10 + messages++;
            log.push_back("send #" + std::to_string(number) + " -> " +
                          std::to_string(SendMessageA(g_hwnd, kSent, static_cast<WPARAM>(number), 0)));
            break;
        }
        case Op::PostQuit:
            PostQuitMessage(0);
            break;
        case Op::DestroyWindow:
            DestroyWindow(g_hwnd);
            break;
        case Op::FindWindow:
            log.push_back(std::string(FindWindowA(kClassName, nullptr) != nullptr ? "found" : "did not find") +
                          " the UI's window");
            break;
        case Op::Get:
        {
            MSG msg = {};
            GetMessageA(&msg, nullptr, 0, 0);
            log.push_back(msg.message == WM_QUIT ? std::string("GetMessageA took WM_QUIT")
                                                 : "GetMessageA took #" + std::to_string(msg.wParam));
            break;
        }
        case Op::PeekRemove:
        case Op::PeekKeep:
        {
            MSG msg = {};
            const BOOL found = PeekMessageA(&msg, nullptr, 0, 0, action.op == Op::PeekRemove ? PM_REMOVE : PM_NOREMOVE);
            log.push_back(name + (!found                      ? std::string(" found nothing")
                                  : msg.message == WM_QUIT ? std::string(" found WM_QUIT")
                                                           : " found #" + std::to_string(msg.wParam)));
            break;
        }
        case Op::Join:
        case Op::PollThread:
        case Op::TimedJoin:
        {
            const DWORD milliseconds = action.op == Op::PollThread ? 0 : action.op == Op::TimedJoin ? 10 : INFINITE;
            const DWORD result = WaitForSingleObject(g_hThreads[action.target], milliseconds);
            log.push_back(name + " " + kThreadNames[action.target] + ": " +
                          (result == WAIT_OBJECT_0 ? "ended" : result == WAIT_TIMEOUT ? "still running" : "failed"));
            break;
        }
        }
    }
}

unsigned WINAPI WorkerMain(void* index)
{
    RunActions(static_cast<int>(reinterpret_cast<INT_PTR>(index)));
    return 0;
}

void RunScenario()
{
    g_hMutex = CreateMutexA(nullptr, FALSE, nullptr);
    g_hEvents[0] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_hEvents[1] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_hwnd = CreateWindowExA(0, kClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    g_uiThreadId = GetCurrentThreadId();
    for (std::size_t t = 1; t < g_scenario->size(); ++t)
    {
        unsigned threadId = 0;
        g_hThreads[t] = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, WorkerMain, reinterpret_cast<void*>(static_cast<INT_PTR>(t)), 0, &threadId));
    }
    RunActions(0);
    // The UI thread ends here, with its window; the workers may still run.
}

// What the replay that just ran came to; its handles are closed.
std::string TakeOutcome()
{
    std::string outcome;
    for (std::size_t t = 0; t < g_scenario->size(); ++t)
    {
        outcome += std::string(kThreadNames[t]) + ":";
        for (const std::string& line : g_logs[t])
            outcome += " " + line + ";";
        outcome += " ";
        g_logs[t].clear();
    }
    outcome += "| x=" + std::to_string(g_variables[0]) + " y=" + std::to_string(g_variables[1]);
    for (int e = 0; e < 2; ++e)
    {
        const DWORD state = WaitForSingleObject(g_hEvents[e], 0);
        outcome += std::string(" ") + kEventNames[e] +
                   (state == WAIT_OBJECT_0 ? " set" : state == WAIT_TIMEOUT ? " clear" : " closed");
        if (state != WAIT_FAILED)
            CloseHandle(g_hEvents[e]);
    }
    CloseHandle(g_hMutex);
    for (HANDLE& hThread : g_hThreads)
    {
        if (hThread != nullptr)
            CloseHandle(hThread);
        hThread = nullptr;
    }
    g_variables[0] = g_variables[1] = 0;
    return outcome;
}

std::string Name(const volatile void* address)
{
    for (int v = 0; v < 2; ++v)
    {
        if (address == &g_variables[v])
            return kVariableNames[v];
    }
    if (address == g_hMutex)
        return "M";
    for (int e = 0; e < 2; ++e)
    {
        if (address == g_hEvents[e])
            return kEventNames[e];
    }
    for (int t = 1; t < kMostThreads; ++t)
    {
        if (address != nullptr && address == g_hThreads[t])
            return kThreadNames[t];
    }
    if (address == g_hwnd)
        return "the UI's window";
    return "?";
}

// A replay's steps in the stand-in's terms, named for this scenario.
std::string TraceOf(const ExploreReplay& replay)
{
    std::string trace;
    std::size_t nextSwitch = 0;
    for (std::size_t i = 0; i < replay.events.size(); ++i)
    {
        while (nextSwitch < replay.switches.size() && replay.switches[nextSwitch].beforeEvent == i)
        {
            if (replay.switches[nextSwitch].preemption)
                trace += "      -- preemption --\n";
            ++nextSwitch;
        }
        const ExploreEvent& event = replay.events[i];
        const std::string thread = event.thread >= 0 && event.thread < kMostThreads ? kThreadNames[event.thread] : "?";
        std::string what;
        switch (event.op)
        {
        case ExploreOp::Load:
            what = "reads " + Name(event.address) + " = " + std::to_string(event.value);
            break;
        case ExploreOp::Store:
            what = "writes " + Name(event.address) + " = " + std::to_string(event.value);
            break;
        case ExploreOp::InterlockedIncrement:
        case ExploreOp::InterlockedDecrement:
        case ExploreOp::InterlockedExchange:
        case ExploreOp::InterlockedExchangeAdd:
        case ExploreOp::InterlockedCompareExchange:
            what = "an interlocked step on " + Name(event.address) + " -> " + std::to_string(event.value);
            break;
        case ExploreOp::Wait:
            what = "waits for " + Name(event.address) +
                   (event.timeout == INFINITE ? std::string() : " (time-out " + std::to_string(event.timeout) + ")") +
                   ": " + WaitText(static_cast<DWORD>(event.value));
            break;
        case ExploreOp::WaitBlocked:
            what = "waits for " + Name(event.address) + ": not yet";
            break;
        case ExploreOp::ReleaseMutex:
            what = "releases M";
            break;
        case ExploreOp::SetEvent:
            what = "sets " + Name(event.address);
            break;
        case ExploreOp::ResetEvent:
            what = "resets " + Name(event.address);
            break;
        case ExploreOp::CloseHandle:
            what = "closes " + Name(event.address);
            break;
        case ExploreOp::Post:
            what = "posts #" + std::to_string(event.wParam) + (event.value != 0 ? "" : ": failed");
            break;
        case ExploreOp::GetMessage:
            what = "GetMessageA takes #" + std::to_string(event.wParam);
            break;
        case ExploreOp::GetMessageBlocked:
            what = "GetMessageA waits: nothing in the queue";
            break;
        case ExploreOp::PeekMessage:
            what = std::string(event.takes ? "PeekMessageA(PM_REMOVE)" : "PeekMessageA(PM_NOREMOVE)") +
                   (event.value != 0 ? " finds #" + std::to_string(event.wParam) : std::string(" finds nothing"));
            break;
        case ExploreOp::Send:
            what = "sends #" + std::to_string(event.wParam);
            break;
        case ExploreOp::SendBlocked:
            what = "waits for the reply";
            break;
        case ExploreOp::SendHandled:
            what = "handles #" + std::to_string(event.wParam);
            break;
        case ExploreOp::Start:
            what = "starts " + std::string(event.other >= 0 && event.other < kMostThreads ? kThreadNames[event.other] : "?");
            break;
        case ExploreOp::End:
            what = "ends";
            break;
        case ExploreOp::DestroyWindow:
            what = "destroys its window";
            break;
        default:
            what = "op " + std::to_string(static_cast<int>(event.op));
            break;
        }
        trace += "    " + thread + ": " + what + "\n";
    }
    return trace;
}

struct Reached
{
    std::map<std::string, std::string> traces; // the first trace of each outcome
    ExploreSummary summary;
    bool deadlocked = false;
    std::map<std::string, std::string> classes; // each class run (ClassOf), with its first schedule
    std::string twice; // a class run twice, with both schedules
};

constexpr std::size_t kMostSchedules = 4000;

Reached Explore(const Scenario& scenario, int bound)
{
    g_scenario = &scenario;
    ExploreSettings settings;
    settings.preemptionBound = bound;
    settings.maxSchedules = kMostSchedules;
    settings.keepSteps = true;
    settings.beforeEachReplay = [](const std::string&) {
        for (std::vector<std::string>& log : g_logs)
            log.clear();
    };
    Reached reached;
    reached.summary = HostExplore(settings, RunScenario, [&reached](const ExploreReplay& replay) {
        if (replay.outcome != ReplayOutcome::Completed)
        {
            reached.deadlocked = true;
            reached.traces.emplace("a " + std::string(replay.outcome == ReplayOutcome::Deadlock ? "deadlock" : "replay that did not end"),
                                   TraceOf(replay));
            return false;
        }
        const auto [known, added] = reached.classes.try_emplace(ClassOf(replay), replay.schedule);
        if (!added && reached.twice.empty())
            reached.twice = "schedules '" + known->second + "' and '" + replay.schedule + "':\n" + known->first;
        // Named before TakeOutcome closes the handles.
        std::string trace = TraceOf(replay);
        reached.traces.emplace(TakeOutcome(), std::move(trace));
        return true;
    });
    return reached;
}

struct WindowClass
{
    WindowClass()
    {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = ScenarioProc;
        wc.lpszClassName = kClassName;
        RegisterClassExA(&wc);
    }
    ~WindowClass() { UnregisterClassA(kClassName, nullptr); }
};

// Both searches of one scenario; a failure names the seed, the scenario, and for each outcome
// that one search missed the trace by which the other came to it.
struct Compared
{
    bool checked = false; // false: too big for the plain search, or it may deadlock after all
    std::size_t plainSchedules = 0;
    std::size_t reducedSchedules = 0;
    std::set<std::string> outcomes; // the plain search's
    std::set<std::string> reduced;  // the reduced search's
};

Compared CompareSearches(const Scenario& scenario, const std::string& label)
{
    const WindowClass windowClass;
    Compared compared;
    const Reached reduced = Explore(scenario, kNoPreemptionBound);
    const Reached plain = Explore(scenario, 1000);
    compared.plainSchedules = plain.summary.schedules;
    compared.reducedSchedules = reduced.summary.schedules;
    for (const auto& entry : reduced.traces)
        compared.reduced.insert(entry.first);
    if (!plain.summary.exhausted && !plain.deadlocked)
    {
        std::printf("%s: more than %zu schedules for the plain search, left out\n", label.c_str(), kMostSchedules);
        return compared;
    }
    EXPECT_TRUE(reduced.summary.exhausted || reduced.deadlocked) << label;
    const auto missing = [&](const Reached& from, const Reached& in, const char* fromName, const char* inName) {
        for (const auto& [outcome, trace] : from.traces)
        {
            const auto other = in.traces.find(outcome);
            if (other != in.traces.end())
                continue;
            ADD_FAILURE() << label << ": the " << inName << " search never came to\n  " << outcome << "\nscenario:\n"
                          << Describe(scenario) << "the " << fromName << " search's trace of it:\n"
                          << trace << "the " << inName << " search's traces, by outcome:\n"
                          << [&in] {
                                 std::string all;
                                 for (const auto& [seen, seenTrace] : in.traces)
                                     all += "  " + seen + "\n" + seenTrace;
                                 return all;
                             }();
        }
    };
    missing(plain, reduced, "plain", "reduced");
    missing(reduced, plain, "reduced", "plain");
    // Optimal: one schedule of each class that the plain search runs, and none twice.
    EXPECT_TRUE(reduced.twice.empty()) << label << ": the reduced search ran one class twice, "
                                       << reduced.twice << "scenario:\n" << Describe(scenario);
    for (const auto& [form, schedule] : plain.classes)
    {
        EXPECT_EQ(reduced.classes.count(form), 1u) << label << ": the reduced search never ran the class of the plain "
                                                   << "search's schedule '" << schedule << "':\n" << form
                                                   << "scenario:\n" << Describe(scenario);
    }
    EXPECT_EQ(reduced.classes.size(), plain.classes.size()) << label;
    for (const auto& entry : plain.traces)
        compared.outcomes.insert(entry.first);
    compared.checked = !plain.deadlocked;
    return compared;
}

std::string SeedLabel(std::uint32_t seed)
{
    return "seed " + std::to_string(seed) + " (MTE_REDUCTION_SEEDS=" + std::to_string(seed) + "-" + std::to_string(seed) +
           " to run it alone)";
}

class GeneratedScenarios : public testing::TestWithParam<std::uint32_t>
{
};

// Each seed a scenario: the same plan on every run.
TEST_P(GeneratedScenarios, ReducedSearchReachesWhatThePlainSearchReaches)
{
    const std::uint32_t seed = GetParam();
    const Scenario scenario = Generate(seed);
    const Compared compared = CompareSearches(scenario, SeedLabel(seed));
    EXPECT_TRUE(compared.checked) << SeedLabel(seed) << ": a seed of the fixed list must be small enough";
    std::printf("seed %u: %zu outcomes, plain %zu schedules, reduced %zu\n%s", seed, compared.outcomes.size(),
                compared.plainSchedules, compared.reducedSchedules, Describe(scenario).c_str());
}

// Seeds 1 to 43, but for the three whose plain search goes past kMostSchedules.
std::vector<std::uint32_t> FixedSeeds()
{
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t seed = 1; seed <= 43; ++seed)
    {
        if (seed != 1 && seed != 3 && seed != 32)
            seeds.push_back(seed);
    }
    return seeds;
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedScenarios, testing::ValuesIn(FixedSeeds()));

// Scenarios worked out by hand, each with an outcome that a step comes to only by coming first
// (a peek, a send handled before a retrieval, a poll, a wait that takes an auto-reset event): the
// reduced search must reverse that race.
TEST(HandWorkedScenarios, ReachTheOutcomesThatOnlyComingFirstGives)
{
    struct Case
    {
        const char* name;
        Scenario scenario;
        const char* outcome; // part of an outcome that must be reached
    };
    const Case cases[] = {
        {"an event set, then a post; the UI waits for the event and peeks once",
         {{{Op::WaitEvent, 1}, {Op::PeekRemove}}, {{Op::SetEvent, 1}, {Op::Post}}},
         "UI: wait for N: got; PeekMessageA(PM_REMOVE) found nothing;"},
        {"the same with a peek that leaves the message",
         {{{Op::WaitEvent, 1}, {Op::PeekKeep}}, {{Op::SetEvent, 1}, {Op::Post}}},
         "UI: wait for N: got; PeekMessageA(PM_NOREMOVE) found nothing;"},
        {"a send to the UI, which peeks once and then retrieves",
         {{{Op::PeekRemove}, {Op::Get}}, {{Op::Send}, {Op::Post}, {Op::Post}}},
         "UI: PeekMessageA(PM_REMOVE) found nothing; handles #10; GetMessageA took #11;"},
        {"an auto-reset event set, polled and set again while another thread waits for it",
         {{}, {{Op::SetEvent, 0}, {Op::PollEvent, 0}, {Op::SetEvent, 0}}, {{Op::WaitEvent, 0}}},
         "W1: SetEvent A; poll A: timed out;"},
        {"a post, then a store; a load, then a send; the UI retrieves once",
         {{{Op::Get}}, {{Op::Post}, {Op::Store, 0, 1}}, {{Op::Load, 0}, {Op::Send}}},
         "UI: handles #20; GetMessageA took #10; W1: post #10; W2: x=1; send #20 -> 120;"},
        {"a WM_QUIT pending, a load, a retrieval; a store, then a post",
         {{{Op::PostQuit}, {Op::Load, 1}, {Op::Get}}, {{Op::Store, 1, 1}, {Op::Post}}},
         "UI: y=1; GetMessageA took WM_QUIT;"},
        {"an event set, then a store; the UI waits for the event and polls the thread",
         {{{Op::WaitEvent, 1}, {Op::PollThread, 1}}, {{Op::SetEvent, 1}, {Op::Store, 0, 1}}},
         "UI: wait for N: got; poll thread W1: still running;"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CannotDeadlock(c.scenario));
        const Compared compared = CompareSearches(c.scenario, c.name);
        ASSERT_TRUE(compared.checked);
        const bool reached = std::any_of(compared.reduced.begin(), compared.reduced.end(), [&c](const std::string& outcome) {
            return outcome.find(c.outcome) != std::string::npos;
        });
        EXPECT_TRUE(reached) << "the reduced search never came to \"" << c.outcome << "\"\nscenario:\n"
                             << Describe(c.scenario);
    }
}

// More seeds than every run can afford: MTE_REDUCTION_SEEDS=first-last.
TEST(MoreGeneratedScenarios, FromTheEnvironment)
{
    const char* range = std::getenv("MTE_REDUCTION_SEEDS");
    if (range == nullptr)
        GTEST_SKIP() << "set MTE_REDUCTION_SEEDS=first-last to run more seeds";
    char* end = nullptr;
    const unsigned long first = std::strtoul(range, &end, 10);
    const unsigned long last = *end == '-' ? std::strtoul(end + 1, nullptr, 10) : first;
    std::size_t checked = 0;
    std::size_t left = 0;
    for (unsigned long seed = first; seed <= last && !HasFailure(); ++seed)
    {
        const Compared compared = CompareSearches(Generate(static_cast<std::uint32_t>(seed)), SeedLabel(static_cast<std::uint32_t>(seed)));
        (compared.checked ? checked : left) += 1;
    }
    std::printf("seeds %lu to %lu: %zu scenarios compared, %zu left out\n", first, last, checked, left);
}

} // namespace
