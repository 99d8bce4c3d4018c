// The explorer itself, where its logic could be wrong: how many schedules a bound allows, a
// deadlock and a loop it must report rather than hang on, a schedule replayed from its string
// (and refused where the replay cannot follow it), and a crash in a replay that must still name
// its schedule.
#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "explorer/explorer.h"
#include "platform/host/operations.h"
#include "tests/support/docs_check.h"
#include "scenarios/support/schedule_class.h"
#include "tests/support/schedule_exploration.h"

// --gtest_death_test_use_fork, which gtest's public headers do not declare.
GTEST_DECLARE_bool_(death_test_use_fork);

namespace
{

LONG g_first = 0;
LONG g_second = 0;

unsigned WINAPI StoreSecond(void*)
{
    SharedStore(g_second, static_cast<LONG>(1));
    return 0;
}

// The UI thread starts a thread, stores, and joins it; the started thread stores once and ends.
// Counted by hand: the choices are "after the start", "after the UI's store" and "before the
// started thread's end" (the steps up to each store touch nothing another thread sees, so they
// are no choice of their own); running the other thread at any is a preemption, and the UI
// waiting for it to end is not. Six schedules: one with 0 preemptions, two with 1, two with 2 (the
// UI back in before the end, from either side) and one with 3.
void StartStoreJoin()
{
    unsigned threadId = 0;
    const HANDLE hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, StoreSecond, nullptr, 0, &threadId));
    SharedStore(g_first, static_cast<LONG>(1));
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
}

TEST(Explorer, CountsTheSchedulesOfATinyScenarioWithinEachBound)
{
    struct Case
    {
        int bound;
        std::size_t schedules;
    };
    const Case cases[] = {{0, 1}, {1, 3}, {2, 5}, {3, 6}};
    for (const Case& c : cases)
    {
        ExploreSettings settings;
        settings.preemptionBound = c.bound;
        std::size_t visited = 0;
        std::size_t bothStored = 0;
        const ExploreSummary summary = HostExplore(settings, StartStoreJoin, [&](const ExploreReplay& replay) {
            ++visited;
            EXPECT_EQ(replay.outcome, ReplayOutcome::Completed);
            EXPECT_LE(replay.preemptions, c.bound);
            if (SharedLoad(g_first) == 1 && SharedLoad(g_second) == 1)
                ++bothStored;
            g_first = g_second = 0;
            return true;
        });
        EXPECT_TRUE(summary.exhausted) << "bound " << c.bound;
        EXPECT_EQ(summary.schedules, c.schedules) << "bound " << c.bound;
        EXPECT_EQ(visited, c.schedules);
        EXPECT_EQ(bothStored, c.schedules);
    }
}

struct Lockstep
{
    HANDLE hMutex;
};

unsigned WINAPI TakeTheMutex(void* argument)
{
    WaitForSingleObject(static_cast<Lockstep*>(argument)->hMutex, INFINITE);
    return 0;
}

// The UI thread holds the mutex and joins a thread that waits for it: in every schedule each
// waits for the other.
void HoldAndJoin()
{
    Lockstep lockstep{CreateMutexA(nullptr, TRUE, nullptr)};
    unsigned threadId = 0;
    const HANDLE hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, TakeTheMutex, &lockstep, 0, &threadId));
    WaitForSingleObject(hThread, INFINITE);
}

TEST(Explorer, ReportsADeadlockWithWhereEachThreadWaits)
{
    ExploreSettings settings;
    ExploreReplay last;
    const ExploreSummary summary = HostExplore(settings, HoldAndJoin, [&](const ExploreReplay& replay) {
        last = replay;
        return true;
    });
    EXPECT_EQ(summary.schedules, 1u) << "the search goes no further than a deadlock";
    EXPECT_FALSE(summary.exhausted);
    ASSERT_EQ(last.outcome, ReplayOutcome::Deadlock);
    ASSERT_EQ(last.blockedAt.size(), 2u);
    ASSERT_GE(last.blockedAt[0], 0);
    ASSERT_GE(last.blockedAt[1], 0);
    const ExploreEvent& ui = last.events[static_cast<std::size_t>(last.blockedAt[0])];
    const ExploreEvent& other = last.events[static_cast<std::size_t>(last.blockedAt[1])];
    EXPECT_EQ(ui.op, ExploreOp::WaitBlocked);
    EXPECT_EQ(ui.object, Kind::Thread);
    EXPECT_EQ(ui.other, 1);
    EXPECT_EQ(other.op, ExploreOp::WaitBlocked);
    EXPECT_EQ(other.object, Kind::Mutex);
    EXPECT_EQ(other.other, 0) << "the mutex's owner";
}

