// The smallest races, A, B and C, under the explorer: one replay is one run of the race engine
// and a stand-in of the window's report path (per_worker_windows.h), and what it came to is one
// row of the scenario's outcome table (race_scenario.h). Host builds only.
#pragma once

#include "scenarios/race_scenario.h"
#include "scenarios/support/exploration.h"

// One replay: the run, and its outcome, as a witness, which must be one of the table's.
void ExploredRun(RaceScenario scenario);

// The exploration of `scenario` within `preemptions`, with its table of outcomes and the
// window's tallies for the play.
Exploration OutcomeExploration(RaceScenario scenario, int preemptions, const char* what);

// The fewest preemptions within which every outcome of the scenario's table comes of some
// schedule (B's one outcome needs none; it takes C's bound, so that it shows no other outcome
// where the others show all of theirs).
int PreemptionsForEveryOutcome(RaceScenario scenario);
