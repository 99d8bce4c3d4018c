// What only the host stand-in can show: platform calls that fail on demand, and the count of
// handles and windows left behind.
#include "tests/monitor/program_fixture.h"

#include "platform/host/host_hooks.h"

namespace
{

class ProgramHostTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        handles = HostOpenHandleCount();
        windows = HostWindowCount();
    }

    void TearDown() override
    {
        HostClearFaults();
        ProgramTest::TearDown();
    }

    void ExpectNothingLeft() const
    {
        EXPECT_EQ(HostOpenHandleCount(), handles);
        EXPECT_EQ(HostWindowCount(), windows);
    }

    static std::function<void()> Failing(HostFault fault, int count = 1)
    {
        return [fault, count] { HostFailNext(fault, count); };
    }

    std::size_t handles = 0;
    std::size_t windows = 0;
};

TEST_F(ProgramHostTest, CloseLeavesNoHandleAndNoWindow)
{
    {
        ProgramRun run;
        ASSERT_TRUE(run.WaitForWindow());
        // Mutex, two worker threads, and the test's own thread and start event.
        EXPECT_EQ(HostOpenHandleCount(), handles + 5);
        EXPECT_EQ(HostWindowCount(), windows + 6);
        ASSERT_TRUE(WaitForCountAtLeast(run, IDC_EQUAL_COUNT, 10));
        run.CloseAndWait();
        EXPECT_EQ(run.ExitCode(), 0);
    }
    ExpectNothingLeft();
}

TEST_F(ProgramHostTest, ClassAlreadyRegisteredMakesNoMutexOrThread)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "MIRVANTOL"; // class names compare without regard to case
    ASSERT_NE(RegisterClassExA(&wc), 0);

    {
        ProgramRun run;
        run.WaitForExit();
        EXPECT_EQ(run.ExitCode(), 0);
    }
    ExpectNothingLeft();
}

TEST_F(ProgramHostTest, FailedMutexCreationShowsNothingGuardedAndClosesClean)
{
    {
        ProgramRun run(Failing(HostFault::CreateMutex));
        ExpectOnlyUnguardedModeReports(run);
    }
    ExpectNothingLeft();
}

TEST_F(ProgramHostTest, AWorkerThatCouldNotStartLeavesTheOtherRunning)
{
    {
        ProgramRun run(Failing(HostFault::BeginThread));
        ExpectOneWorkerReportsOnlyTen(run);
    }
    ExpectNothingLeft();
}

TEST_F(ProgramHostTest, NoWorkerStartedStillRunsTheWindow)
{
    {
        ProgramRun run(Failing(HostFault::BeginThread, 2));
        ASSERT_TRUE(run.WaitForWindow());
        run.PostReport(9, 1);
        ASSERT_TRUE(WaitForText(run, IDC_UNEQUAL_COUNT, "1"));
        run.CloseAndWait();
        EXPECT_EQ(run.ExitCode(), 0);
        EXPECT_EQ(g_equalCount, 0u);
    }
    ExpectNothingLeft();
}

TEST_F(ProgramHostTest, FailedMainWindowEndsBeforeAnyWorkerStarts)
{
    {
        ProgramRun run(Failing(HostFault::CreateWindow));
        run.WaitForExit();
        EXPECT_EQ(run.ExitCode(), 1);
        EXPECT_EQ(FindMainWindow(), nullptr);
    }
    ExpectNothingLeft();
}

TEST_F(ProgramHostTest, FailedGetMessageShutsDownInOrder)
{
    {
        ProgramRun run(Failing(HostFault::GetMessage));
        run.WaitForExit();
        EXPECT_EQ(run.ExitCode(), 1);
        EXPECT_EQ(run.WindowsLeftByWinMain(), 0) << "WinMain returned with its window still standing";
        EXPECT_EQ(SharedLoad(g_counter), 10);
    }
    ExpectNothingLeft();
}

TEST_F(ProgramHostTest, HundredsOfStartsAndClosesLeakNothing)
{
    for (int i = 0; i < 200; ++i)
    {
        SCOPED_TRACE(::testing::Message() << "run " << i);
        {
            ProgramRun run;
            ASSERT_TRUE(run.WaitForWindow());
            run.CloseAndWait();
            ASSERT_EQ(run.ExitCode(), 0);
        }
        ASSERT_EQ(HostOpenHandleCount(), handles);
        ASSERT_EQ(HostWindowCount(), windows);
    }
}

} // namespace