// What a replay did, step by step, to compare two replays.
std::vector<std::pair<int, ExploreOp>> Steps(const ExploreReplay& replay)
{
    std::vector<std::pair<int, ExploreOp>> steps;
    for (const ExploreEvent& event : replay.events)
        steps.emplace_back(event.thread, event.op);
    return steps;
}

TEST(Explorer, ReplaysAScheduleFromItsString)
{
    ExploreSettings settings;
    settings.preemptionBound = 3;
    std::vector<ExploreReplay> replays;
    HostExplore(settings, StartStoreJoin, [&](const ExploreReplay& replay) {
        replays.push_back(replay);
        return true;
    });
    ASSERT_EQ(replays.size(), 6u);
    EXPECT_EQ(replays.front().schedule, "") << "the first schedule is the default one";

    // The same schedules in the same order on every run.
    std::vector<std::string> again;
    HostExplore(settings, StartStoreJoin, [&](const ExploreReplay& replay) {
        again.push_back(replay.schedule);
        return true;
    });
    ASSERT_EQ(again.size(), replays.size());
    for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i], replays[i].schedule) << "schedule " << i;

    for (const ExploreReplay& original : replays)
    {
        SCOPED_TRACE("schedule '" + original.schedule + "'");
        const ExploreReplay again = HostExploreReplay(settings, StartStoreJoin, original.schedule);
        EXPECT_EQ(again.outcome, ReplayOutcome::Completed);
        EXPECT_EQ(again.schedule, original.schedule);
        EXPECT_EQ(Steps(again), Steps(original));
    }
    g_first = g_second = 0;
}

