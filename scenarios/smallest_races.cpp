/*
 * Connects the race engine to the schedule explorer. ExploredRun plays one race and checks its
 * outcome against the scenario's table, while OutcomeExploration describes the whole search, with
 * the same table turned into text. Both use Describe, so a run's line and its table row read
 * alike.
 */
#include "scenarios/smallest_races.h"

#include <algorithm>
#include <string>

#include "monitor/counter_monitor.h"
#include "monitor/main_window.h"
#include "explorer/explorer.h"
#include "scenarios/per_worker_windows.h"
#include "scenarios/race_run.h"
#include "scenarios/support/check.h"

namespace
{

bool Listed(RaceScenario scenario, const RaceOutcome& outcome)
{
    const auto table = OutcomesOf(scenario);
    return std::find(table.begin(), table.end(), outcome) != table.end();
}

} // namespace

void ExploredRun(RaceScenario scenario)
{
    PerWorkerWindows windows;
    if (!Check(windows.Made(), "the workers' windows were not made"))
        return;
    RaceRunOptions options;
    options.beforeTakingReports = HostWaitUntilWorkersParked;
    options.note = [](const std::string& text) { HostExploreNote(0, text); };
    const RaceRun run = RunRace(windows, scenario, options);
    // The first failed check ends the replay here, because the outcome of such a run may be
    // incomplete or mix several cycles.
    if (!Check(run.failure.empty(), run.failure) ||
        !Check(run.OfTheScenario(), "a worker ran more than one cycle under the explorer"))
        return;
    // The result is not used: an unlisted outcome is still recorded below.
    Check(Listed(scenario, run.outcome), "an outcome that the table does not list: " + Describe(run.outcome));
    Witness(Describe(run.outcome));
    Outcome(Describe(run.outcome));
}

Exploration OutcomeExploration(RaceScenario scenario, int preemptions, const char* what)
{
    Exploration exploration;
    exploration.title = std::string(NameOf(scenario)) + ": " + what;
    exploration.preemptions = preemptions;
    exploration.cycles = 1;
    for (const RaceOutcome& outcome : OutcomesOf(scenario))
        exploration.table.push_back(Describe(outcome));
    // Captures nothing and reads the globals at each call, so it gives the tallies of that moment.
    exploration.tallies = [] { return WindowTallies{g_equalCount, g_unequalCount, g_skipNextReport != 0}; };
    exploration.talliesNote =
        "(here the UI takes the reports only once both workers have run their cycle, so that every outcome is "
        "read at one point; the real window tallies each report as it arrives)";
    return exploration;
}

int PreemptionsForEveryOutcome(RaceScenario scenario)
{
    switch (scenario)
    {
    case RaceScenario::Unguarded:
        // For 9 and 11: increment makes 11, decrement cuts in, makes 10 and reports 11, then
        // increment cuts back in before the take-back, reads 10 and reports 9.
        return 2;
    case RaceScenario::Guarded:
    case RaceScenario::ClickToGuarded:
        return 3;
    }
    return 3;
}
