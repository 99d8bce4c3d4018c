#include <gtest/gtest.h>

#include <random>

#include "tests/race/race_fixture.h"
#include "tests/support/wait_until.h"

namespace
{

// Mode switches fall at random moments of the workers' cycles, so for a while one worker runs
// a guarded cycle while the other runs an unguarded one. Every change of the counter is an
// interlocked step in both kinds of cycle, so no step is ever lost and the counter comes back
// to rest; a guarded load-then-store would, now and then, overwrite the other worker's step.
TEST_F(RaceTest, ThousandsOfModeFlipsLeaveTheCounterAtRest)
{
    constexpr int kFlips = 4000;
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> pause(0, 15);
    std::uniform_int_distribution<int> spin(0, 20000);

    WorkerThread increment(IncrementProbe, sink.Window());
    WorkerThread decrement(DecrementProbe, sink.Window());
    ASSERT_TRUE(WaitForReports(sink, 1));

    for (int flip = 0; flip < kFlips; ++flip)
    {
        SetGuarded(SharedLoad(g_guarded) == 0 ? 1 : 0);
        const int choice = pause(random);
        if (choice == 0)
            Sleep(1);
        else if (choice == 1)
            Sleep(0);
        else
        {
            volatile int busy = 0;
            for (int i = spin(random); i > 0; --i)
                busy = busy + 1;
        }
        // Keep the sink's queue well under the posting quota.
        PumpMessages();
    }

    StopWithin(increment, "the increment worker", sink);
    StopWithin(decrement, "the decrement worker", sink);
    PumpMessages();

    EXPECT_EQ(Counter(), 10);
    // Nothing ever lost a step, so a report can only ever have caught one step of the other.
    for (const CounterReport& report : sink.Reports())
    {
        ASSERT_GE(report.value, 9);
        ASSERT_LE(report.value, 11);
    }
}

} // namespace