// A schedule string that this scenario's replay cannot follow is refused, saying why, rather
// than run by default from where it stops making sense.
TEST(Explorer, RefusesAScheduleItCannotFollow)
{
    struct Case
    {
        const char* schedule;
        const char* why;
    };
    const Case cases[] = {
        {"0:7", "choice 0 names thread 7, which cannot run there; threads that can: 0 1"},
        {"1:2", "choice 1 names thread 2, which cannot run there; threads that can: 0 1"},
        {"99:1", "the schedule names choice 99, but this replay ends after 2 choices (0 to 1)"},
        {"0:1,5:0", "the schedule names choice 5, but this replay ends after 2 choices (0 to 1)"},
        {"not a schedule", "'not a schedule' is not a schedule: it reads as choice:thread pairs, such as 2:2,5:1"},
        {"1:-1", "'1:-1' is not a schedule: it reads as choice:thread pairs, such as 2:2,5:1"},
        {"0:1,", "'0:1,' is not a schedule: it reads as choice:thread pairs, such as 2:2,5:1"},
        {" 0:1", "' 0:1' is not a schedule: it reads as choice:thread pairs, such as 2:2,5:1"},
        // A thread that would wrap around to 1 as an int, and a choice no replay comes to, which
        // must not be made room for.
        {"0:4294967297", "'0:4294967297' is not a schedule: it reads as choice:thread pairs, such as 2:2,5:1"},
        {"999999999:1", "the schedule names choice 999999999, but this replay ends after 2 choices (0 to 1)"},
        // One choice named twice, with another thread or the same: neither is taken.
        {"1:1,1:0", "the schedule names choice 1 twice ('1:1' and '1:0'), but a choice runs one thread"},
        {"0:1,1:0,0:1", "the schedule names choice 0 twice ('0:1' and '0:1'), but a choice runs one thread"},
    };
    ExploreSettings settings;
    for (const Case& refused : cases)
    {
        SCOPED_TRACE(std::string("schedule '") + refused.schedule + "'");
        const ExploreReplay replay = HostExploreReplay(settings, StartStoreJoin, refused.schedule);
        EXPECT_EQ(replay.outcome, ReplayOutcome::Diverged);
        EXPECT_EQ(replay.refused, refused.why);
        g_first = g_second = 0;
    }
    // What a replay keeps of its choices: who could run, who ran, and where; and each choice
    // shown before it is made, with the program standing still.
    std::vector<std::pair<std::size_t, LONG>> shown;
    settings.onChoice = [&shown](std::size_t choice) { shown.emplace_back(choice, SharedLoad(g_first)); };
    const ExploreReplay replay = HostExploreReplay(settings, StartStoreJoin, "1:1");
    // Choice 2 is the worker's end, a point of its own, with the UI able to go on.
    EXPECT_EQ(shown, (std::vector<std::pair<std::size_t, LONG>>{{0, 0}, {1, 1}, {2, 1}}))
        << "choice 1 comes after the UI's store";
    ASSERT_EQ(replay.outcome, ReplayOutcome::Completed);
    ASSERT_EQ(replay.choices.size(), 3u);
    EXPECT_EQ(replay.choices[1].Runnable(), (std::vector<int>{0, 1}));
    EXPECT_EQ(replay.choices[1].current, 0);
    EXPECT_EQ(replay.choices[1].chosen, 1);
    ASSERT_LT(replay.choices[1].beforeEvent, replay.events.size());
    EXPECT_EQ(replay.events[replay.choices[1].beforeEvent].thread, 1);
    g_first = g_second = 0;
}

// What a crash note and a trace printed as it runs rely on: before each replay the schedule it
// will run is known, and the steps handed on as it runs add up to its trace.
TEST(Explorer, NamesEachScheduleBeforeItRunsAndHandsOnItsStepsAsTheyCome)
{
    ExploreSettings settings;
    settings.preemptionBound = 3;
    std::vector<std::string> announced;
    ExploreReplay shown;
    settings.beforeEachReplay = [&](const std::string& schedule) {
        announced.push_back(schedule);
        shown = ExploreReplay{};
    };
    settings.onSteps = [&](const ExploreReplay& steps) {
        for (ExploreSwitch change : steps.switches)
        {
            change.beforeEvent += shown.events.size();
            shown.switches.push_back(change);
        }
        shown.events.insert(shown.events.end(), steps.events.begin(), steps.events.end());
        shown.threads = steps.threads;
    };
    std::size_t replays = 0;
    HostExplore(settings, StartStoreJoin, [&](const ExploreReplay& replay) {
        ++replays;
        EXPECT_EQ(announced.back(), replay.schedule);
        EXPECT_EQ(Steps(shown), Steps(replay)) << "schedule '" << replay.schedule << "'";
        EXPECT_EQ(shown.switches.size(), replay.switches.size());
        EXPECT_EQ(shown.threads.size(), replay.threads.size());
        return true;
    });
    EXPECT_EQ(replays, 6u);
    EXPECT_EQ(announced.size(), 6u);
    g_first = g_second = 0;
}

LONG g_stop = 0;

unsigned WINAPI SpinUntilStopped(void*)
{
    while (SharedLoad(g_stop) == 0)
    {
    }
    return 0;
}

// The UI thread joins a thread that never ends: no choice ever comes up, since only the
// spinning thread can run, and yet the replay must end.
void JoinASpinningThread()
{
    unsigned threadId = 0;
    const HANDLE hThread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, SpinUntilStopped, nullptr, 0, &threadId));
    WaitForSingleObject(hThread, INFINITE);
}

