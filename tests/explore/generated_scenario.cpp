#include "tests/explore/generated_scenario.h"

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

constexpr int kMostThreads = 4;
const char* const kThreadNames[kMostThreads] = {"UI", "W1", "W2", "W3"};
const char* const kVariableNames[3] = {"x", "y", "z"};
const char* const kEventNames[2] = {"A", "N"};

// Which threads may take an action.
enum class Who
{
    Any,
    Ui,
    Workers,
};

struct Entry
{
    ActionInfo info;
    Who who;
};

const std::vector<Entry>& Entries()
{
    using O = ExploreOp;
    static const std::vector<Entry> entries = {
        {{Act::Load, "load", Kind::Memory, {O::Load}}, Who::Any},
        {{Act::Store, "store", Kind::Memory, {O::Store}}, Who::Any},
        {{Act::Increment, "InterlockedIncrement", Kind::Memory, {O::InterlockedIncrement}}, Who::Any},
        {{Act::Decrement, "InterlockedDecrement", Kind::Memory, {O::InterlockedDecrement}}, Who::Any},
        {{Act::Exchange, "InterlockedExchange", Kind::Memory, {O::InterlockedExchange}}, Who::Any},
        {{Act::ExchangeAdd, "InterlockedExchangeAdd", Kind::Memory, {O::InterlockedExchangeAdd}}, Who::Any},
        {{Act::CompareExchange, "InterlockedCompareExchange", Kind::Memory, {O::InterlockedCompareExchange}}, Who::Any},
        {{Act::LockedStore, "take M, store, release M", Kind::Mutex, {O::Wait, O::WaitBlocked, O::Store, O::ReleaseMutex}},
         Who::Any},
        {{Act::PollMutex, "poll M", Kind::Mutex, {O::Wait, O::ReleaseMutex}}, Who::Any},
        {{Act::TimedMutex, "take M within 10 ms", Kind::Mutex, {O::Wait, O::WaitBlocked, O::ReleaseMutex}}, Who::Any},
        {{Act::TakeTwice, "take M twice, release it twice", Kind::Mutex, {O::Wait, O::ReleaseMutex}}, Who::Any},
        {{Act::TakeAndEnd, "take M and end holding it", Kind::Mutex, {O::Wait, O::End}}, Who::Any},
        {{Act::ReleaseAndWait, "take M, SignalObjectAndWait(M, N, 10 ms)", Kind::Mutex,
          {O::Wait, O::ReleaseMutex, O::WaitBlocked}},
         Who::Any},
        {{Act::SetEvent, "SetEvent", Kind::Event, {O::SetEvent}}, Who::Any},
        {{Act::ResetEvent, "ResetEvent", Kind::Event, {O::ResetEvent}}, Who::Any},
        {{Act::PollEvent, "poll", Kind::Event, {O::Wait}}, Who::Any},
        {{Act::TimedEvent, "wait 10 ms for", Kind::Event, {O::Wait, O::WaitBlocked}}, Who::Any},
        {{Act::WaitEvent, "wait for", Kind::Event, {O::Wait, O::WaitBlocked}}, Who::Any},
        {{Act::SetAndWait, "SignalObjectAndWait within 10 ms: set", Kind::Event, {O::SetEvent, O::Wait}}, Who::Any},
        {{Act::CloseMutex, "CloseHandle M", Kind::Handle, {O::CloseHandle}}, Who::Ui},
        {{Act::CloseEvent, "CloseHandle", Kind::Handle, {O::CloseHandle}}, Who::Ui},
        {{Act::CloseThread, "CloseHandle of", Kind::Handle, {O::CloseHandle}}, Who::Ui},
        {{Act::MakeEvent, "make event L, set", Kind::Handle, {O::MakeHandle}}, Who::Ui},
        {{Act::Join, "join", Kind::Thread, {O::Wait, O::WaitBlocked}}, Who::Any},
        {{Act::PollThread, "poll thread", Kind::Thread, {O::Wait}}, Who::Any},
        {{Act::TimedJoin, "join within 10 ms", Kind::Thread, {O::Wait, O::WaitBlocked}}, Who::Any},
        {{Act::ExitCode, "GetExitCodeThread of", Kind::Thread, {O::ExitCode}}, Who::Any},
        {{Act::StartLate, "start W3", Kind::Thread, {O::MakeHandle, O::Start}}, Who::Ui},
        {{Act::Resume, "ResumeThread W2", Kind::Thread, {O::Resume}}, Who::Ui},
        {{Act::Yield, "Sleep(1)", Kind::Thread, {O::Sleep}}, Who::Any},
        {{Act::SuspendAround, "suspend W1 around a store of y", Kind::Thread, {O::Suspend, O::Store, O::Resume}}, Who::Any},
        {{Act::Post, "post to the UI", Kind::Queue, {O::Post}}, Who::Workers},
        {{Act::PostThread, "post to the UI thread", Kind::Queue, {O::Post}}, Who::Workers},
        {{Act::Send, "send to the UI", Kind::Queue, {O::Send, O::SendBlocked, O::SendHandled}}, Who::Workers},
        {{Act::SendNested, "send to the UI, which sends back to this worker's window", Kind::Queue,
          {O::Send, O::SendBlocked, O::SendHandled}},
         Who::Workers},
        {{Act::SendToWorker, "send to W1's window", Kind::Queue, {O::Send, O::SendBlocked, O::SendHandled}}, Who::Ui},
        {{Act::PostQuit, "PostQuitMessage", Kind::Queue, {}}, Who::Ui},
        {{Act::Get, "GetMessageA", Kind::Queue, {O::GetMessage, O::GetMessageBlocked}}, Who::Ui},
        {{Act::GetFiltered, "GetMessageA of WM_APP only", Kind::Queue, {O::GetMessage, O::GetMessageBlocked}}, Who::Ui},
        {{Act::PeekRemove, "PeekMessageA(PM_REMOVE)", Kind::Queue, {O::PeekMessage}}, Who::Any},
        {{Act::PeekKeep, "PeekMessageA(PM_NOREMOVE)", Kind::Queue, {O::PeekMessage}}, Who::Any},
        {{Act::QueueStatus, "GetQueueStatus", Kind::Queue, {O::QueueStatus}}, Who::Any},
        {{Act::WorkerGet, "post to itself, GetMessageA", Kind::Queue, {O::Post, O::GetMessage}}, Who::Workers},
        {{Act::CreateOwnWindow, "make its own window", Kind::Window, {O::CreateWindow}}, Who::Workers},
        {{Act::DestroyWindow, "DestroyWindow", Kind::Window, {O::DestroyWindow}}, Who::Ui},
        {{Act::DestroyOwnWindow, "DestroyWindow of its own", Kind::Window, {O::DestroyWindow}}, Who::Workers},
        {{Act::Retitle, "SetWindowTextA of its window", Kind::Window, {O::Retitle}}, Who::Ui},
        {{Act::SetTextAcross, "SetWindowTextA of the UI's window", Kind::Window, {O::Send, O::SendHandled}},
         Who::Workers},
        {{Act::GetTextAcross, "GetWindowTextA of the UI's window", Kind::Window, {O::Send, O::SendHandled}},
         Who::Workers},
        {{Act::FindWindow, "FindWindowA by class", Kind::WindowTree, {O::ReadWindowTree}}, Who::Any},
        {{Act::FindByTitle, "FindWindowA by title", Kind::WindowTree, {O::ReadWindowTree}}, Who::Any},
        {{Act::FindWorkerWindow, "FindWindowA of a worker's window", Kind::WindowTree, {O::ReadWindowTree}}, Who::Any},
        {{Act::GetDlgItem, "GetDlgItem", Kind::WindowTree, {O::ReadWindowTree}}, Who::Any},
        {{Act::IsWindow, "IsWindow", Kind::WindowTree, {O::ReadWindowTree}}, Who::Any},
        {{Act::GetParent, "GetParent of the control", Kind::WindowTree, {O::ReadWindowTree}}, Who::Any},
        {{Act::GetWindow, "GetWindow(GW_CHILD)", Kind::WindowTree, {O::ReadWindowTree}}, Who::Any},
        {{Act::EnumThreadWindows, "EnumThreadWindows of the UI", Kind::WindowTree, {O::ReadWindowTree}}, Who::Any},
    };
    return entries;
}

