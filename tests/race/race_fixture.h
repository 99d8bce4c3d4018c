// Each race test starts from the program's load-time state with a working mutex in g_mutex,
// and a report sink on the test thread as the workers' target.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "race/shared_state.h"
#include "race/worker_thread.h"
#include "scenarios/support/allocation_fault.h"
#include "scenarios/support/race_state.h"
#include "scenarios/support/report_sink.h"
#include "tests/support/wait_until.h"

// What a wait on the workers shows when it gives up: the reports so far, and the shared state.
inline std::string RaceSeen(const ReportSink& sink)
{
    std::ostringstream text;
    text << sink.Seen() << "; g_counter " << SharedLoad(g_counter) << ", g_guarded " << SharedLoad(g_guarded);
    return text.str();
}

// Stops a worker with a bound: one whose thread does not end fails the test with what the
// workers did meanwhile, rather than hanging it.
inline void StopWithin(WorkerThread& worker, const std::string& name, const ReportSink& sink)
{
    JoinWithin(name + "'s thread to end after its Stop()", [&worker] { worker.Stop(); },
               [&sink] { return RaceSeen(sink); });
}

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