TEST(Explorer, EndsAReplayThatLoopsWhileEveryOtherThreadWaitsAsTooLong)
{
    ExploreSettings settings;
    settings.maxSteps = 500;
    ExploreReplay last;
    const ExploreSummary summary = HostExplore(settings, JoinASpinningThread, [&](const ExploreReplay& replay) {
        last = replay;
        return true;
    });
    EXPECT_EQ(summary.schedules, 1u) << "the search goes no further than a replay that does not end";
    ASSERT_EQ(last.outcome, ReplayOutcome::TooLong);
    EXPECT_GE(last.events.size(), 490u);
    EXPECT_LE(last.events.size(), 510u);
    EXPECT_EQ(last.events.back().thread, 1) << "the last steps are the spinning thread's";
}

// Crashes in the second schedule, where the started thread stores before the UI thread looks.
void CrashWhenTheOtherThreadWentFirst(void (*crash)())
{
    unsigned threadId = 0;
    const HANDLE hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, StoreSecond, nullptr, 0, &threadId));
    if (SharedLoad(g_second) == 1 && crash != nullptr)
        crash();
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
}

void Abort()
{
    std::abort();
}

void Fault()
{
    std::raise(SIGSEGV);
}

void (*g_crash)() = nullptr;

struct CrashCase
{
    const char* name;
    void (*crash)();
};

TEST(ExplorerCrash, StillNamesTheScheduleThatWasRunning)
{
    // The schedule that will crash, found without crashing.
    ExploreSettings settings;
    settings.preemptionBound = 1;
    std::vector<std::string> schedules;
    HostExplore(settings, [] { CrashWhenTheOtherThreadWentFirst(nullptr); }, [&](const ExploreReplay& replay) {
        schedules.push_back(replay.schedule);
        g_second = 0;
        return true;
    });
    ASSERT_GE(schedules.size(), 2u);

    // A fresh process for each death, started with fork and exec: the replay's threads do not
    // survive a fork, and the small stack of a clone does not hold ASan's stack checks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GTEST_FLAG_SET(death_test_use_fork, true);
    const CrashCase cases[] = {{"abort", Abort}, {"a fatal signal", Fault}};
    for (const CrashCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_crash = c.crash;
        Exploration exploration;
        exploration.title = "a crash in the second schedule";
        exploration.preemptions = 1;
        EXPECT_DEATH(ExploreEverySchedule(exploration, [] { CrashWhenTheOtherThreadWentFirst(g_crash); }),
                     "died in schedule 2 of \"a crash in the second schedule\".*Replay it alone:.*"
                     "MTE_EXPLORE_SCHEDULE='" + schedules[1] + "' .*explore_tests --gtest_filter='ExplorerCrash\\."
                     "StillNamesTheScheduleThatWasRunning'");
    }
}

// The search keeps what it worked out of the steps a replay shares with the one before: a
// scenario that does not do the same each time it runs the same schedule (here the UI thread's
// first store is to another variable every other run) is stopped, with the rule it breaks,
// rather than searched as if it did.
int g_runs = 0;

void StoresElsewhereEveryOtherRun()
{
    ++g_runs;
    unsigned threadId = 0;
    const HANDLE hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, StoreSecond, nullptr, 0, &threadId));
    SharedStore(g_runs % 2 == 0 ? g_first : g_second, static_cast<LONG>(2));
    SharedStore(g_second, static_cast<LONG>(3));
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
}

TEST(ExplorerModel, StopsAScenarioThatDoesNotRepeatItself)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GTEST_FLAG_SET(death_test_use_fork, true);
    EXPECT_DEATH(HostExplore(ExploreSettings{}, StoresElsewhereEveryOtherRun,
                             [](const ExploreReplay&) {
                                 g_first = g_second = 0;
                                 return true;
                             }),
                 "the explorer's model is broken: a replay took the same choices as the one before up to its "
                 "branch but did not run the same steps there");
}

const char* RoleName(OperationRole role)
{
    switch (role)
    {
    case OperationRole::Point:
        return "a point of its own";
    case OperationRole::Part:
        return "part of a step";
    case OperationRole::Aside:
        return "no step";
    }
    return "?";
}