const Entry& EntryOf(Act act)
{
    for (const Entry& entry : Entries())
    {
        if (entry.info.act == act)
            return entry;
    }
    std::abort();
}

bool OnVariable(Act act)
{
    return EntryOf(act).info.kind == Kind::Memory || act == Act::LockedStore;
}

bool OnEvent(Act act)
{
    return act == Act::SetEvent || act == Act::ResetEvent || act == Act::PollEvent || act == Act::TimedEvent ||
           act == Act::WaitEvent || act == Act::SetAndWait || act == Act::CloseEvent;
}

bool OnThread(Act act)
{
    return act == Act::Join || act == Act::PollThread || act == Act::TimedJoin || act == Act::ExitCode ||
           act == Act::CloseThread;
}

bool Valued(Act act)
{
    return act == Act::Store || act == Act::Exchange || act == Act::ExchangeAdd || act == Act::CompareExchange ||
           act == Act::LockedStore;
}

// The same numbers from the same seed everywhere.
class Draw
{
public:
    Draw(Kind kind, std::uint32_t part)
        : state((part * 2654435761u) ^ ((static_cast<std::uint32_t>(kind) + 1) * 40503u) ^ 0x9E3779B9u)
    {
        if (state == 0)
            state = 1;
    }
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

} // namespace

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
            ADD_FAILURE() << "the kind '" << KindName(kind) << "' has no generated action: give it rows in Actions() "
                          << "(tests/explore/generated_scenario.cpp), or draw no part of it";
            continue;
        }
        Draw draw(kind, seed.parts[k]);
        const int count = 1 + draw.Below(2);
        for (int i = 0; i < count; ++i)
        {
            const Entry& entry = *ofKind[static_cast<std::size_t>(draw.Below(static_cast<int>(ofKind.size())))];
            int thread = draw.Below(3);
            const int place = draw.Below(1000);
            Action action{entry.info.act, draw.Below(2), static_cast<LONG>(1 + draw.Below(2))};
            if (entry.who == Who::Ui)
                thread = 0;
            else if (entry.who == Who::Workers && thread == 0)
                thread = 1 + draw.Below(2);
            // W1 suspending itself would wait for ever: W2 suspends it instead.
            if (entry.info.act == Act::SuspendAround && thread == 1)
                thread = 2;
            if (OnThread(action.act))
            {
                // The UI may name any worker; a worker only one started before it, whose handle it has.
                const int first = 1;
                const int last = thread == 0 ? 2 : thread - 1;
                if (last < first)
                    continue;
                action.target = first + draw.Below(last - first + 1);
            }
            placed.push_back({thread, action.act == Act::TakeAndEnd ? INT_MAX : place, k, i, action});
        }
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return std::tie(a.thread, a.place, a.kind, a.drawn) < std::tie(b.thread, b.place, b.kind, b.drawn);
    });
    Scenario scenario;
    int threads = 1;
    for (const Placed& p : placed)
    {
        threads = std::max(threads, p.thread + 1);
        if (OnThread(p.action.act) || p.action.act == Act::Resume)
            threads = std::max(threads, (p.action.act == Act::Resume ? 2 : p.action.target) + 1);
        if (p.action.act == Act::SendToWorker || p.action.act == Act::SuspendAround)
            threads = std::max(threads, 2);
        scenario.secondSuspended = scenario.secondSuspended || p.action.act == Act::Resume;
    }
    scenario.threads.resize(static_cast<std::size_t>(threads));
    for (const Placed& p : placed)
        scenario.threads[static_cast<std::size_t>(p.thread)].push_back(p.action);
    return scenario;
}

