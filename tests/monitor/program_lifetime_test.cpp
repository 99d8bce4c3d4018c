#include "tests/monitor/program_fixture.h"

#include <ostream>

namespace
{

TEST_F(ProgramTest, CloseEndsWithExitCodeZeroOnceBothWorkersStopped)
{
    ProgramRun run;
    ASSERT_TRUE(run.WaitForWindow());
    const HWND hwnd = run.MainWindow();
    const HWND hwndButton = run.Control(IDC_GUARD_BUTTON);
    ASSERT_TRUE(WaitForCountAtLeast(run, IDC_EQUAL_COUNT, 10));

    run.CloseAndWait();
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_EQ(run.WindowsLeftByWinMain(), 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindow(hwndButton));
    EXPECT_EQ(FindMainWindow(), nullptr);
    // Stopped between cycles, so the counter is at rest.
    EXPECT_EQ(SharedLoad(g_counter), 10);
}

LRESULT CALLBACK OtherWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(ProgramTest, ClassAlreadyRegisteredEndsAtOnceWithZero)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = OtherWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "mirvantol";
    ASSERT_NE(RegisterClassExA(&wc), 0);

    const std::size_t allocations = NothrowAllocationCount();
    ProgramRun run;
    run.WaitForExit();
    EXPECT_EQ(run.ExitCode(), 0);
    // Neither the mutex nor the monitor, and so no worker, was made; no window either.
    EXPECT_EQ(NothrowAllocationCount(), allocations);
    EXPECT_EQ(g_mutex, nullptr);
    EXPECT_EQ(g_monitor, nullptr);
    EXPECT_EQ(FindMainWindow(), nullptr);
}

TEST_F(ProgramTest, WithoutAMutexGuardedModeShowsNothingButUnguardedModeWorks)
{
    ProgramRun run(FailingAllocations(0, 1));
    ExpectOnlyUnguardedModeReports(run);
    EXPECT_EQ(PendingAllocationFaults(), 0);
}

TEST_F(ProgramTest, WithoutAMonitorTheWindowStillOpensAndCloses)
{
    ProgramRun run(FailingAllocations(1, 1));
    ASSERT_TRUE(run.WaitForWindow());
    ASSERT_EQ(PendingAllocationFaults(), 0);

    // A switch, then reports that pass the filter: none may reach a monitor that is not there.
    run.ClickGuardButton();
    run.PostReport(9, 0);
    run.PostReport(9, 0);
    run.PostReport(10, 0);
    run.CloseAndWait();
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_EQ(g_equalCount, 0u);
    EXPECT_EQ(g_unequalCount, 0u);
}

// One worker alone never meets the other mid-cycle: even unguarded, every report is 10.
struct OneWorkerCase
{
    const char* name;
    int allocationsBeforeTheMissingWorker;
};

const OneWorkerCase kOneWorkerCases[] = {
    {"WithoutTheIncrementWorker", 2},
    {"WithoutTheDecrementWorker", 3},
};

// Test names and failure messages show the case by its name.
void PrintTo(const OneWorkerCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneWorkerTest : public ProgramTest, public ::testing::WithParamInterface<OneWorkerCase>
{
};

TEST_P(OneWorkerTest, ReportsOnlyTenInBothModes)
{
    ProgramRun run(FailingAllocations(GetParam().allocationsBeforeTheMissingWorker, 1));
    ExpectOneWorkerReportsOnlyTen(run);
    EXPECT_EQ(PendingAllocationFaults(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lifetime, OneWorkerTest, ::testing::ValuesIn(kOneWorkerCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
