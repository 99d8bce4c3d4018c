// Failures of the platform that only the host stand-in can bring about on demand.
#include <gtest/gtest.h>

#include "explorer/explorer.h"
#include "platform/host/host_hooks.h"
#include "tests/race/race_fixture.h"
#include "tests/support/wait_until.h"

namespace
{

class RaceHostTest : public RaceTest
{
protected:
    void TearDown() override
    {
        HostClearFaults();
        RaceTest::TearDown();
    }
};

TEST_F(RaceHostTest, FailedMutexCreationMakesLockFailAtOnce)
{
    const std::size_t handles = HostOpenHandleCount();
    HostFailNext(HostFault::CreateMutex);
    {
        MutexLock lock;
        EXPECT_EQ(HostOpenHandleCount(), handles);
        EXPECT_NE(lock.Lock(), WAIT_OBJECT_0);
        EXPECT_EQ(lock.Unlock(), FALSE);
    }
    EXPECT_EQ(HostOpenHandleCount(), handles);
}

TEST_F(RaceHostTest, MutexLockOwnsExactlyOneHandle)
{
    const std::size_t handles = HostOpenHandleCount();
    {
        MutexLock lock;
        EXPECT_EQ(HostOpenHandleCount(), handles + 1);
    }
    EXPECT_EQ(HostOpenHandleCount(), handles);
}

TEST_F(RaceHostTest, WorkersWithAFailedMutexPostNothingAndStop)
{
    delete g_mutex;
    HostFailNext(HostFault::CreateMutex);
    g_mutex = new MutexLock;

    WorkerThread increment(IncrementProbe, sink.Window());
    WorkerThread decrement(DecrementProbe, sink.Window());
    SetGuarded(0);
    ASSERT_TRUE(WaitForReports(sink, 20));
    for (const CounterReport& report : sink.Reports())
        EXPECT_EQ(report.tag, 0);
    SetGuarded(1);
    StopWithin(increment, "the increment worker", sink);
    StopWithin(decrement, "the decrement worker", sink);
    EXPECT_EQ(Counter(), 10);
}

TEST_F(RaceHostTest, FailedThreadStartLeavesNoThreadAndStopDoesNothing)
{
    const std::size_t handles = HostOpenHandleCount();
    HostFailNext(HostFault::BeginThread);
    WorkerThread worker(IncrementProbe, sink.Window());
    EXPECT_EQ(worker.ThreadHandle(), nullptr);
    EXPECT_EQ(HostOpenHandleCount(), handles);
    worker.Stop();
    worker.Stop();
    EXPECT_EQ(worker.ThreadHandle(), nullptr);
    PumpMessages();
    EXPECT_TRUE(sink.Reports().empty());
}

unsigned WINAPI WaitForEvent(void* hEvent)
{
    WaitForSingleObject(static_cast<HANDLE>(hEvent), INFINITE);
    return 0;
}

TEST_F(RaceHostTest, WorkersRunBelowAPlainThread)
{
    HANDLE hRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    unsigned threadId = 0;
    HANDLE hPlain = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitForEvent, hRelease, 0, &threadId));
    ASSERT_NE(hPlain, nullptr);

    WorkerThread worker(IncrementProbe, sink.Window());
    // A higher nice value is a lower scheduling priority on Linux.
    EXPECT_GT(HostThreadNice(worker.ThreadHandle()), HostThreadNice(hPlain));

    SetEvent(hRelease);
    WaitForSingleObject(hPlain, INFINITE);
    CloseHandle(hPlain);
    CloseHandle(hRelease);
    StopWithin(worker, "the increment worker", sink);
}

TEST_F(RaceHostTest, StoppedWorkersLeaveNoHandleOpen)
{
    const std::size_t handles = HostOpenHandleCount();
    WorkerThread* increment = new WorkerThread(IncrementProbe, sink.Window());
    WorkerThread* decrement = new WorkerThread(DecrementProbe, sink.Window());
    EXPECT_EQ(HostOpenHandleCount(), handles + 2);
    EXPECT_TRUE(WaitForReports(sink, 2));
    // Their destructors stop and join them.
    JoinWithin(
        "both workers to end as they are deleted",
        [increment, decrement] {
            delete increment;
            delete decrement;
        },
        [this] { return RaceSeen(sink); });
    EXPECT_EQ(HostOpenHandleCount(), handles);
}

// Wherever the worker stands when something suspends it twice (before its first cycle, holding
// the mutex, between its posts, parked), Stop frees it and it ends: no replay deadlocks.
TEST_F(RaceHostTest, StopEndsAWorkerSuspendedTwiceWhereverItStands)
{
    delete g_mutex;
    g_mutex = nullptr;
    ExploreSettings settings;
    settings.boundedProcedures = {IncrementProbe};
    settings.stopRequested = [](void* worker) { return static_cast<WorkerThread*>(worker)->StopRequested(); };
    settings.beforeEachReplay = [](const std::string&) { ResetRaceState(); };
    const ExploreSummary summary = HostExplore(
        settings,
        [] {
            MutexLock lock;
            g_mutex = &lock;
            {
                WorkerThread worker(IncrementProbe, nullptr);
                SuspendThread(worker.ThreadHandle());
                SuspendThread(worker.ThreadHandle());
                worker.Stop();
            }
            g_mutex = nullptr;
        },
        [&](const ExploreReplay& replay) {
            EXPECT_TRUE(replay.outcome == ReplayOutcome::Completed)
                << "schedule '" << replay.schedule << "': "
                << (replay.outcome == ReplayOutcome::Deadlock ? "a deadlock: Stop waits for a worker still suspended"
                                                              : "the replay did not end");
            EXPECT_EQ(Counter(), 10) << "schedule '" << replay.schedule << "'";
            return !HasFailure();
        });
    // A replay that deadlocked left its scenario unfinished, the mutex with it.
    g_mutex = nullptr;
    EXPECT_TRUE(summary.exhausted);
}

} // namespace