namespace
{

// An action that may wait for ever, unless another thread does its part.
bool WaitsForOthers(Act act)
{
    switch (act)
    {
    case Act::Send:
    case Act::SendNested:
    case Act::SendToWorker:
    case Act::SetTextAcross:
    case Act::GetTextAcross:
    case Act::Get:
    case Act::GetFiltered:
    case Act::WaitEvent:
    case Act::Join:
        return true;
    default:
        return false;
    }
}

// A send to the UI's window: the UI handles it whenever it waits for a message, or fails it when it ends.
bool SendsToTheUi(Act act)
{
    return act == Act::Send || act == Act::SendNested || act == Act::SetTextAcross || act == Act::GetTextAcross;
}

bool WaitsForOthersBefore(const std::vector<Action>& actions, std::size_t end)
{
    for (std::size_t i = 0; i < end; ++i)
    {
        if (WaitsForOthers(actions[i].act))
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
        if (s == waiter || actions.empty() || actions.back().act != Act::SetEvent || actions.back().target != 0 ||
            WaitsForOthersBefore(actions, actions.size() - 1))
            continue;
        bool othersWait = false;
        for (std::size_t t = 0; t < threads.size(); ++t)
        {
            for (std::size_t i = 0; t != s && i < threads[t].size(); ++i)
            {
                const Action& action = threads[t][i];
                const bool waitsForA = (action.act == Act::PollEvent || action.act == Act::TimedEvent ||
                                        action.act == Act::WaitEvent) && action.target == 0;
                const bool takesA = action.act == Act::SetAndWait && action.target == 1;
                othersWait = othersWait || takesA || (waitsForA && !(t == waiter && action.act == Act::WaitEvent));
            }
        }
        int waits = 0;
        for (const Action& action : threads[waiter])
            waits += action.act == Act::WaitEvent && action.target == 0 ? 1 : 0;
        if (!othersWait && waits == 1)
            return true;
    }
    return false;
}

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
    // Undefined on Windows: a handle closed while a wait may be pending on it, with a time-out or
    // without ("If this handle is closed while the wait is still pending, the function's behavior
    // is undefined": WaitForSingleObject, SignalObjectAndWait), and a second close of a handle (its
    // value may name another object by then). A zero time-out never leaves a wait pending. The
    // stand-in's model relies on it: a handle does not change while a thread waits on it
    // (handles.cpp).
    if (Count(scenario, [](const Action& a) { return a.act == Act::CloseMutex; }) > 1)
        return false;
    if (any([](const Action& a) { return a.act == Act::CloseMutex; }) &&
        any([](const Action& a) {
            return a.act == Act::LockedStore || a.act == Act::TimedMutex || a.act == Act::TakeTwice ||
                   a.act == Act::TakeAndEnd || a.act == Act::ReleaseAndWait;
        }))
        return false;
    const auto waitsOnEvent = [](const Action& a, int event) {
        return ((a.act == Act::WaitEvent || a.act == Act::TimedEvent) && a.target % 2 == event) ||
               (a.act == Act::SetAndWait && 1 - a.target % 2 == event) || (a.act == Act::ReleaseAndWait && event == 1);
    };
    for (int event = 0; event < 2; ++event)
    {
        const auto closes = [event](const Action& a) { return a.act == Act::CloseEvent && a.target % 2 == event; };
        if (Count(scenario, closes) > 1)
            return false;
        if (any(closes) && any([&](const Action& a) { return waitsOnEvent(a, event); }))
            return false;
    }
    for (int target = 0; target < 3; ++target)
    {
        const auto closes = [target](const Action& a) { return a.act == Act::CloseThread && a.target == target; };
        if (Count(scenario, closes) > 1)
            return false;
        if (any(closes) && any([target](const Action& a) {
                return (a.act == Act::Join || a.act == Act::TimedJoin) && a.target == target;
            }))
            return false;
    }
    // One late thread; W2, started suspended, is resumed by the UI before anything can hold it up,
    // through a handle that nobody has closed.
    if (Count(scenario, [](const Action& a) { return a.act == Act::StartLate; }) > 1 ||
        Count(scenario, [](const Action& a) { return a.act == Act::MakeEvent; }) > 1)
        return false;
    if (scenario.secondSuspended)
    {
        const std::vector<Action>& ui = threads[0];
        const auto resume = std::find_if(ui.begin(), ui.end(), [](const Action& a) { return a.act == Act::Resume; });
        if (WaitsForOthersBefore(ui, static_cast<std::size_t>(resume - ui.begin())) ||
            any([](const Action& a) { return a.act == Act::CloseThread && a.target == 2; }))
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
            const Act act = actions[i].act;
            if (act != Act::Post && act != Act::PostThread && act != Act::PostQuit)
                continue;
            bool heldUp = false;
            for (std::size_t k = 0; k < i; ++k)
                heldUp = heldUp || (WaitsForOthers(actions[k].act) && !SendsToTheUi(actions[k].act));
            freePosts += heldUp ? 0 : 1;
        }
    }
    const int retrievals = static_cast<int>(std::count_if(threads[0].begin(), threads[0].end(), [](const Action& a) {
        return a.act == Act::Get || a.act == Act::GetFiltered || a.act == Act::PeekRemove;
    }));
    const bool gets =
        any([](const Action& a) { return a.act == Act::Get || a.act == Act::GetFiltered; });
    if (gets && (retrievals > freePosts || any([](const Action& a) { return a.act == Act::DestroyWindow; })))
        return false;
    const bool resetN = any([](const Action& a) { return a.act == Act::ResetEvent && a.target == 1; });
    for (std::size_t t = 0; t < threads.size(); ++t)
    {
        for (const Action& action : threads[t])
        {
            if (action.act == Act::WaitEvent && action.target == 1)
            {
                if (resetN)
                    return false;
                bool setter = false;
                for (std::size_t s = 0; s < threads.size(); ++s)
                {
                    for (std::size_t i = 0; s != t && i < threads[s].size(); ++i)
                    {
                        const Action& set = threads[s][i];
                        const bool setsN = (set.act == Act::SetEvent && set.target == 1) ||
                                           (set.act == Act::SetAndWait && set.target == 1);
                        setter = setter || (setsN && !WaitsForOthersBefore(threads[s], i));
                    }
                }
                if (!setter)
                    return false;
            }
            if (action.act == Act::WaitEvent && action.target == 0 && !LastSetOfAIsItsOwn(scenario, t))
                return false;
            const int target = action.act == Act::Join ? action.target : action.act == Act::SendToWorker ? 1 : -1;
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
            text += std::string(" ") + EntryOf(action.act).info.name;
            if (OnVariable(action.act))
                text += std::string(" ") + kVariableNames[action.target];
            if (Valued(action.act))
                text += " " + std::to_string(action.value);
            if (OnEvent(action.act))
                text += std::string(" ") + kEventNames[action.target];
            if (OnThread(action.act))
                text += std::string(" ") + kThreadNames[action.target];
            text += ";";
        }
        text += "\n";
    }
    return text;
}

