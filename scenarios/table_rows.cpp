/*
 * Builds the explorer's table: scenarios that play the UI thread against two workers, and the rows
 * that say how to search each one and what must come of it. The race scenarios go through
 * RunWorkers, which owns the mutex and the report sink for one run; the click and close scenarios
 * hand over to shared helpers. A scenario speaks through checks and witnesses. A witness is a
 * plain text that the row, and its picture if it has one, repeat word for word, so the copies must
 * change together.
 */
#include "scenarios/table_rows.h"

#include "monitor/counter_monitor.h"
#include "race/shared_state.h"
#include "race/worker_thread.h"
#include "scenarios/program_scenario.h"
#include "scenarios/variant_probes.h"
#include "scenarios/support/check.h"
#include "scenarios/support/message_pump.h"

std::vector<CounterReport> RunWorkers(ThreadProcedure increment, ThreadProcedure decrement, LONG mode,
                                      const std::function<void()>& meanwhile,
                                      const std::function<void()>& beforeWorkers)
{
    // Mode, mutex and sink are in place before a worker exists, as the workers read the first two
    // from globals in their cycles.
    SharedStore(g_guarded, mode);
    MutexLock mutex;
    g_mutex = &mutex;
    ReportSink sink;
    if (beforeWorkers)
        beforeWorkers();
    {
        WorkerThread incrementWorker(increment, sink.Window());
        WorkerThread decrementWorker(decrement, sink.Window());
        if (meanwhile)
            meanwhile();
        // Stopping before the cycles are done would make the number of reports depend on the
        // schedule; GuardedWorkers counts on exactly 4, two workers by two cycles.
        HostWaitUntilWorkersParked();
        incrementWorker.Stop();
        decrementWorker.Stop();
    }
    // The mutex is a local, so the global must let go of it before the return; both worker objects
    // are gone by now.
    g_mutex = nullptr;
    // Reports are posted, so some may still be queued after the workers stop; they have to be
    // taken in before the sink is read.
    PumpMessages();
    return sink.Reports();
}

Exploration RaceExploration(const char* title, int cycles, std::vector<std::pair<ThreadProcedure, std::string>> probes)
{
    Exploration exploration;
    exploration.title = title;
    exploration.cycles = cycles;
    exploration.probes = std::move(probes);
    return exploration;
}

namespace
{

// What a race scenario came to: the reports in the order they arrived, and the counter.
void ReportsCameTo(const std::vector<CounterReport>& reports)
{
    // Two reports might read "reports 10 (tag 1) 9 (tag 0), counter 10"; with none the text is
    // "reports, counter 10".
    std::string text = "reports";
    for (const CounterReport& report : reports)
        text += ' ' + std::to_string(report.value) + " (tag " + std::to_string(report.tag) + ")";
    Outcome(text + ", counter " + std::to_string(SharedLoad(g_counter)));
}

void GuardedWorkers()
{
    const std::vector<CounterReport> reports = RunWorkers(IncrementProbe, DecrementProbe, 1);
    ReportsCameTo(reports);
    CheckEqual(static_cast<long long>(reports.size()), 4, "each worker posts one report a cycle");
    for (const CounterReport& report : reports)
        CheckEqual(report.value, 10, "a guarded report caught the other worker in the middle of its cycle");
    CheckEqual(SharedLoad(g_counter), 10, "the counter does not rest at 10");
}

void UnguardedWorkers()
{
    const std::vector<CounterReport> reports = RunWorkers(IncrementProbe, DecrementProbe, 0);
    ReportsCameTo(reports);
    // A single run need not show either value, so these are witnesses and not checks; the row asks
    // that both turn up somewhere in the search.
    for (const CounterReport& report : reports)
    {
        if (report.value == 9)
            Witness("a report of 9");
        if (report.value == 11)
            Witness("a report of 11");
    }
    // Each cycle adds its step and takes it back, so interlocked steps sum to zero in whatever
    // order they fall.
    CheckEqual(SharedLoad(g_counter), 10, "an interlocked step was lost");
}

void LoadThenStoreAcrossASwitch()
{
    // A first report comes in, then the switch.
    ReportsCameTo(RunWorkers(LoadThenStoreIncrementProbe, LoadThenStoreDecrementProbe, 0, [] {
        DispatchNextMessage();
        SharedStore(g_guarded, static_cast<LONG>(1));
    }));
    if (SharedLoad(g_counter) != 10)
        Witness("the counter resting away from 10");
}

// The deadlock needs both switches. The first lets a guarded increment cycle read mode 0 and leave
// with the mutex held; the second sends the decrement worker back to the guarded path, where it
// asks for that mutex. Nothing is checked here, as the row expects the deadlock itself.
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
    // The mode is read at the end, so a run that finishes unguarded is no witness, whatever it
    // tallied.
    if (SharedLoad(g_guarded) == 1 && g_unequalCount > 0)
        Witness("a report other than 10 tallied after the switch back to guarded mode");
}

