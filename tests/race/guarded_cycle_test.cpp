#include <gtest/gtest.h>

#include "tests/race/race_fixture.h"
#include "tests/support/wait_until.h"

namespace
{

struct Hammer
{
    HANDLE hStarted;
    BYTE stop;
};

// What an unguarded cycle of the other worker does to the counter, as fast as it can go:
// one interlocked step out and one back.
unsigned WINAPI HammerCounter(void* argument)
{
    Hammer* hammer = static_cast<Hammer*>(argument);
    SetEvent(hammer->hStarted);
    while (SharedLoad(hammer->stop) == 0)
    {
        for (int i = 0; i < 1000; ++i)
        {
            InterlockedDecrement(&g_counter);
            InterlockedIncrement(&g_counter);
        }
    }
    return 0;
}

// Right after a switch one worker can still be in an unguarded cycle while the other runs a
// guarded one; the mutex does not keep out the unguarded steps. Here those steps come without
// pause, so a guarded change made as a load and a separate store would soon overwrite one of
// them and leave the counter away from rest. The guarded cycle's own steps are interlocked too.
TEST_F(RaceTest, GuardedCyclesLoseNoInterlockedStepOfTheOtherWorker)
{
    Hammer hammer = {CreateEventA(nullptr, TRUE, FALSE, nullptr), 0};
    unsigned threadId = 0;
    HANDLE hHammer = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, HammerCounter, &hammer, 0, &threadId));
    ASSERT_NE(hHammer, nullptr);
    ASSERT_EQ(WaitForSingleObject(hammer.hStarted, kGenerousWaitMs), WAIT_OBJECT_0)
        << "the hammering thread did not start within the bound";

    {
        WorkerThread increment(IncrementProbe, sink.Window());
        WorkerThread decrement(DecrementProbe, sink.Window());
        EXPECT_TRUE(WaitForReports(sink, 2000));
        StopWithin(increment, "the increment worker", sink);
        StopWithin(decrement, "the decrement worker", sink);
    }
    SharedStore(hammer.stop, static_cast<BYTE>(1));
    WaitForSingleObject(hHammer, INFINITE);
    CloseHandle(hHammer);
    CloseHandle(hammer.hStarted);

    EXPECT_EQ(Counter(), 10);
    for (const CounterReport& report : sink.Reports())
        ASSERT_EQ(report.tag, 1);
}

} // namespace
