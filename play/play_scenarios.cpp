/*
 * Builds the list of playable scenarios on first use, smallest races before table rows, and finds
 * one by name.
 */
#include "play/play_scenarios.h"

#include "scenarios/smallest_races.h"
#include "scenarios/table_rows.h"

namespace
{

PlayScenario SmallestRace(const char* name, RaceScenario race)
{
    // The lambda outlives this call, so it keeps its own copy of race.
    return {name, OutcomeExploration(race, PreemptionsForEveryOutcome(race), "every outcome of its table"),
            [race] { ExploredRun(race); }};
}

std::vector<PlayScenario> MakeScenarios()
{
    // A row title with no dot becomes the name whole, since find then gives npos.
    std::vector<PlayScenario> scenarios = {SmallestRace("A", RaceScenario::Unguarded),
                                           SmallestRace("B", RaceScenario::Guarded),
                                           SmallestRace("C", RaceScenario::ClickToGuarded)};
    // A row's title begins with its name: "E2. unguarded, ...".
    for (const Row& row : Rows())
        scenarios.push_back({row.exploration.title.substr(0, row.exploration.title.find('.')), row.exploration,
                             row.scenario});
    return scenarios;
}

} // namespace

const std::vector<PlayScenario>& PlayScenarios()
{
    // Never changed once built, so pointers from FindPlayScenario stay valid.
    static const std::vector<PlayScenario> scenarios = MakeScenarios();
    return scenarios;
}

// Case matters, the first of equal names wins, and an unknown name gives null.
const PlayScenario* FindPlayScenario(const std::string& name)
{
    for (const PlayScenario& scenario : PlayScenarios())
    {
        if (scenario.name == name)
            return &scenario;
    }
    return nullptr;
}
