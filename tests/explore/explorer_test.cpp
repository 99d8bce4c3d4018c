// The explorer itself, where its logic could be wrong: how many schedules a bound allows, a
// deadlock it must report rather than hang on, and a schedule replayed from its string.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "platform/host/explorer.h"

namespace
{

LONG g_first = 0;
LONG g_second = 0;

unsigned WINAPI StoreSecond(void*)
{
    SharedStore(g_second, static_cast<LONG>(1));
    return 0;
}

// The UI thread starts a thread, stores, and joins it; the started thread stores once. Counted
// by hand: the choices are "after the start" and "after the UI's store" (the steps up to each
// store touch nothing another thread sees, so they are no choice of their own); running the
// other thread at either is a preemption, and the UI waiting for it to end is not. Three
// schedules: 0, 1 and 1 preemptions.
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
    const Case cases[] = {{0, 1}, {1, 3}, {2, 3}};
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
    EXPECT_EQ(ui.object, ExploreObject::Thread);
    EXPECT_EQ(ui.other, 1);
    EXPECT_EQ(other.op, ExploreOp::WaitBlocked);
    EXPECT_EQ(other.object, ExploreObject::Mutex);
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
    ASSERT_EQ(replays.size(), 3u);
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
    EXPECT_EQ(HostExploreReplay(settings, StartStoreJoin, "0:7").outcome, ReplayOutcome::Diverged)
        << "no thread 7 ever runs";
    EXPECT_EQ(HostExploreReplay(settings, StartStoreJoin, "not a schedule").outcome, ReplayOutcome::Diverged);
    g_first = g_second = 0;
}

} // namespace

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
    // Which thread takes the lock first, and whether the other is already waiting in line when
    // it is released: Windows then hands the mutex to the waiter, and the releaser could not
    // have taken it back, so the two are different runs even where they end alike.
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
};

std::string TinyOutcome()
{
    return "x=" + std::to_string(g_x) + " y=" + std::to_string(g_y) + " b=" + std::to_string(g_seenByB) +
           " c=" + std::to_string(g_seenByC);
}

void ResetTiny()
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
        // Four preemptions is more than any of these can use: the plain search runs them all.
        EXPECT_EQ(outcomes(kNoPreemptionBound), outcomes(4));
    }
    ResetTiny();
}
