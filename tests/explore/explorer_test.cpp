// The explorer itself, where its logic could be wrong: how many schedules a bound allows, a
// deadlock it must report rather than hang on, and a schedule replayed from its string.
#include <gtest/gtest.h>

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
// by hand: with the points "after the start", "before each store" and "before the join", the
// ten schedules need 0, 1, 1, 1, 2, 2, 2, 3, 3 and 3 preemptions.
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
    const Case cases[] = {{0, 1}, {1, 4}, {2, 7}, {3, 10}, {9, 10}};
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
    ASSERT_EQ(replays.size(), 10u);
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
