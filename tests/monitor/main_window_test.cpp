#include "tests/monitor/program_fixture.h"
#include "scenarios/support/expected_window.h"

namespace
{

TEST_F(ProgramTest, OpensItsWindowWithTheFiveControls)
{
    ProgramRun run(WithoutWorkers());
    ASSERT_TRUE(run.WaitForWindow());
    EXPECT_EQ(PendingAllocationFaults(), 0);
    const HWND hwnd = run.MainWindow();

    EXPECT_EQ(ClassName(hwnd), kMainClassName);
    EXPECT_EQ(WindowText(hwnd), kMainTitle);
    const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    // Made with no extended style; the system may add the window edge of a captioned frame.
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_EXSTYLE) & ~static_cast<LONG>(WS_EX_WINDOWEDGE), 0);
    EXPECT_TRUE(WaitUntil(
        "the main window to be visible", [hwnd] { return IsWindowVisible(hwnd) != FALSE; },
        [&run] { return run.Seen(); }));
    RECT frame = {};
    ASSERT_TRUE(GetWindowRect(hwnd, &frame));
    EXPECT_EQ(frame.right - frame.left, 400);
    EXPECT_EQ(frame.bottom - frame.top, 150);

    HWND child = GetWindow(hwnd, GW_CHILD);
    for (const expected::Control& control : expected::kControls)
    {
        SCOPED_TRACE(::testing::Message() << "control " << control.id);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(GetWindowLongA(child, GWL_ID), control.id);
        EXPECT_EQ(child, run.Control(control.id));
        EXPECT_TRUE(SameClassName(ClassName(child), control.className)) << ClassName(child);
        EXPECT_EQ(WindowText(child), control.text);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE)), control.style);
        EXPECT_EQ(GetWindowLongA(child, GWL_EXSTYLE), 0) << "an extended style draws a border of its own";
        RECT rect = {};
        ASSERT_TRUE(GetWindowRect(child, &rect));
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(rect.left, control.left);
        EXPECT_EQ(rect.top, control.top);
        EXPECT_EQ(rect.right, control.right);
        EXPECT_EQ(rect.bottom, control.bottom);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr) << "more than five controls";
}

TEST_F(ProgramTest, PostedEqualReportsShowInStepsOfTen)
{
    ProgramRun run(WithoutWorkers());
    ASSERT_TRUE(run.WaitForWindow());

    // An unequal report shows at once, and only after everything posted before it.
    for (int i = 0; i < 9; ++i)
        run.PostReport(10, 1);
    run.PostReport(9, 1);
    ASSERT_TRUE(WaitForText(run, IDC_UNEQUAL_COUNT, "1"));
    EXPECT_EQ(run.Text(IDC_EQUAL_COUNT), "0");

    run.PostReport(10, 1);
    run.PostReport(11, 1);
    ASSERT_TRUE(WaitForText(run, IDC_UNEQUAL_COUNT, "2"));
    EXPECT_EQ(run.Text(IDC_EQUAL_COUNT), "10");
}

TEST_F(ProgramTest, ButtonClicksSwitchTheModeAndResetBothCounts)
{
    ProgramRun run(WithoutWorkers());
    ASSERT_TRUE(run.WaitForWindow());
    for (int i = 0; i < 10; ++i)
        run.PostReport(10, 1);
    run.PostReport(9, 1);
    ASSERT_TRUE(WaitForText(run, IDC_UNEQUAL_COUNT, "1"));
    ASSERT_EQ(run.Text(IDC_EQUAL_COUNT), "10");

    run.ClickGuardButton();
    ASSERT_TRUE(WaitForText(run, IDC_GUARD_BUTTON, kGuardOffCaption));
    EXPECT_EQ(run.Text(IDC_EQUAL_COUNT), "0");
    EXPECT_EQ(run.Text(IDC_UNEQUAL_COUNT), "0");
    EXPECT_EQ(SharedLoad(g_guarded), 0);

    run.PostReport(9, 0); // the first of the new mode is dropped
    run.PostReport(9, 0);
    ASSERT_TRUE(WaitForText(run, IDC_UNEQUAL_COUNT, "1"));

    run.ClickGuardButton();
    ASSERT_TRUE(WaitForText(run, IDC_GUARD_BUTTON, kGuardOnCaption));
    EXPECT_EQ(run.Text(IDC_EQUAL_COUNT), "0");
    EXPECT_EQ(run.Text(IDC_UNEQUAL_COUNT), "0");
    EXPECT_EQ(SharedLoad(g_guarded), 1);
}

TEST_F(ProgramTest, GuardedWorkersMoveOnlyTheEqualCountInStepsOfTen)
{
    ProgramRun run;
    ASSERT_TRUE(run.WaitForWindow());
    ASSERT_TRUE(WaitUntil(
        "the equal count to reach 50",
        [&] {
            const long long equal = CountShown(run.Control(IDC_EQUAL_COUNT));
            EXPECT_EQ(equal % 10, 0);
            EXPECT_EQ(run.Text(IDC_UNEQUAL_COUNT), "0");
            return equal >= 50 || ::testing::Test::HasFailure();
        },
        [&run] { return run.Seen(); }));
    EXPECT_EQ(run.Text(IDC_GUARD_BUTTON), kGuardOnCaption);
}

TEST_F(ProgramTest, UnguardedModeTalliesReportsThatMissTen)
{
    ProgramRun run;
    ASSERT_TRUE(run.WaitForWindow());
    run.ClickGuardButton();
    ASSERT_TRUE(WaitForText(run, IDC_GUARD_BUTTON, kGuardOffCaption));

    // One step more in the counter, as if the other worker were always mid-cycle: from now on
    // the workers' reports miss 10, and each one that is tallied shows.
    InterlockedIncrement(&g_counter);
    EXPECT_TRUE(WaitForCountAtLeast(run, IDC_UNEQUAL_COUNT, 20));
    InterlockedDecrement(&g_counter);

    run.ClickGuardButton();
    ASSERT_TRUE(WaitForText(run, IDC_GUARD_BUTTON, kGuardOnCaption));
    run.CloseAndWait();
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_EQ(SharedLoad(g_counter), 10);
}

} // namespace