// docs/explorer.md lists the operations of the list (operations.h) in a table of its own: a row
// for each, with its kind, its role and its calls, and none besides.
TEST(ExplorerDocs, ListEveryOperationOfTheListAndNoOther)
{
    std::set<std::string> named;
    for (const OperationInfo& operation : kOperations)
    {
        const std::string start = std::string("| `") + operation.name + "` |";
        named.insert(start);
        const std::string row = start + " " + KindName(operation.kind) + " | " + RoleName(operation.role) + " | " +
                                operation.calls + " |";
        const std::vector<std::string> lines = DocsLinesStartingWith("docs/explorer.md", start);
        EXPECT_EQ(lines, std::vector<std::string>{row})
            << "docs/explorer.md should list " << operation.name << " as operations.h has it, in one row:\n  " << row;
    }
    for (const std::string& line : DocsLinesStartingWith("docs/explorer.md", "| `"))
    {
        // The list's rows have four columns; other tables of the page are not the list.
        if (std::count(line.begin(), line.end(), '|') != 5)
            continue;
        const std::string start = line.substr(0, line.find('|', 3) + 1);
        EXPECT_EQ(named.count(start), 1u) << "docs/explorer.md lists an operation that operations.h does not: " << line;
    }
}

// Tiny scenarios for the reduced search: the UI thread starts two or three threads and joins
// them. Each thread does one thing; what the outcome is comes from the variables at the end.
LONG g_x = 0;
LONG g_y = 0;
LONG g_seenByB = -1;
LONG g_seenByC = -1;
HANDLE g_hLock = nullptr;

unsigned WINAPI StoreXOne(void*)
{
    SharedStore(g_x, static_cast<LONG>(1));
    return 0;
}

unsigned WINAPI StoreXTwo(void*)
{
    SharedStore(g_x, static_cast<LONG>(2));
    return 0;
}

unsigned WINAPI StoreYOne(void*)
{
    SharedStore(g_y, static_cast<LONG>(1));
    return 0;
}

unsigned WINAPI ReadXIntoB(void*)
{
    SharedStore(g_seenByB, SharedLoad(g_x));
    return 0;
}

unsigned WINAPI ReadXIntoC(void*)
{
    SharedStore(g_seenByC, SharedLoad(g_x));
    return 0;
}

// Takes the lock, adds its argument to g_x, and lets the lock go.
unsigned WINAPI AddUnderTheLock(void* amount)
{
    WaitForSingleObject(g_hLock, INFINITE);
    SharedStore(g_x, static_cast<LONG>(SharedLoad(g_x) * 10 + static_cast<LONG>(reinterpret_cast<INT_PTR>(amount))));
    ReleaseMutex(g_hLock);
    return 0;
}

HANDLE g_hEvent = nullptr;

unsigned WINAPI SetTheEvent(void*)
{
    SetEvent(g_hEvent);
    return 0;
}

unsigned WINAPI PollTheEventIntoB(void*)
{
    SharedStore(g_seenByB, static_cast<LONG>(WaitForSingleObject(g_hEvent, 0)));
    return 0;
}

unsigned WINAPI PollTheEventIntoC(void*)
{
    SharedStore(g_seenByC, static_cast<LONG>(WaitForSingleObject(g_hEvent, 0)));
    return 0;
}

HWND g_hwndTiny = nullptr;

unsigned WINAPI PostToTheWindow(void*)
{
    PostMessageA(g_hwndTiny, WM_APP, 1, 0);
    return 0;
}

// The UI thread's window, a thread that posts to it, and the UI's retrieval of the post.
void RetrieveAPost()
{
    g_hwndTiny = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    unsigned threadId = 0;
    const HANDLE hThread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, PostToTheWindow, nullptr, 0, &threadId));
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0) > 0)
        SharedStore(g_seenByB, static_cast<LONG>(msg.wParam));
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    DestroyWindow(g_hwndTiny);
}

unsigned WINAPI LookUpTheChild(void*)
{
    SharedStore(g_seenByB, static_cast<LONG>(GetDlgItem(g_hwndTiny, 5) != nullptr ? 1 : 0));
    return 0;
}

