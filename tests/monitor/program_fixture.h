// Shared by the tests that run the whole program.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "monitor/counter_monitor.h"
#include "monitor/main_window.h"
#include "race/shared_state.h"
#include "race/worker_thread.h"
#include "scenarios/support/allocation_fault.h"
#include "scenarios/support/expected_texts.h"
#include "tests/support/program_run.h"
#include "tests/support/wait_until.h"
#include "scenarios/support/window_text.h"

class ProgramTest : public ::testing::Test
{
protected:
    void TearDown() override { ClearAllocationFaults(); }
};

// WinMain's non-throwing allocations come in this order: the mutex, the monitor, then the
// monitor's increment worker and decrement worker.
inline std::function<void()> FailingAllocations(int skip, int count)
{
    return [skip, count] { FailNothrowAllocations(skip, count); };
}

// The program with no workers: every report it handles is one the test posted.
inline std::function<void()> WithoutWorkers()
{
    return FailingAllocations(2, 2);
}

inline std::string ControlName(int id)
{
    switch (id)
    {
    case IDC_EQUAL_COUNT:
        return "the equal count";
    case IDC_UNEQUAL_COUNT:
        return "the unequal count";
    case IDC_GUARD_BUTTON:
        return "the button";
    }
    return "control " + std::to_string(id);
}

inline ::testing::AssertionResult WaitForText(const ProgramRun& run, int id, const std::string& text)
{
    return WaitUntil(
        ControlName(id) + " to show " + ShownText(text), [&] { return run.Text(id) == text; },
        [&] { return run.Seen(); });
}

inline ::testing::AssertionResult WaitForCountAtLeast(const ProgramRun& run, int id, long long count)
{
    return WaitUntil(
        ControlName(id) + " to reach " + std::to_string(count), [&] { return CountShown(run.Control(id)) >= count; },
        [&] { return run.Seen(); });
}

// The program without a usable mutex: unguarded mode counts, guarded mode shows nothing, and
// the close is still clean. Each worker may have read the new mode as the tag of a cycle it
// began in the old one; the skip drops the first such report, so at most one is tallied.
inline void ExpectOnlyUnguardedModeReports(ProgramRun& run)
{
    ASSERT_TRUE(run.WaitForWindow());
    run.ClickGuardButton();
    ASSERT_TRUE(WaitForText(run, IDC_GUARD_BUTTON, kGuardOffCaption));
    ASSERT_TRUE(WaitForCountAtLeast(run, IDC_EQUAL_COUNT, 10));
    run.ClickGuardButton();
    ASSERT_TRUE(WaitForText(run, IDC_GUARD_BUTTON, kGuardOnCaption));
    run.CloseAndWait();
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_LE(g_equalCount + g_unequalCount, 1u);
    EXPECT_EQ(SharedLoad(g_counter), 10);
}

// The program with only one worker: nothing comes between its change and its read, so in both
// modes every report is 10.
inline void ExpectOneWorkerReportsOnlyTen(ProgramRun& run)
{
    ASSERT_TRUE(run.WaitForWindow());
    ASSERT_TRUE(WaitForCountAtLeast(run, IDC_EQUAL_COUNT, 10));
    run.ClickGuardButton();
    ASSERT_TRUE(WaitForText(run, IDC_GUARD_BUTTON, kGuardOffCaption));
    ASSERT_TRUE(WaitForCountAtLeast(run, IDC_EQUAL_COUNT, 20));
    EXPECT_EQ(run.Text(IDC_UNEQUAL_COUNT), "0");
    run.CloseAndWait();
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_EQ(g_unequalCount, 0u);
    EXPECT_EQ(SharedLoad(g_counter), 10);
}
