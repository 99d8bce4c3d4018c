#include <gtest/gtest.h>

#include <ostream>

#include "tests/race/race_fixture.h"
#include "tests/support/wait_until.h"

namespace
{

struct ProbeCase
{
    const char* name;
    ProbeProcedure procedure;
};

const ProbeCase kProbes[] = {
    {"Increment", IncrementProbe},
    {"Decrement", DecrementProbe},
};

TEST(Probe, NullArgumentReturnsZeroAtOnce)
{
    for (const ProbeCase& probe : kProbes)
        EXPECT_EQ(probe.procedure(nullptr), 0u) << probe.name;
}

// One worker alone, with the counter where the other worker would leave it mid-cycle (or at
// rest): nothing else moves the counter, so every report is exactly that value.
struct SingleProbeCase
{
    const char* name;
    ProbeProcedure procedure;
    LONG counter;
    LONG guarded;
};

const SingleProbeCase kSingleProbeCases[] = {
    {"IncrementAtNineGuarded", IncrementProbe, 9, 1},
    {"IncrementAtNineUnguarded", IncrementProbe, 9, 0},
    {"DecrementAtElevenGuarded", DecrementProbe, 11, 1},
    {"DecrementAtElevenUnguarded", DecrementProbe, 11, 0},
    {"IncrementAtRestGuarded", IncrementProbe, 10, 1},
    {"IncrementAtRestUnguarded", IncrementProbe, 10, 0},
    {"DecrementAtRestGuarded", DecrementProbe, 10, 1},
    {"DecrementAtRestUnguarded", DecrementProbe, 10, 0},
};

// Test names and failure messages show the case by its name.
void PrintTo(const SingleProbeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SingleProbeTest : public RaceTest, public ::testing::WithParamInterface<SingleProbeCase>
{
};

TEST_P(SingleProbeTest, ReportsTheCounterAsLeftAndRestoresIt)
{
    const SingleProbeCase& c = GetParam();
    SetCounter(c.counter);
    SetGuarded(c.guarded);

    WorkerThread worker(c.procedure, sink.Window());
    ASSERT_TRUE(WaitForReports(sink, 20));
    StopWithin(worker, c.procedure == IncrementProbe ? "the increment worker" : "the decrement worker", sink);
    PumpMessages();

    for (const CounterReport& report : sink.Reports())
    {
        EXPECT_EQ(report.value, c.counter);
        EXPECT_EQ(report.tag, c.guarded);
    }
    EXPECT_EQ(Counter(), c.counter);
}

INSTANTIATE_TEST_SUITE_P(Cycles, SingleProbeTest, ::testing::ValuesIn(kSingleProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both workers together. Guarded, the mutex keeps each out of the other's cycle and every
// report is 10; unguarded, a read can catch only the other worker's single step. Either way
// the interlocked steps lose nothing and the counter comes back to rest.
struct BothWorkersCase
{
    const char* name;
    LONG guarded;
    LONG lowest;
    LONG highest;
};

const BothWorkersCase kBothWorkersCases[] = {
    {"GuardedReportOnlyTen", 1, 10, 10},
    {"UnguardedStayWithinOneStep", 0, 9, 11},
};

void PrintTo(const BothWorkersCase& c, std::ostream* os)
{
    *os << c.name;
}

class BothWorkersTest : public RaceTest, public ::testing::WithParamInterface<BothWorkersCase>
{
};

TEST_P(BothWorkersTest, ReportWhatTheModeAllowsAndComeBackToRest)
{
    const BothWorkersCase& c = GetParam();
    SetGuarded(c.guarded);
    WorkerThread increment(IncrementProbe, sink.Window());
    WorkerThread decrement(DecrementProbe, sink.Window());
    ASSERT_TRUE(WaitForReports(sink, 400));
    StopWithin(increment, "the increment worker", sink);
    StopWithin(decrement, "the decrement worker", sink);
    PumpMessages();

    for (const CounterReport& report : sink.Reports())
    {
        ASSERT_GE(report.value, c.lowest);
        ASSERT_LE(report.value, c.highest);
        ASSERT_EQ(report.tag, c.guarded);
    }
    EXPECT_EQ(Counter(), 10);
}

INSTANTIATE_TEST_SUITE_P(Modes, BothWorkersTest, ::testing::ValuesIn(kBothWorkersCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RaceTest, StopJoinsOnceAndForgetsTheThread)
{
    WorkerThread worker(IncrementProbe, sink.Window());
    EXPECT_NE(worker.ThreadHandle(), nullptr);
    EXPECT_NE(worker.ThreadId(), 0u);
    EXPECT_EQ(worker.TargetWindow(), sink.Window());
    ASSERT_TRUE(WaitForReports(sink, 1));

    StopWithin(worker, "the increment worker", sink);
    EXPECT_EQ(worker.ThreadHandle(), nullptr);
    EXPECT_EQ(worker.ThreadId(), 0u);

    // Joined: whatever it posted is queued now, and nothing more comes.
    PumpMessages();
    const std::size_t reported = sink.Reports().size();
    worker.Stop();
    PumpMessages();
    EXPECT_EQ(sink.Reports().size(), reported);
    EXPECT_EQ(Counter(), 10);
}

// Exactly the lowest priority, read back as a peer would: one level up (below normal) would still
// be "lower than normal", but gives the UI thread less of a lead when it has work.
TEST_F(RaceTest, EachWorkerRunsAtTheLowestPriority)
{
    for (const ProbeCase& probe : kProbes)
    {
        WorkerThread worker(probe.procedure, sink.Window());
        EXPECT_EQ(GetThreadPriority(worker.ThreadHandle()), THREAD_PRIORITY_LOWEST)
            << probe.name << " worker: the workers run at THREAD_PRIORITY_LOWEST (" << THREAD_PRIORITY_LOWEST << ")";
        StopWithin(worker, probe.name, sink);
    }
}

// A debugger or a tool may suspend a worker, and more than once: Stop must free it of every
// suspension, or the worker never sees its stop and the close of the window waits for ever.
TEST_F(RaceTest, StopEndsAWorkerThatSomethingElseSuspendedTwice)
{
    WorkerThread worker(IncrementProbe, sink.Window());
    ASSERT_TRUE(WaitForReports(sink, 1));
    ASSERT_EQ(SuspendThread(worker.ThreadHandle()), 0u);
    ASSERT_EQ(SuspendThread(worker.ThreadHandle()), 1u);

    StopWithin(worker, "the increment worker, suspended twice,", sink);
    EXPECT_EQ(worker.ThreadHandle(), nullptr);
    EXPECT_EQ(Counter(), 10);
}

TEST_F(RaceTest, ReportsToADestroyedWindowAreLostAndTheWorkerStillStops)
{
    SetGuarded(0);
    WorkerThread worker(IncrementProbe, sink.Window());
    ASSERT_TRUE(WaitForReports(sink, 1));
    sink.DestroyNow();

    // Seeing the counter rest, then move again, means a whole cycle started after the window
    // was gone, so its post failed.
    const auto sees = [this](LONG value) {
        return WaitUntil(
            std::string("g_counter at ").append(std::to_string(value)),
            [value] {
                for (int i = 0; i < 100000; ++i)
                {
                    if (SharedLoad(g_counter) == value)
                        return true;
                }
                return false;
            },
            [this] { return RaceSeen(sink); });
    };
    ASSERT_TRUE(sees(10));
    ASSERT_TRUE(sees(11));

    StopWithin(worker, "the increment worker", sink);
    EXPECT_EQ(worker.ThreadHandle(), nullptr);
    EXPECT_EQ(Counter(), 10);
}

// Guarded mode with no lock to take: every cycle gives up before touching the counter. The
// switch to unguarded mode shows the workers were looping all along, and everything that
// arrives then carries the unguarded tag: nothing was posted while guarded.
void ExpectNoGuardedReports(ReportSink& sink)
{
    WorkerThread increment(IncrementProbe, sink.Window());
    WorkerThread decrement(DecrementProbe, sink.Window());
    PumpMessages();
    EXPECT_TRUE(sink.Reports().empty());

    SharedStore(g_guarded, static_cast<LONG>(0));
    ASSERT_TRUE(WaitForReports(sink, 20));
    for (const CounterReport& report : sink.Reports())
        EXPECT_EQ(report.tag, 0);

    SharedStore(g_guarded, static_cast<LONG>(1));
    StopWithin(increment, "the increment worker", sink);
    StopWithin(decrement, "the decrement worker", sink);
    EXPECT_EQ(SharedLoad(g_counter), 10);
}

unsigned WINAPI TakeTheMutexAndEnd(void*)
{
    return g_mutex->Lock();
}

// A thread that ends holding the mutex abandons it: the next worker to wait gets WAIT_ABANDONED
// and, with it, the mutex. It skips that cycle like any failed take, but must let the mutex go,
// or the other worker waits for it for ever and never sees its stop.
TEST_F(RaceTest, AMutexAbandonedByAThreadThatEndedStillServesBothWorkers)
{
    unsigned threadId = 0;
    const HANDLE hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, TakeTheMutexAndEnd, nullptr, 0, &threadId));
    ASSERT_NE(hThread, nullptr);
    ASSERT_EQ(WaitForSingleObject(hThread, kGenerousWaitMs), WAIT_OBJECT_0);
    DWORD taken = WAIT_FAILED;
    ASSERT_TRUE(GetExitCodeThread(hThread, &taken));
    CloseHandle(hThread);
    ASSERT_EQ(taken, WAIT_OBJECT_0) << "the thread did not take the mutex before it ended";

    // Each worker reports to a window of its own, so the reports say which worker cycled.
    ReportSink decrementSink;
    WorkerThread increment(IncrementProbe, sink.Window());
    WorkerThread decrement(DecrementProbe, decrementSink.Window());
    const auto seen = [&] { return "increment worker: " + RaceSeen(sink) + "; decrement worker: " + decrementSink.Seen(); };
    EXPECT_TRUE(WaitUntil("5 guarded reports from each worker",
                          [&] { return sink.Reports().size() >= 5 && decrementSink.Reports().size() >= 5; }, seen));
    StopWithin(increment, "the increment worker", sink);
    StopWithin(decrement, "the decrement worker", decrementSink);
    PumpMessages();
    for (const ReportSink* reports : {&sink, &decrementSink})
    {
        for (const CounterReport& report : reports->Reports())
        {
            EXPECT_EQ(report.value, 10);
            EXPECT_EQ(report.tag, 1);
        }
    }
    EXPECT_EQ(Counter(), 10);
    // Both workers have ended; neither ended holding the mutex.
    EXPECT_EQ(g_mutex->Lock(), WAIT_OBJECT_0) << "a worker ended holding the mutex";
    g_mutex->Unlock();
}

TEST_F(RaceTest, NullMutexMeansNoGuardedReportsAndWorkersStillStop)
{
    delete g_mutex;
    g_mutex = nullptr;
    ExpectNoGuardedReports(sink);
}

TEST_F(RaceTest, ClosedMutexMeansNoGuardedReportsAndWorkersStillStop)
{
    // A mutex without a handle, as when its creation failed: Lock fails at once.
    g_mutex->Close();
    ExpectNoGuardedReports(sink);
}

} // namespace
