// One run of a scenario, the same code on real threads (the host stand-in, Windows) and under
// the host's schedule explorer: the test is the UI thread, starts both workers (increment
// worker first), clicks the button in the click scenario, then takes each report from its queue,
// notes which worker sent it and dispatches it to MainWndProc, and watches what that made of it.
#pragma once

#include <functional>
#include <string>

#include "scenarios/per_worker_windows.h"
#include "scenarios/race_outcome.h"
#include "scenarios/race_scenario.h"

class WorkerStopper;

struct RaceRunOptions
{
    // On real threads, the stoppers of the increment and the decrement worker: each stops its
    // worker the moment the worker's first report reaches the UI. Null under the explorer, which
    // parks each worker after its first cycle until its stop; the UI then stops both once their
    // reports are in.
    WorkerStopper* stoppers[2] = {nullptr, nullptr};
    // Busy-loop turns between the start of both workers and the click: where the click falls
    // among their steps on real threads. 0 under the explorer, which puts it at every point.
    unsigned spinBeforeClick = 0;
    // Under the explorer: waits until both workers are parked, before the UI takes any report.
    // What MainWndProc makes of a report depends only on the order of the queue and on the mode,
    // which the click (if any) has set by then and the workers never read back, so taking them
    // earlier would only multiply the schedules, not the outcomes.
    std::function<void()> beforeTakingReports;
    // Adds a line to the explorer's trace; null elsewhere.
    std::function<void(const std::string&)> note;
};

struct RaceRun
{
    RaceOutcome outcome{};
    // Reports each worker posted before it ended. More than one: it began another cycle before
    // its stop took effect, and the run is not one of the scenario.
    int incrementReports = 0;
    int decrementReports = 0;
    // Empty, or what a wait that gave up was waiting for and what it had seen. A worker that
    // does not end after its stop ends the test and the process (EndStuckTest) instead.
    std::string failure;

    bool OfTheScenario() const { return incrementReports == 1 && decrementReports == 1; }
};

RaceRun RunRace(const PerWorkerWindows& windows, RaceScenario scenario, const RaceRunOptions& options);
