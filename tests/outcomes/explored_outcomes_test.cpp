// Every schedule of the smallest races, within a bound and without one, must come to exactly
// the outcomes of their tables: none that the table lacks (the first such schedule fails with
// its trace and the command that replays it), and each that it lists. The README quotes the
// tables with the counts of schedules and the fewest preemptions of each outcome; a stale copy
// fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "monitor/counter_monitor.h"
#include "monitor/main_window.h"
#include "explorer/explorer.h"
#include "scenarios/per_worker_windows.h"
#include "scenarios/race_run.h"
#include "scenarios/race_scenario.h"
#include "scenarios/smallest_races.h"
#include "tests/support/docs_check.h"
#include "tests/support/schedule_exploration.h"

namespace
{

// The table's outcomes that the exploration did not reach.
std::vector<std::string> Missing(RaceScenario scenario, const ExploreResult& result)
{
    std::vector<std::string> missing;
    for (const RaceOutcome& outcome : OutcomesOf(scenario))
    {
        if (!result.Found(Describe(outcome)))
            missing.push_back(Describe(outcome));
    }
    return missing;
}

struct Row
{
    const char* name;
    RaceScenario scenario;
    // Every schedule with at most this many preemptions is run.
    int preemptions;
    // No smaller bound reaches every outcome of the table: one preemption fewer misses some.
    bool smallest;
    // How the README's table of the scenario begins ("**A. "), and whether it has a column for
    // the skip.
    const char* readme;
    bool skipColumn;
    // The outcome (its number in the table) whose simplest schedule the README prints, the
    // words that follow that trace, and how the line begins that names its schedule; 0 for none.
    int traced = 0;
    const char* afterTrace = nullptr;
    const char* scheduleAt = nullptr;
};

// A report's cell in the README's tables: "9 (0): dropped for its tag".
std::string Cell(const ReportOutcome& report)
{
    const std::string described = Describe(report); // "9 (tag 0) dropped for its tag"
    return std::to_string(report.value) + " (" + std::to_string(report.tag) + "):" +
           described.substr(described.find(')') + 1);
}

// The README's row of the table for outcome `index` (A2 for A's second), up to its column of
// fewest preemptions.
std::string ReadmeRow(const Row& row, std::size_t index, const RaceOutcome& outcome)
{
    const char letter = NameOf(row.scenario)[0];
    std::string text = "| " + std::string(1, letter) + std::to_string(index + 1) + " | " + Cell(outcome.increment) + " | " +
                       Cell(outcome.decrement) + " | " + std::to_string(outcome.equalCount) + " / " +
                       std::to_string(outcome.unequalCount) + " |";
    if (row.skipColumn)
        text += outcome.skipArmed != 0 ? " armed |" : " off |";
    return text;
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class ExploredOutcomes : public ::testing::TestWithParam<Row>
{
};

TEST_P(ExploredOutcomes, AreExactlyTheTable)
{
    const Row& row = GetParam();
    const auto scenario = [&row] { ExploredRun(row.scenario); };
    const Exploration exploration = OutcomeExploration(row.scenario, row.preemptions, "every outcome of its table");
    const ExploreResult result = ExploreEverySchedule(exploration, scenario);
    if (result.replayedOne)
    {
        // The one schedule's outcome must be in the table, as every schedule's must.
        EXPECT_TRUE(result.Held()) << result.failure;
        return;
    }
    ASSERT_TRUE(result.Held()) << result.failure;
    EXPECT_TRUE(result.exhausted) << "the search did not run every schedule: " << result.Searched();
    for (const std::string& outcome : Missing(row.scenario, result))
        ADD_FAILURE() << "no schedule comes to: " << outcome << " (" << result.Searched() << ")";
    ExpectDocsSay("README.md", row.readme,
                  {"(" + Thousands(result.schedules) + " schedules within " + std::to_string(row.preemptions) +
                   " preemptions"});
    const auto outcomes = OutcomesOf(row.scenario);
    for (std::size_t i = 0; i < outcomes.size(); ++i)
    {
        const RaceOutcome& outcome = outcomes[i];
        const auto found = result.witnessed.find(Describe(outcome));
        if (found == result.witnessed.end())
            continue;
        std::printf("  fewest preemptions %d: %s\n    %s\n", found->second.preemptions, found->first.c_str(),
                    found->second.command.c_str());
        const std::string start = ReadmeRow(row, i, outcome);
        ExpectDocsSay("README.md", start, {start + " " + std::to_string(found->second.preemptions) + " |"});
        if (static_cast<int>(i) + 1 == row.traced)
        {
            ExpectDocsTraceIs("README.md", row.afterTrace, WholeTrace(exploration, found->second.replay));
            ExpectDocsSay("README.md", row.scheduleAt, {"'" + found->second.schedule + "'"});
        }
    }

    if (!row.smallest)
        return;
    const ExploreResult fewer = ExploreEverySchedule(
        OutcomeExploration(row.scenario, row.preemptions - 1, "one preemption fewer misses some"), scenario);
    ASSERT_TRUE(fewer.Held()) << fewer.failure;
    const std::vector<std::string> missing = Missing(row.scenario, fewer);
    EXPECT_FALSE(missing.empty()) << "every outcome is reached with one preemption fewer too: " << fewer.Searched();
    for (const std::string& outcome : missing)
        std::printf("  not within %d: %s\n", row.preemptions - 1, outcome.c_str());
}

// Without a bound, by the reduced search: every interleaving comes to one of the table's
// outcomes, and every outcome of the table comes of one.
TEST_P(ExploredOutcomes, AreExactlyTheTableWithoutABound)
{
    const Row& row = GetParam();
    if (std::getenv("MTE_EXPLORE_SCHEDULE") != nullptr)
        GTEST_SKIP() << "one schedule replayed alone: the bounded row replays it";
    const auto scenario = [&row] { ExploredRun(row.scenario); };
    const ExploreResult result = ExploreEverySchedule(
        OutcomeExploration(row.scenario, kNoPreemptionBound, "every outcome of its table, every interleaving"), scenario);
    ASSERT_TRUE(result.Held()) << result.failure;
    EXPECT_TRUE(result.exhausted) << "the search did not run every interleaving: " << result.Searched();
    for (const std::string& outcome : Missing(row.scenario, result))
        ADD_FAILURE() << "no interleaving comes to: " << outcome << " (" << result.Searched() << ")";
    ExpectDocsSay("README.md", row.readme,
                  {Thousands(result.schedules - result.repeated) + " interleavings without a bound"});
}

// The bounds are the play's too (smallest_races.h).
const Row kRows[] = {
    {"Unguarded", RaceScenario::Unguarded, PreemptionsForEveryOutcome(RaceScenario::Unguarded), true, "**A. ", false},
    {"Guarded", RaceScenario::Guarded, PreemptionsForEveryOutcome(RaceScenario::Guarded), false, "**B. ", false},
    {"ClickToGuarded", RaceScenario::ClickToGuarded, PreemptionsForEveryOutcome(RaceScenario::ClickToGuarded), true,
     "**C. ", true, 17,
     "The mutex that the decrement worker holds does not keep out", "schedule of every outcome; `MTE_EXPLORE_SCHEDULE="},
};

INSTANTIATE_TEST_SUITE_P(Table, ExploredOutcomes, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