void CloseWhileTheWorkersRun()
{
    CloseByAPeer();
}

void ClickThenCloseWhileTheWorkersRun()
{
    CloseByAPeer(true);
}





Row MakeRow(const char* name, Exploration exploration, void (*scenario)(), Expect expect, int plainBound,
            std::vector<std::string> witnesses = {}, int compareCycles = 0, Picture picture = {})
{
    // Found and Deadlock rows want the fewest preemptions, so they deepen; a row that must hold
    // under every schedule does not.
    exploration.deepen = expect != Expect::EveryScheduleHolds;
    // The list is copied here, before the return moves the witnesses into the row; after the move
    // there would be nothing dependable to copy.
    if (expect == Expect::Found)
        exploration.until = witnesses;
    return Row{name, std::move(exploration), scenario, expect, plainBound, std::move(witnesses), compareCycles,
               picture};
}

} // namespace

const std::vector<Row>& Rows()
{
    // Built on the first call and kept for the life of the program, so references to the rows stay
    // valid. Arguments go by position: a row with a picture but no compare cycles of its own
    // passes 0 for them, as E2 does.
    static const std::vector<Row> rows = {
        MakeRow("GuardedReportsAreAllTen",
                RaceExploration("E1. guarded, both workers: every report is 10, the counter rests at 10", 2),
                GuardedWorkers, Expect::EveryScheduleHolds, 2),
        MakeRow("UnguardedReportsCatchTheOtherWorker",
                RaceExploration("E2. unguarded: the counter rests at 10; reports of 9 and 11", 2), UnguardedWorkers,
                Expect::EveryScheduleHolds, 2, {"a report of 9", "a report of 11"}, 0,
                {"trace-unguarded-report-of-9", "a report of 9",
                 "An interlocked step alone does not keep the other worker out: a report of 9",
                 "Unguarded, two cycles a worker (E2 of the explorer's table): a schedule with the fewest "
                 "preemptions in which the increment worker reports 9.",
                 "    MTE_EXPLORE_SCHEDULE='"}),
        MakeRow("ClicksAtEveryPointLeaveTheCounterAtRest",
                ProgramExploration("E3. two clicks at every point: the counter rests at 10", kNoPreemptionBound, 2),
                ClicksWhileTheWorkersRun, Expect::EveryScheduleHolds, 2, {}, 1),
        MakeRow("LoadThenStoreGuardedCycleLosesAStep",
                RaceExploration("E4. a load-then-store guarded cycle across a switch: the counter away from 10", 2,
                                {{LoadThenStoreIncrementProbe, "increment worker"},
                                 {LoadThenStoreDecrementProbe, "decrement worker"}}),
                LoadThenStoreAcrossASwitch, Expect::Found, 2, {"the counter resting away from 10"}, 1,
                {"trace-load-then-store-loses-a-step", "the counter resting away from 10",
                 "A guarded cycle made of a load and a store writes the other worker's step away",
                 "A test variant (E4 of the explorer's table): just after a switch to guarded mode, the other "
                 "worker's unguarded cycle is still in flight; the guarded store writes its step away, and the "
                 "counter rests at 11 for good."}),
        MakeRow("SwitchBackToGuardedCanTallyOneStrayReport",
                ProgramExploration("E5. guarded, unguarded, guarded: a report other than 10 tallied?", kNoPreemptionBound, 2),
                GuardedUnguardedGuarded, Expect::Found, 2,
                {"a report other than 10 tallied after the switch back to guarded mode"}, 1,
                {"trace-stray-report-after-switch-back", "a report other than 10 tallied after the switch back to guarded mode",
                 "One stray unequal count after a switch back to guarded mode",
                 "Two clicks (E5 of the explorer's table): the increment worker's last unguarded cycle is still "
                 "in flight while the decrement worker runs guarded cycles, which report 11."}),
        MakeRow("CloseAtEveryPointStopsBothWorkersCleanly",
                ProgramExploration("E6. a close at every point: both workers stop, nothing tallied after WM_DESTROY",
                                   kNoPreemptionBound, 2),
                CloseWhileTheWorkersRun, Expect::EveryScheduleHolds, 1, {}, 1),
        // One cycle a worker: with two, the peer's click and the close give 3,180,755 interleavings,
        // about three and a half minutes of a Release build and far more under the sanitizers.
        MakeRow("ClickThenCloseAtEveryPointStopsBothWorkersCleanly",
                ProgramExploration("E7. a peer's click, then a close at every point: the same, in unguarded mode",
                                   kNoPreemptionBound, 1),
                ClickThenCloseWhileTheWorkersRun, Expect::EveryScheduleHolds, 1),
        MakeRow("MutexNeverReleasedOnOnePathDeadlocks",
                RaceExploration("E8. a mutex not released when the mode switched under the cycle", 2,
                                {{ForgetfulIncrementProbe, "increment worker"}}),
                ForgetfulWorkerAcrossTwoSwitches, Expect::Deadlock, 1),
    };
    return rows;
}

