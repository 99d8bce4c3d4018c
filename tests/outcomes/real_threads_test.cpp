// The smallest races on real threads, run over and over: every outcome seen must be one of the
// table's, and how often each was seen is printed. Under Wine this holds the tables (and so what
// the explorer proves about them) against a real Win32; on the host it runs the same code on
// the stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "scenarios/per_worker_windows.h"
#include "scenarios/race_run.h"
#include "scenarios/race_scenario.h"
#include "scenarios/worker_stopper.h"

namespace
{

// Enough runs to see the common outcomes many times over and the rare ones now and then, within
// seconds: whichever limit comes first.
constexpr unsigned kMostRuns = 3000;
constexpr DWORD kTimeCapMs = 10000;

struct Row
{
    const char* name;
    RaceScenario scenario;
    // The click falls after a random number of busy-loop turns up to this, after both workers
    // were started: like a user's click, at no particular point of their cycles.
    unsigned mostSpinBeforeClick;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class OutcomesOnRealThreads : public ::testing::TestWithParam<Row>
{
};

TEST_P(OutcomesOnRealThreads, AreAllInTheTable)
{
    const Row& row = GetParam();
    PerWorkerWindows windows;
    ASSERT_TRUE(windows.Made());

    const auto table = OutcomesOf(row.scenario);
    std::vector<unsigned> seen(table.size(), 0);
    std::map<std::string, unsigned> unlisted;
    unsigned runs = 0;
    unsigned notOfTheScenario = 0;
    std::mt19937 random(20240611);
    std::uniform_int_distribution<unsigned> spin(0, row.mostSpinBeforeClick);
    WorkerStopper incrementStopper(GetCurrentThreadId(), 0);
    WorkerStopper decrementStopper(GetCurrentThreadId(), 1);
    ASSERT_TRUE(incrementStopper.Started() && decrementStopper.Started());
    RaceRunOptions options;
    options.stoppers[0] = &incrementStopper;
    options.stoppers[1] = &decrementStopper;

    const DWORD start = GetTickCount();
    while (runs < kMostRuns && GetTickCount() - start < kTimeCapMs)
    {
        options.spinBeforeClick = spin(random);
        const RaceRun run = RunRace(windows, row.scenario, options);
        ASSERT_EQ(run.failure, "") << "run " << runs + 1;
        ++runs;
        if (!run.OfTheScenario())
        {
            ++notOfTheScenario;
            continue;
        }
        const auto listed = std::find(table.begin(), table.end(), run.outcome);
        if (listed != table.end())
            ++seen[static_cast<std::size_t>(listed - table.begin())];
        else
            ++unlisted[Describe(run.outcome)];
    }
    const DWORD elapsed = GetTickCount() - start;

    std::printf("[ outcomes ] %s: %u runs in %.1f s; %u not of the scenario (a worker began a second cycle before "
                "its stop)\n",
                NameOf(row.scenario), runs, elapsed / 1000.0, notOfTheScenario);
    for (std::size_t i = 0; i < table.size(); ++i)
        std::printf("  %2zu. %6u  %s\n", i + 1, seen[i], Describe(table[i]).c_str());
    for (const auto& [outcome, count] : unlisted)
    {
        std::printf("   not listed %6u  %s\n", count, outcome.c_str());
        ADD_FAILURE() << "seen " << count << " times, an outcome that the table does not list: " << outcome;
    }
    std::fflush(stdout);
    EXPECT_GT(runs - notOfTheScenario, 0u) << "no run kept each worker to one cycle";
}

const Row kRows[] = {
    {"Unguarded", RaceScenario::Unguarded, 0},
    {"Guarded", RaceScenario::Guarded, 0},
    // About 80 microseconds at most here: the workers' first cycles come within that of their start.
    {"ClickToGuarded", RaceScenario::ClickToGuarded, 100000},
};

INSTANTIATE_TEST_SUITE_P(Table, OutcomesOnRealThreads, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
