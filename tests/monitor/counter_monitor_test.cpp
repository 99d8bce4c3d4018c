#include <gtest/gtest.h>

#include <climits>

#include "monitor/counter_monitor.h"
#include "monitor/main_window.h"
#include "race/shared_state.h"
#include "scenarios/support/allocation_fault.h"
#include "scenarios/support/expected_texts.h"
#include "tests/support/program_run.h"
#include "scenarios/support/report_sink.h"
#include "tests/support/wait_until.h"
#include "scenarios/support/window_text.h"

namespace
{

// A monitor driven directly on the test thread, with its three controls in a hidden window of
// the test's own, and no workers: both of their allocations fail.
class CounterMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetProgramState();
        hwndParent = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 400, 150, nullptr, nullptr, GetModuleHandleA(nullptr),
                                     nullptr);
        ASSERT_NE(hwndParent, nullptr);
        hwndEqual = MakeChild("STATIC", IDC_EQUAL_COUNT);
        hwndUnequal = MakeChild("STATIC", IDC_UNEQUAL_COUNT);
        hwndButton = MakeChild("BUTTON", IDC_GUARD_BUTTON);

        const std::size_t allocations = NothrowAllocationCount();
        FailNothrowAllocations(0, 2);
        monitor = new CounterMonitor(hwndParent);
        // The constructor asked for both workers, and got neither.
        EXPECT_EQ(NothrowAllocationCount() - allocations, 2u);
        EXPECT_EQ(PendingAllocationFaults(), 0);
        monitor->SetControls(hwndEqual, hwndUnequal, hwndButton);
    }

    void TearDown() override
    {
        delete monitor;
        ClearAllocationFaults();
        DestroyWindow(hwndParent);
        ResetProgramState();
    }

    HWND MakeChild(const char* className, int id)
    {
        return CreateWindowExA(0, className, "-", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hwndParent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    }

    HWND hwndParent = nullptr;
    HWND hwndEqual = nullptr;
    HWND hwndUnequal = nullptr;
    HWND hwndButton = nullptr;
    CounterMonitor* monitor = nullptr;
};

struct ReportStep
{
    LONG value;
    bool reset;
    int times;
    const char* equalText;
    const char* unequalText;
    DWORD equalCount;
    DWORD unequalCount;
};

// Applied in order to one monitor; the labels start as "-" so that every write shows.
const ReportStep kReportSteps[] = {
    {0, true, 1, "0", "0", 0, 0},         // a reset writes both labels
    {10, false, 9, "0", "0", 9, 0},       // nine equal reports leave the label alone
    {10, false, 1, "10", "0", 10, 0},     // the tenth shows
    {9, false, 1, "10", "1", 10, 1},      // every unequal report shows at once
    {11, false, 1, "10", "2", 10, 2},
    {10, false, 9, "10", "2", 19, 2},
    {10, false, 1, "20", "2", 20, 2},
    {-10, false, 1, "20", "3", 20, 3},    // the whole value is compared, not its size
    {0, false, 1, "20", "4", 20, 4},
    {12345, true, 1, "0", "0", 0, 0},     // a reset ignores the value
    {10, false, 10, "10", "0", 10, 0},
};

TEST_F(CounterMonitorTest, TalliesEqualReportsInStepsOfTenAndUnequalOnesAtOnce)
{
    int index = 0;
    for (const ReportStep& step : kReportSteps)
    {
        for (int i = 0; i < step.times; ++i)
            monitor->Report(step.value, step.reset);
        SCOPED_TRACE(::testing::Message() << "step " << index++);
        EXPECT_EQ(WindowText(hwndEqual), step.equalText);
        EXPECT_EQ(WindowText(hwndUnequal), step.unequalText);
        EXPECT_EQ(g_equalCount, step.equalCount);
        EXPECT_EQ(g_unequalCount, step.unequalCount);
    }
}

TEST_F(CounterMonitorTest, CountsAreShownUnsigned)
{
    g_unequalCount = 4294967294u;
    monitor->Report(9, false);
    EXPECT_EQ(WindowText(hwndUnequal), "4294967295");

    g_equalCount = 4294967289u;
    monitor->Report(10, false);
    EXPECT_EQ(WindowText(hwndEqual), "4294967290");
}

TEST_F(CounterMonitorTest, ButtonCaptionFollowsTheSignOfTheState)
{
    const struct
    {
        int state;
        const std::string& caption;
    } cases[] = {
        {INT_MIN, kGuardSwitchingCaption}, {-1, kGuardSwitchingCaption}, {0, kGuardOffCaption},
        {1, kGuardOnCaption},              {INT_MAX, kGuardOnCaption},
    };
    for (const auto& c : cases)
    {
        monitor->SetButtonCaption(c.state);
        EXPECT_EQ(WindowText(hwndButton), c.caption) << "state " << c.state;
    }
    // The caption is the button's alone.
    EXPECT_EQ(WindowText(hwndEqual), "-");
    EXPECT_EQ(WindowText(hwndUnequal), "-");
}

TEST(CounterMonitor, DeletingStopsBothWorkers)
{
    ResetProgramState();
    g_mutex = new MutexLock;
    SharedStore(g_guarded, static_cast<LONG>(0));
    ReportSink sink;

    CounterMonitor* monitor = new CounterMonitor(sink.Window());
    EXPECT_TRUE(WaitForReports(sink, 50));
    JoinWithin(
        "both workers to end as the monitor is deleted", [monitor] { delete monitor; }, [&sink] { return sink.Seen(); });

    // Both joined: the queue holds all they ever posted, and the counter is at rest.
    PumpMessages();
    const std::size_t reported = sink.Reports().size();
    PumpMessages();
    EXPECT_EQ(sink.Reports().size(), reported);
    EXPECT_EQ(SharedLoad(g_counter), 10);

    delete g_mutex;
    g_mutex = nullptr;
    ResetProgramState();
}

} // namespace
