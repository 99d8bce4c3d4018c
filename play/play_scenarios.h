// The scenarios a learner plays, by the names scripts/play and the page give them
// (scripts/lib/play_scenarios.txt lists them with what each is): A, B and C, the smallest races,
// each with its outcome table; E1 to E8, the rows of the explorer's table. Host builds only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scenarios/support/exploration.h"

struct PlayScenario
{
    std::string name;
    Exploration exploration;
    std::function<void()> scenario;
};

const std::vector<PlayScenario>& PlayScenarios();
// The scenario of that name ("A", "E2"), or null.
const PlayScenario* FindPlayScenario(const std::string& name);
