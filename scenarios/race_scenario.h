// The smallest races: both workers, one cycle each, started in the same way as the monitor starts
// them (increment worker first), each reporting to a window of its own.
#pragma once

#include <span>

#include "scenarios/race_outcome.h"

enum class RaceScenario
{
    Unguarded,      // g_guarded 0 throughout
    Guarded,        // g_guarded 1 throughout
    ClickToGuarded, // g_guarded 0 at the start; one click on the button while both run
};

const char* NameOf(RaceScenario scenario);

// Every outcome that can come of the scenario, worked out from the code.
std::span<const RaceOutcome> OutcomesOf(RaceScenario scenario);
