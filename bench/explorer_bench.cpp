// The explorer's speed: replays a second of two rows of its table (2: the race engine alone, two
// workers unguarded; 3: the program's window with two clicks), with the threads of each replay as
// fibers on the exploring thread and, side by side, as system threads that pass a baton (how the
// explorer first ran them); and what passing the turn once costs, each way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "explorer/turns.h"
#include "scenarios/table_rows.h"
#include "scenarios/support/exploration.h"

namespace
{

using host::explore::TurnTaking;

const Row& RowNamed(const char* name)
{
    const auto& rows = Rows();
    return *std::find_if(rows.begin(), rows.end(), [name](const Row& row) { return std::strcmp(row.name, name) == 0; });
}

// The reduced search of the row, as its test runs it, a batch of replays at a time.
void Replays(benchmark::State& state, const char* rowName, TurnTaking turns)
{
    const Row& row = RowNamed(rowName);
    ExploreSettings settings = PlaySettings(row.exploration);
    settings.preemptionBound = kNoPreemptionBound;
    settings.turns = turns;
    // The same first replays of the search either way.
    settings.maxSchedules = 500;
    std::size_t replays = 0;
    for (auto _ : state)
        replays += HostExplore(settings, row.scenario, [](const ExploreReplay&) { return true; }).schedules;
    // Per second of the wall clock: with system threads the exploring thread mostly waits.
    state.counters["replays/s"] = benchmark::Counter(static_cast<double>(replays), benchmark::Counter::kIsRate);
}

void Row2WithFibers(benchmark::State& state)
{
    Replays(state, "UnguardedReportsCatchTheOtherWorker", TurnTaking::Fibers);
}
void Row2WithSystemThreads(benchmark::State& state)
{
    Replays(state, "UnguardedReportsCatchTheOtherWorker", TurnTaking::SystemThreads);
}
void Row3WithFibers(benchmark::State& state)
{
    Replays(state, "ClicksAtEveryPointLeaveTheCounterAtRest", TurnTaking::Fibers);
}
void Row3WithSystemThreads(benchmark::State& state)
{
    Replays(state, "ClicksAtEveryPointLeaveTheCounterAtRest", TurnTaking::SystemThreads);
}

// E2 with three cycles a worker, a row too large for the tests: its whole reduced search an
// iteration, where a change of the search's speed shows at the scale that matters (two cycles
// take a few hundredths of a second). A search that runs another number of interleavings is not
// this one, and is refused rather than timed.
void Row2WithThreeCycles(benchmark::State& state)
{
    constexpr std::size_t kInterleavings = 92272;
    Exploration exploration = RowNamed("UnguardedReportsCatchTheOtherWorker").exploration;
    exploration.cycles = 3;
    ExploreSettings settings = PlaySettings(exploration);
    settings.preemptionBound = kNoPreemptionBound;
    settings.maxSchedules = 10 * kInterleavings;
    std::size_t replays = 0;
    for (auto _ : state)
    {
        const ExploreSummary summary = HostExplore(settings, RowNamed("UnguardedReportsCatchTheOtherWorker").scenario,
                                                   [](const ExploreReplay&) { return true; });
        if (!summary.exhausted || summary.schedules - summary.repeated != kInterleavings)
        {
            state.SkipWithError(("the search ran " + std::to_string(summary.schedules - summary.repeated) +
                                 " interleavings, not " + std::to_string(kInterleavings))
                                    .c_str());
            break;
        }
        replays += summary.schedules;
    }
    state.counters["replays/s"] = benchmark::Counter(static_cast<double>(replays), benchmark::Counter::kIsRate);
}

// A second thread that gives the turn straight back, until it is told to end.
struct Echo
{
    std::unique_ptr<host::explore::Turn> exploring;
    std::unique_ptr<host::explore::Turn> other;
    bool stop = false;

    static void Loop(void* argument)
    {
        auto& echo = *static_cast<Echo*>(argument);
        while (!echo.stop)
            echo.other->Pass(*echo.exploring, false);
        echo.other->Pass(*echo.exploring, true);
    }
};

// One iteration: the turn there and back, two passes.
void PassTheTurn(benchmark::State& state, TurnTaking turns)
{
    Echo echo;
    echo.exploring = host::explore::ExploringTurn(turns);
    echo.other = host::explore::StartTurn(turns, Echo::Loop, &echo);
    for (auto _ : state)
        echo.exploring->Pass(*echo.other, false);
    echo.stop = true;
    echo.exploring->Pass(*echo.other, false);
    state.SetItemsProcessed(state.iterations() * 2);
}

void PassWithFibers(benchmark::State& state)
{
    PassTheTurn(state, TurnTaking::Fibers);
}
void PassWithSystemThreads(benchmark::State& state)
{
    PassTheTurn(state, TurnTaking::SystemThreads);
}

} // namespace

BENCHMARK(Row2WithFibers)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(Row2WithSystemThreads)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(Row3WithFibers)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(Row3WithSystemThreads)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(Row2WithThreeCycles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(PassWithFibers)->UseRealTime();
BENCHMARK(PassWithSystemThreads)->UseRealTime();

BENCHMARK_MAIN();