// The UI thread's window, a thread that looks up its child 5, and the UI making that child
// meanwhile: a child changes the window tree as a top-level window does.
void MakeAChildWhileItIsLookedUp()
{
    g_hwndTiny = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    unsigned threadId = 0;
    const HANDLE hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LookUpTheChild, nullptr, 0, &threadId));
    CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 5, 5, g_hwndTiny, reinterpret_cast<HMENU>(5), nullptr, nullptr);
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    DestroyWindow(g_hwndTiny);
}

struct Started
{
    ThreadProcedure procedure;
    INT_PTR argument;
};

void StartAndJoin(std::initializer_list<Started> threads)
{
    std::vector<HANDLE> handles;
    for (const Started& thread : threads)
    {
        unsigned threadId = 0;
        handles.push_back(reinterpret_cast<HANDLE>(_beginthreadex(
            nullptr, 0, thread.procedure, reinterpret_cast<void*>(thread.argument), 0, &threadId)));
    }
    for (const HANDLE hThread : handles)
    {
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
    }
}

struct TinyCase
{
    const char* name;
    void (*scenario)();
    // Counted by hand: the interleavings that no reordering of commuting steps turns into one
    // another.
    std::size_t interleavings;
};

const TinyCase kTinyCases[] = {
    {"independent steps", [] { StartAndJoin({{StoreXOne, 0}, {StoreYOne, 0}}); }, 1},
    {"two stores to one variable", [] { StartAndJoin({{StoreXOne, 0}, {StoreXTwo, 0}}); }, 2},
    // Which thread takes the lock first, and whether the other tried it while it was held and
    // waited, or came only after the release: its look at the held mutex does not commute with
    // the release, so the two are different runs even where they end alike.
    {"a lock taken by each of two threads",
     [] {
         g_hLock = CreateMutexA(nullptr, FALSE, nullptr);
         StartAndJoin({{AddUnderTheLock, 1}, {AddUnderTheLock, 2}});
         CloseHandle(g_hLock);
     },
     4},
    // The store falls before both loads, between them (either one first) or after both; the
    // two loads commute with each other.
    {"one store, two loads, three threads",
     [] { StartAndJoin({{StoreXOne, 0}, {ReadXIntoB, 0}, {ReadXIntoC, 0}}); }, 4},
    // The same with a manual-reset event: each poll comes before the set or after it.
    {"an event set by one thread and polled by two",
     [] {
         g_hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
         StartAndJoin({{SetTheEvent, 0}, {PollTheEventIntoB, 0}, {PollTheEventIntoC, 0}});
         CloseHandle(g_hEvent);
     },
     4},
    // A retrieval tried before the post only waits for it, seen by nobody: one interleaving.
    {"a post and the GetMessageA that takes it", RetrieveAPost, 1},
    // The look-up comes before the child is made (not found) or after it (found).
    {"a child window made while another thread looks it up", MakeAChildWhileItIsLookedUp, 2},
};

std::string TinyOutcome()
{
    return "x=" + std::to_string(g_x) + " y=" + std::to_string(g_y) + " b=" + std::to_string(g_seenByB) +
           " c=" + std::to_string(g_seenByC);
}

void ResetTiny(const std::string& = {})
{
    g_x = g_y = 0;
    g_seenByB = g_seenByC = -1;
}

TEST(Reduction, RunsEachInterleavingOfTheTinyScenariosOnce)
{
    for (const TinyCase& tiny : kTinyCases)
    {
        SCOPED_TRACE(tiny.name);
        ExploreSettings reduced;
        reduced.beforeEachReplay = ResetTiny;
        const ExploreSummary summary = HostExplore(reduced, tiny.scenario, [](const ExploreReplay& replay) {
            EXPECT_EQ(replay.outcome, ReplayOutcome::Completed);
            return true;
        });
        EXPECT_TRUE(summary.exhausted);
        EXPECT_EQ(summary.schedules - summary.repeated, tiny.interleavings);
        EXPECT_EQ(summary.repeated, 0u);
    }
}