namespace
{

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
// The workers' own windows: each made by its worker, which then sets its flag (through
// SharedStore, so that the explorer sees other threads look); a handle differs from one replay to
// the next, and the trace keeps only the flag.
HWND g_hwndWorkers[kMostThreads] = {};
LONG g_hasWindow[kMostThreads] = {};
DWORD g_uiThreadId = 0;
std::vector<std::string> g_logs[kMostThreads];

constexpr UINT kPosted = WM_APP;
constexpr UINT kSent = WM_APP + 1;
constexpr UINT kNested = WM_APP + 2;
constexpr int kControlId = 7;
const char kUiClass[] = "GeneratedScenario";
const char kWorkerClass[] = "GeneratedWorker";
const char kFirstTitle[] = "first";

// A worker's window, as another thread finds it: none until its worker has made it.
HWND WindowOf(int thread)
{
    return SharedLoad(g_hasWindow[thread]) != 0 ? g_hwndWorkers[thread] : nullptr;
}

int ThreadOfWindow(HWND hwnd)
{
    for (int t = 0; t < kMostThreads; ++t)
    {
        if (hwnd != nullptr && g_hwndWorkers[t] == hwnd)
            return t;
    }
    return 0;
}

LRESULT CALLBACK UiProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kSent)
    {
        g_logs[0].push_back("handles #" + std::to_string(wParam));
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

LRESULT CALLBACK WorkerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kSent)
    {
        g_logs[ThreadOfWindow(hwnd)].push_back("its window handles #" + std::to_string(wParam));
        return static_cast<LRESULT>(200 + wParam);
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

unsigned WINAPI LateMain(void*)
{
    SharedStore(g_variables[2], static_cast<LONG>(1));
    return 0;
}

std::string Retrieved(const MSG& msg)
{
    return msg.message == WM_QUIT ? std::string("WM_QUIT") : "#" + std::to_string(msg.wParam);
}

void RunActions(int self)
{
    std::vector<std::string>& log = g_logs[self];
    int messages = 0;
    const auto number = [&] { return self * 10 + messages++; };
    for (const Action& action : g_scenario->threads[static_cast<std::size_t>(self)])
    {
        LONG& variable = g_variables[OnVariable(action.act) ? action.target : 0];
        const std::string name = EntryOf(action.act).info.name;
        const std::string eventName = kEventNames[action.target % 2];
        const HANDLE hEvent = g_hEvents[action.target % 2];
        const HANDLE hThread = g_hThreads[OnThread(action.act) ? action.target : 0];
        switch (action.act)
        {
        case Act::Load:
            log.push_back(std::string(kVariableNames[action.target]) + "=" + std::to_string(SharedLoad(variable)));
            break;
        case Act::Store:
            SharedStore(variable, action.value);
            break;
        case Act::Increment:
            log.push_back(name + "=" + std::to_string(InterlockedIncrement(&variable)));
            break;
        case Act::Decrement:
            log.push_back(name + "=" + std::to_string(InterlockedDecrement(&variable)));
            break;
        case Act::Exchange:
            log.push_back(name + "=" + std::to_string(InterlockedExchange(&variable, action.value)));
            break;
        case Act::ExchangeAdd:
            log.push_back(name + "=" + std::to_string(InterlockedExchangeAdd(&variable, action.value)));
            break;
        case Act::CompareExchange:
            log.push_back(name + "=" + std::to_string(InterlockedCompareExchange(&variable, action.value, 0)));
            break;
        case Act::LockedStore:
        {
            const DWORD taken = WaitForSingleObject(g_hMutex, INFINITE);
            if (taken != WAIT_OBJECT_0)
                log.push_back("take M: " + WaitText(taken));
            SharedStore(variable, SharedLoad(variable) * 10 + action.value);
            ReleaseMutex(g_hMutex);
            break;
        }
        case Act::PollMutex:
        case Act::TimedMutex:
        {
            const DWORD result = WaitForSingleObject(g_hMutex, action.act == Act::PollMutex ? 0 : 10);
            log.push_back(name + ": " + WaitText(result));
            if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
                ReleaseMutex(g_hMutex);
            break;
        }
        case Act::TakeTwice:
        {
            const DWORD first = WaitForSingleObject(g_hMutex, INFINITE);
            const DWORD second = WaitForSingleObject(g_hMutex, 0);
            log.push_back("take M: " + WaitText(first) + ", again: " + WaitText(second));
            ReleaseMutex(g_hMutex);
            log.push_back(std::string("release M twice: ") + (ReleaseMutex(g_hMutex) ? "both" : "once"));
            break;
        }
        case Act::TakeAndEnd:
            log.push_back("take M: " + WaitText(WaitForSingleObject(g_hMutex, INFINITE)) + ", and end holding it");
            break;
        case Act::ReleaseAndWait:
        {
            const DWORD taken = WaitForSingleObject(g_hMutex, INFINITE);
            log.push_back("take M: " + WaitText(taken) + "; release M and wait for N: " +
                          WaitText(SignalObjectAndWait(g_hMutex, g_hEvents[1], 10, FALSE)));
            break;
        }
        case Act::SetEvent:
            log.push_back(name + " " + eventName + (SetEvent(hEvent) ? "" : ": failed"));
            break;
        case Act::ResetEvent:
            log.push_back(name + " " + eventName + (ResetEvent(hEvent) ? "" : ": failed"));
            break;
        case Act::PollEvent:
        case Act::TimedEvent:
        case Act::WaitEvent:
        {
            const DWORD milliseconds = action.act == Act::PollEvent ? 0 : action.act == Act::TimedEvent ? 10 : INFINITE;
            log.push_back(name + " " + eventName + ": " + WaitText(WaitForSingleObject(hEvent, milliseconds)));
            break;
        }
        case Act::SetAndWait:
            log.push_back("set " + eventName + ", wait for " + kEventNames[1 - action.target % 2] + ": " +
                          WaitText(SignalObjectAndWait(hEvent, g_hEvents[1 - action.target % 2], 10, FALSE)));
            break;
        case Act::CloseMutex:
            log.push_back(std::string("close M") + (CloseHandle(g_hMutex) ? "" : ": failed"));
            break;
        case Act::CloseEvent:
            log.push_back("close " + eventName + (CloseHandle(hEvent) ? "" : ": failed"));
            break;
        case Act::CloseThread:
            log.push_back(std::string("close its handle of ") + kThreadNames[action.target] +
                          (CloseHandle(hThread) ? "" : ": failed"));
            break;
        case Act::Join:
        case Act::PollThread:
        case Act::TimedJoin:
        {
            const DWORD milliseconds = action.act == Act::PollThread ? 0 : action.act == Act::TimedJoin ? 10 : INFINITE;
            const DWORD result = WaitForSingleObject(hThread, milliseconds);
            log.push_back(name + " " + kThreadNames[action.target] + ": " +
                          (result == WAIT_OBJECT_0 ? "ended" : result == WAIT_TIMEOUT ? "still running" : "failed"));
            break;
        }
        case Act::ExitCode:
        {
            DWORD code = 0;
            const BOOL got = GetExitCodeThread(hThread, &code);
            log.push_back(name + " " + kThreadNames[action.target] + ": " +
                          (!got ? std::string("failed") : code == STILL_ACTIVE ? std::string("still active") : std::to_string(code)));
            break;
        }
        case Act::MakeEvent:
            // Nobody looks at L by its own handle: a thread that still holds a closed value may.
            g_hLate = CreateEventA(nullptr, TRUE, TRUE, nullptr);
            log.push_back("made L");
            break;
        case Act::StartLate:
        {
            unsigned threadId = 0;
            // Nobody but the exploring thread, once the replay is over, looks at W3's handle.
            g_hThreads[3] = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LateMain, nullptr, 0, &threadId));
            log.push_back("started W3");
            break;
        }
        case Act::Resume:
            log.push_back("resumed W2, suspended " + std::to_string(ResumeThread(g_hThreads[2])) + " times");
            break;
        case Act::Yield:
            Sleep(1);
            break;
        case Act::SuspendAround:
        {
            const DWORD before = SuspendThread(g_hThreads[1]);
            SharedStore(g_variables[1], static_cast<LONG>(1));
            const DWORD after = ResumeThread(g_hThreads[1]);
            log.push_back("suspended W1 (" + std::to_string(static_cast<long>(before)) + "), resumed it (" +
                          std::to_string(static_cast<long>(after)) + ")");
            break;
        }
        case Act::Post:
        {
            const int n = number();
            log.push_back("post #" + std::to_string(n) + (PostMessageA(g_hwnd, kPosted, static_cast<WPARAM>(n), 0) ? "" : " failed"));
            break;
        }
        case Act::PostThread:
        {
            const int n = number();
            log.push_back("thread message #" + std::to_string(n) +
                          (PostThreadMessageA(g_uiThreadId, kPosted, static_cast<WPARAM>(n), 0) ? "" : " failed"));
            break;
        }
        case Act::Send:
        {
            const int n = number();
            log.push_back("send #" + std::to_string(n) + " -> " +
                          std::to_string(SendMessageA(g_hwnd, kSent, static_cast<WPARAM>(n), 0)));
            break;
        }
        case Act::SendNested:
        {
            const int n = number();
            log.push_back("send #" + std::to_string(n) + ", to be sent back, -> " +
                          std::to_string(SendMessageA(g_hwnd, kNested, static_cast<WPARAM>(n), self)));
            break;
        }
        case Act::SendToWorker:
        {
            const int n = number();
            log.push_back("send #" + std::to_string(n) + " to W1's window -> " +
                          std::to_string(SendMessageA(WindowOf(1), kSent, static_cast<WPARAM>(n), 0)));
            break;
        }
        case Act::PostQuit:
            PostQuitMessage(0);
            break;
        case Act::Get:
        case Act::GetFiltered:
        {
            MSG msg = {};
            if (action.act == Act::Get)
                GetMessageA(&msg, nullptr, 0, 0);
            else
                GetMessageA(&msg, nullptr, kPosted, kPosted);
            log.push_back(name + " took " + Retrieved(msg));
            break;
        }
        case Act::PeekRemove:
        case Act::PeekKeep:
        {
            MSG msg = {};
            const BOOL found = PeekMessageA(&msg, nullptr, 0, 0, action.act == Act::PeekRemove ? PM_REMOVE : PM_NOREMOVE);
            log.push_back(name + (found ? " found " + Retrieved(msg) : std::string(" found nothing")));
            break;
        }
        case Act::QueueStatus:
        {
            char status[32];
            std::snprintf(status, sizeof(status), "0x%08lX",
                          static_cast<unsigned long>(GetQueueStatus(QS_POSTMESSAGE | QS_SENDMESSAGE)));
            log.push_back(name + " " + status);
            break;
        }
        case Act::WorkerGet:
        {
            const int n = number();
            PostThreadMessageA(GetCurrentThreadId(), kPosted, static_cast<WPARAM>(n), 0);
            MSG msg = {};
            GetMessageA(&msg, nullptr, 0, 0);
            log.push_back("posted #" + std::to_string(n) + " to itself, took " + Retrieved(msg));
            break;
        }
        case Act::CreateOwnWindow:
        {
            const std::string title = std::string(kThreadNames[self]) + "'s window";
            const HWND hwnd = CreateWindowExA(0, kWorkerClass, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 50, 50,
                                              nullptr, nullptr, nullptr, nullptr);
            g_hwndWorkers[self] = hwnd;
            SharedStore(g_hasWindow[self], static_cast<LONG>(hwnd != nullptr ? 1 : 0));
            log.push_back(hwnd != nullptr ? "made its window" : "could not make its window");
            break;
        }
        case Act::DestroyWindow:
            DestroyWindow(g_hwnd);
            break;
        case Act::DestroyOwnWindow:
            log.push_back(std::string("destroy its window") +
                          (DestroyWindow(g_hwndWorkers[self]) ? "" : ": it has none"));
            break;
        case Act::Retitle:
            SetWindowTextA(g_hwnd, "second");
            break;
        case Act::SetTextAcross:
            log.push_back(std::string("retitle the UI's window: ") + (SetWindowTextA(g_hwnd, "third") ? "done" : "failed"));
            break;
        case Act::GetTextAcross:
        {
            char title[16] = {};
            GetWindowTextA(g_hwnd, title, sizeof(title));
            log.push_back(std::string("the UI's window is titled '") + title + "'");
            break;
        }
        case Act::FindWindow:
            log.push_back(std::string(FindWindowA(kUiClass, nullptr) != nullptr ? "found" : "did not find") +
                          " the UI's window");
            break;
        case Act::FindWorkerWindow:
            log.push_back(std::string(FindWindowA(kWorkerClass, nullptr) != nullptr ? "found" : "did not find") +
                          " a worker's window");
            break;
        case Act::FindByTitle:
            log.push_back(std::string(FindWindowA(nullptr, kFirstTitle) != nullptr ? "found" : "did not find") +
                          " a window titled 'first'");
            break;
        case Act::GetDlgItem:
            log.push_back(std::string(GetDlgItem(g_hwnd, kControlId) != nullptr ? "found" : "did not find") +
                          " the control");
            break;
        case Act::IsWindow:
            log.push_back(std::string("the UI's window is ") + (::IsWindow(g_hwnd) ? "there" : "gone"));
            break;
        case Act::GetParent:
            log.push_back(std::string("the control's parent: ") +
                          (::GetParent(g_hwndControl) == g_hwnd && g_hwnd != nullptr ? "the UI's window" : "none"));
            break;
        case Act::GetWindow:
            log.push_back(std::string("the UI's window's first child: ") +
                          (::GetWindow(g_hwnd, GW_CHILD) != nullptr ? "the control" : "none"));
            break;
        case Act::EnumThreadWindows:
        {
            int windows = 0;
            ::EnumThreadWindows(
                g_uiThreadId,
                [](HWND, LPARAM counted) {
                    ++*reinterpret_cast<int*>(counted);
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&windows));
            log.push_back("the UI thread has " + std::to_string(windows) + " top-level windows");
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
    const DWORD mutex = WaitForSingleObject(g_hMutex, 0);
    outcome += mutex == WAIT_OBJECT_0 ? " M free" : mutex == WAIT_ABANDONED ? " M abandoned" : " M closed";
    if (mutex == WAIT_OBJECT_0 || mutex == WAIT_ABANDONED)
        ReleaseMutex(g_hMutex);
    for (int e = 0; e < 2; ++e)
    {
        const DWORD state = WaitForSingleObject(g_hEvents[e], 0);
        outcome += std::string(" ") + kEventNames[e] +
                   (state == WAIT_OBJECT_0 ? " set" : state == WAIT_TIMEOUT ? " clear" : " closed");
    }
    return outcome;
}

// Puts back what a replay changed, closing what it left open.
void PutBack()
{
    if (g_hMutex != nullptr)
        CloseHandle(g_hMutex);
    for (HANDLE& hEvent : g_hEvents)
    {
        if (hEvent != nullptr)
            CloseHandle(hEvent);
        hEvent = nullptr;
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
    g_hMutex = nullptr;
    for (std::vector<std::string>& log : g_logs)
        log.clear();
    for (LONG& variable : g_variables)
        variable = 0;
    for (HWND& hwnd : g_hwndWorkers)
        hwnd = nullptr;
    for (LONG& has : g_hasWindow)
        has = 0;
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
            return std::string("whether ") + kThreadNames[t] + " has made its window";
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
            if (event.message != 0)
                what += " #" + std::to_string(event.wParam);
            break;
        default:
            break;
        }
        if (event.op == ExploreOp::Wait)
            what += ": " + WaitText(static_cast<DWORD>(event.value));
        if (event.op == ExploreOp::Start && event.other >= 0 && event.other < kMostThreads)
            what += std::string(" ") + kThreadNames[event.other];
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
    std::map<std::string, std::string> classTraces; // and that schedule's trace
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
    reached.summary = HostExplore(settings, RunScenario, [&reached, &logsOf](const ExploreReplay& replay) {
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
    compared.checked = true;
    return compared;
}
