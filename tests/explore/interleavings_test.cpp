// Every schedule, within a bound, of the real race engine and window procedure: one table of
// scenarios and what must come of them. A row passes when every schedule holds its checks, when
// each thing it must find shows in some schedule (the shortest such trace is printed), or, for
// the faulty variant that must deadlock, when the deadlock is reported with its trace. A schedule
// replayed alone (MTE_EXPLORE_SCHEDULE) is held to the same: it must hold, show what its row
// looks for, or deadlock.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "monitor/counter_monitor.h"
#include "race/shared_state.h"
#include "race/worker_thread.h"
#include "tests/explore/program_scenario.h"
#include "tests/explore/variant_probes.h"
#include "tests/support/report_sink.h"
#include "tests/support/schedule_exploration.h"
#include "tests/support/wait_until.h"

namespace
{

// The UI part of a race scenario: a working mutex, a report sink on the UI thread, and two
// workers started in `mode`. `meanwhile` runs while they do; then the UI waits until both have
// run their cycles, stops them (increment worker first) and takes in the reports.
std::vector<CounterReport> RunWorkers(ThreadProcedure increment, ThreadProcedure decrement, LONG mode,
                                      const std::function<void()>& meanwhile = nullptr)
{
    SharedStore(g_guarded, mode);
    MutexLock mutex;
    g_mutex = &mutex;
    ReportSink sink;
    {
        WorkerThread incrementWorker(increment, sink.Window());
        WorkerThread decrementWorker(decrement, sink.Window());
        if (meanwhile)
            meanwhile();
        HostWaitUntilWorkersParked();
        incrementWorker.Stop();
        decrementWorker.Stop();
    }
    g_mutex = nullptr;
    PumpMessages();
    return sink.Reports();
}

void GuardedWorkers()
{
    const std::vector<CounterReport> reports = RunWorkers(IncrementProbe, DecrementProbe, 1);
    EXPECT_EQ(reports.size(), 4u) << "each worker posts one report a cycle";
    for (const CounterReport& report : reports)
        EXPECT_EQ(report.value, 10) << "a guarded report caught the other worker in the middle of its cycle";
    EXPECT_EQ(SharedLoad(g_counter), 10);
}

void UnguardedWorkers()
{
    for (const CounterReport& report : RunWorkers(IncrementProbe, DecrementProbe, 0))
    {
        if (report.value == 9)
            Witness("a report of 9");
        if (report.value == 11)
            Witness("a report of 11");
    }
    EXPECT_EQ(SharedLoad(g_counter), 10) << "an interlocked step was lost";
}

void LoadThenStoreAcrossASwitch()
{
    // A first report comes in, then the switch.
    RunWorkers(LoadThenStoreIncrementProbe, LoadThenStoreDecrementProbe, 0, [] {
        DispatchNextMessage();
        SharedStore(g_guarded, static_cast<LONG>(1));
    });
    if (SharedLoad(g_counter) != 10)
        Witness("the counter resting away from 10");
}

void ForgetfulWorkerAcrossTwoSwitches()
{
    RunWorkers(ForgetfulIncrementProbe, DecrementProbe, 1, [] {
        DispatchNextMessage();
        SharedStore(g_guarded, static_cast<LONG>(0));
        DispatchNextMessage();
        SharedStore(g_guarded, static_cast<LONG>(1));
    });
}

void ClicksWhileTheWorkersRun()
{
    ClickWhileWorkersRun(2);
}

void GuardedUnguardedGuarded()
{
    ClickWhileWorkersRun(2);
    if (SharedLoad(g_guarded) == 1 && g_unequalCount > 0)
        Witness("a report other than 10 tallied after the switch back to guarded mode");
}

void CloseWhileTheWorkersRun()
{
    CloseByAPeer();
}

Exploration RaceExploration(const char* title, int preemptions, int cycles,
                            std::vector<std::pair<ThreadProcedure, std::string>> probes = {})
{
    Exploration exploration;
    exploration.title = title;
    exploration.preemptions = preemptions;
    exploration.cycles = cycles;
    exploration.probes = std::move(probes);
    return exploration;
}

// What a row expects of its scenario.
enum class Expect
{
    EveryScheduleHolds, // and the witnesses, if any, are found among them
    Found,              // the fewest preemptions that show each witness
    Deadlock,           // the fewest preemptions that deadlock
};

struct Row
{
    const char* name;
    Exploration exploration;
    void (*scenario)();
    Expect expect;
    std::vector<std::string> witnesses;
};

Row MakeRow(const char* name, Exploration exploration, void (*scenario)(), Expect expect,
            std::vector<std::string> witnesses = {})
{
    exploration.deepen = expect != Expect::EveryScheduleHolds;
    if (expect == Expect::Found)
        exploration.until = witnesses;
    return Row{name, std::move(exploration), scenario, expect, std::move(witnesses)};
}

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        MakeRow("GuardedReportsAreAllTen",
                RaceExploration("1. guarded, both workers: every report is 10, the counter rests at 10", 2, 2),
                GuardedWorkers, Expect::EveryScheduleHolds),
        MakeRow("UnguardedReportsCatchTheOtherWorker",
                RaceExploration("2. unguarded: the counter rests at 10; reports of 9 and 11", 2, 1), UnguardedWorkers,
                Expect::EveryScheduleHolds, {"a report of 9", "a report of 11"}),
        MakeRow("ClicksAtEveryPointLeaveTheCounterAtRest",
                ProgramExploration("3. two clicks at every point: the counter rests at 10", 2, 1), ClicksWhileTheWorkersRun,
                Expect::EveryScheduleHolds),
        MakeRow("LoadThenStoreGuardedCycleLosesAStep",
                RaceExploration("4. a load-then-store guarded cycle across a switch: the counter away from 10", 2, 1,
                                {{LoadThenStoreIncrementProbe, "increment worker"},
                                 {LoadThenStoreDecrementProbe, "decrement worker"}}),
                LoadThenStoreAcrossASwitch, Expect::Found, {"the counter resting away from 10"}),
        MakeRow("SwitchBackToGuardedCanTallyOneStrayReport",
                ProgramExploration("5. guarded, unguarded, guarded: a report other than 10 tallied?", 2, 2),
                GuardedUnguardedGuarded, Expect::Found,
                {"a report other than 10 tallied after the switch back to guarded mode"}),
        MakeRow("CloseAtEveryPointStopsBothWorkersCleanly",
                ProgramExploration("6. a close at every point: both workers stop, nothing tallied after WM_DESTROY", 1, 1),
                CloseWhileTheWorkersRun, Expect::EveryScheduleHolds),
        MakeRow("MutexNeverReleasedOnOnePathDeadlocks",
                RaceExploration("7. a mutex not released when the mode switched under the cycle", 1, 2,
                                {{ForgetfulIncrementProbe, "increment worker"}}),
                ForgetfulWorkerAcrossTwoSwitches, Expect::Deadlock),
    };
    return rows;
}

