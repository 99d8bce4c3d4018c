// Bounded by counts, not by time: the workers keep racing while the window is clicked and the
// program is started and closed over and over.
#include "tests/monitor/program_fixture.h"

#include <random>

namespace
{

TEST_F(ProgramTest, ThousandsOfClicksWhileTheWorkersRun)
{
    constexpr int kClicks = 3000;
    std::mt19937 random(7031);
    std::uniform_int_distribution<int> burst(1, 16);
    std::uniform_int_distribution<int> pause(0, 3);

    ProgramRun run;
    ASSERT_TRUE(run.WaitForWindow());
    int clicks = 0;
    while (clicks < kClicks)
    {
        for (int n = burst(random); n > 0 && clicks < kClicks; --n, ++clicks)
            run.ClickGuardButton();
        // Let the window catch up now and then, so the queue never nears its quota.
        const std::string& caption = clicks % 2 == 0 ? kGuardOnCaption : kGuardOffCaption;
        ASSERT_TRUE(WaitForText(run, IDC_GUARD_BUTTON, caption));
        if (pause(random) == 0)
            Sleep(1);
    }

    run.CloseAndWait();
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_EQ(g_guarded, kClicks % 2 == 0 ? 1 : 0);
    EXPECT_EQ(SharedLoad(g_counter), 10);
}

TEST_F(ProgramTest, HundredsOfStartsAndCloses)
{
    constexpr int kRuns = 200;
    for (int i = 0; i < kRuns; ++i)
    {
        SCOPED_TRACE(::testing::Message() << "run " << i);
        ProgramRun run;
        ASSERT_TRUE(run.WaitForWindow());
        run.CloseAndWait();
        ASSERT_EQ(run.ExitCode(), 0);
        ASSERT_EQ(SharedLoad(g_counter), 10);
        ASSERT_EQ(FindMainWindow(), nullptr);
    }
}

} // namespace
