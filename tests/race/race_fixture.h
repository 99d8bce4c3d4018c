// Each race test starts from the program's load-time state with a working mutex in g_mutex,
// and a report sink on the test thread as the workers' target.
#pragma once

#include <gtest/gtest.h>

#include "race/shared_state.h"
#include "race/worker_thread.h"
#include "tests/support/allocation_fault.h"
#include "tests/support/race_state.h"
#include "tests/support/report_sink.h"

class RaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetRaceState();
        g_mutex = new MutexLock;
    }

    void TearDown() override
    {
        delete g_mutex;
        g_mutex = nullptr;
        ClearAllocationFaults();
        ResetRaceState();
    }

    static void SetCounter(LONG value) { SharedStore(g_counter, value); }
    static LONG Counter() { return SharedLoad(g_counter); }
    static void SetGuarded(LONG guarded) { SharedStore(g_guarded, guarded); }

    ReportSink sink;
};