// gtest names each row by its name, not by its bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class Interleavings : public ::testing::TestWithParam<Row>
{
};

// "a report of 9" or "a report of 11"
std::string AnyOf(const std::vector<std::string>& witnesses)
{
    std::string text;
    for (std::size_t i = 0; i < witnesses.size(); ++i)
        text += (i == 0 ? "" : i + 1 == witnesses.size() ? " or " : ", ") + witnesses[i];
    return text;
}

// A schedule replayed alone (MTE_EXPLORE_SCHEDULE) must show what the row's search showed.
void ExpectTheReplayAsTheRowSays(const Row& row, const ExploreResult& result)
{
    switch (row.expect)
    {
    case Expect::EveryScheduleHolds:
        EXPECT_TRUE(result.Held()) << result.failure;
        return;
    case Expect::Found:
    {
        EXPECT_TRUE(result.Held()) << result.failure;
        bool shown = false;
        for (const std::string& what : row.witnesses)
            shown = shown || result.Found(what);
        EXPECT_TRUE(shown) << "the schedule does not show " << AnyOf(row.witnesses);
        return;
    }
    case Expect::Deadlock:
        EXPECT_TRUE(result.deadlocked) << "the schedule does not deadlock\n" << result.failure;
        std::printf("%s", result.failure.c_str());
        return;
    }
}

TEST_P(Interleavings, AsTheTableSays)
{
    const Row& row = GetParam();
    const ExploreResult result = ExploreEverySchedule(row.exploration, row.scenario);
    if (result.replayedOne)
    {
        ExpectTheReplayAsTheRowSays(row, result);
        return;
    }

    switch (row.expect)
    {
    case Expect::Deadlock:
        ASSERT_TRUE(result.deadlocked) << "no schedule deadlocked: " << result.Searched() << '\n' << result.failure;
        std::printf("%s", result.failure.c_str());
        return;
    case Expect::EveryScheduleHolds:
    case Expect::Found:
        ASSERT_TRUE(result.Held()) << result.failure;
        if (row.expect == Expect::EveryScheduleHolds)
        {
            EXPECT_TRUE(result.exhausted) << "the search did not run every schedule: " << result.Searched();
        }
        break;
    }
    for (const std::string& what : row.witnesses)
    {
        const auto found = result.witnessed.find(what);
        if (found == result.witnessed.end())
        {
            ADD_FAILURE() << "no schedule shows " << what << ": " << result.Searched();
            continue;
        }
        std::printf("the simplest schedule that shows %s (%d %s):\n%sreplay it alone:\n  %s\n", what.c_str(),
                    found->second.preemptions, found->second.preemptions == 1 ? "preemption" : "preemptions",
                    found->second.trace.c_str(), found->second.command.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Interleavings, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