TEST(Reduction, ReachesWhatThePlainSearchReaches)
{
    for (const TinyCase& tiny : kTinyCases)
    {
        SCOPED_TRACE(tiny.name);
        const auto outcomes = [&tiny](int bound) {
            ExploreSettings settings;
            settings.preemptionBound = bound;
            settings.beforeEachReplay = ResetTiny;
            std::set<std::string> seen;
            const ExploreSummary summary = HostExplore(settings, tiny.scenario, [&seen](const ExploreReplay&) {
                seen.insert(TinyOutcome());
                return true;
            });
            EXPECT_TRUE(summary.exhausted);
            return seen;
        };
        // Within three preemptions, as far as every run affords; the generated scenarios
        // (generated_scenarios_test.cpp) hold the reduced search to every schedule.
        EXPECT_EQ(outcomes(kNoPreemptionBound), outcomes(3));
    }
    ResetTiny();
}

// Optimal: the reduced search runs one schedule of each class, as many as counted by hand, and no
// class twice; among them every class that the plain search comes to within three preemptions,
// as far as every run affords (the generated scenarios hold it to the plain search without a
// bound, class for class).
TEST(Reduction, RunsOneScheduleOfEachClassThatThePlainSearchRuns)
{
    for (const TinyCase& tiny : kTinyCases)
    {
        SCOPED_TRACE(tiny.name);
        ExploreSettings plain;
        plain.preemptionBound = 3;
        plain.keepSteps = true;
        plain.beforeEachReplay = ResetTiny;
        std::map<std::string, std::string> everyClass;
        const ExploreSummary all = HostExplore(plain, tiny.scenario, [&](const ExploreReplay& replay) {
            everyClass.try_emplace(ClassOf(replay), replay.schedule);
            return true;
        });
        ASSERT_TRUE(all.exhausted);

        ExploreSettings reduced;
        reduced.keepSteps = true;
        reduced.beforeEachReplay = ResetTiny;
        std::map<std::string, std::string> run;
        const ExploreSummary summary = HostExplore(reduced, tiny.scenario, [&](const ExploreReplay& replay) {
            const auto [at, added] = run.try_emplace(ClassOf(replay), replay.schedule);
            EXPECT_TRUE(added) << "schedules '" << at->second << "' and '" << replay.schedule
                               << "' are of one class:\n" << at->first;
            return true;
        });
        EXPECT_TRUE(summary.exhausted);
        EXPECT_EQ(summary.repeated, 0u);
        for (const auto& [form, schedule] : everyClass)
        {
            EXPECT_EQ(run.count(form), 1u) << "the reduced search never ran the class of the plain search's schedule '"
                                           << schedule << "':\n" << form;
        }
        EXPECT_EQ(summary.schedules, tiny.interleavings);
    }
    ResetTiny();
}

// The reduction makes choices of its own as a replay runs (it keeps threads already tried out of
// the way); the schedule a crash note names must still be the one running, and replay alike.
TEST(Reduction, NamesEachScheduleAsItGrowsAndReplaysItAlike)
{
    for (const TinyCase& tiny : kTinyCases)
    {
        SCOPED_TRACE(tiny.name);
        ExploreSettings reduced;
        std::string latest;
        reduced.beforeEachReplay = [&latest](const std::string& schedule) {
            ResetTiny();
            latest = schedule;
        };
        reduced.onScheduleGrown = [&latest](const std::string& schedule) { latest = schedule; };
        std::vector<ExploreReplay> replays;
        HostExplore(reduced, tiny.scenario, [&](const ExploreReplay& replay) {
            EXPECT_EQ(latest, replay.schedule);
            replays.push_back(replay);
            return true;
        });
        for (const ExploreReplay& original : replays)
        {
            const ExploreReplay again = HostExploreReplay(reduced, tiny.scenario, original.schedule);
            EXPECT_EQ(Steps(again), Steps(original)) << "schedule '" << original.schedule << "'";
        }
    }
    ResetTiny();
}

} // namespace
