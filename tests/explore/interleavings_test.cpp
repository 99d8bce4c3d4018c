// Every interleaving of the real race engine and window procedure: one table of scenarios and what
// must come of them. Each row runs the reduced search without a bound (every interleaving once).
// A row passes when every interleaving holds its checks, when each thing it must find shows in
// some interleaving, or, for the faulty variant that must deadlock, when the deadlock is reported
// with its trace; what it finds is then searched again by the plain search, with 0 preemptions,
// then 1, and so on, so that the trace it prints needs the fewest preemptions there are. A second
// test holds the reduced search to the plain search within a bound. A schedule replayed alone
// (MTE_EXPLORE_SCHEDULE) is held to the same as its row: it must hold, show what its row looks
// for, or deadlock. The counts each row prints are quoted in README.md and docs/, and checked
// against them here, as the pictures drawn from the rows are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "monitor/counter_monitor.h"
#include "race/shared_state.h"
#include "race/worker_thread.h"
#include "scenarios/table_rows.h"
#include "tests/support/docs_check.h"
#include "scenarios/support/report_sink.h"
#include "tests/support/schedule_exploration.h"
#include "play/schedule_play.h"
#include "tests/support/structure_picture.h"
#include "tests/support/wait_until.h"

namespace
{

class Interleavings : public ::testing::TestWithParam<Row>
{
};

// "a report of 9" or "a report of 11"
std::string AnyOf(const std::vector<std::string>& witnesses)
{
    std::string text;
    for (std::size_t i = 0; i < witnesses.size(); ++i)
        text += (i == 0 ? "" : i + 1 == witnesses.size() ? " or " : ", ") + witnesses[i];
    return text;
}

// A schedule replayed alone (MTE_EXPLORE_SCHEDULE) must show what the row's search showed.
void ExpectTheReplayAsTheRowSays(const Row& row, const ExploreResult& result)
{
    switch (row.expect)
    {
    case Expect::EveryScheduleHolds:
        EXPECT_TRUE(result.Held()) << result.failure;
        return;
    case Expect::Found:
    {
        EXPECT_TRUE(result.Held()) << result.failure;
        bool shown = false;
        for (const std::string& what : row.witnesses)
            shown = shown || result.Found(what);
        EXPECT_TRUE(shown) << "the schedule does not show " << AnyOf(row.witnesses);
        return;
    }
    case Expect::Deadlock:
        EXPECT_TRUE(result.deadlocked) << "the schedule does not deadlock\n" << result.failure;
        std::printf("%s", result.failure.c_str());
        return;
    }
}

// The README's pictures are drawn from the explorer's own traces, so they cannot go stale:
// with MTE_DRAW_TRACES=1 (scripts/draw-traces) the row draws its picture into docs/; otherwise a
// picture that is no longer what the explorer draws fails the row, and so does a trace in the
// README above it that is not the same schedule's.
void CheckPicture(const Row& row, const std::map<std::string, Witnessed>& witnessed)
{
    if (row.picture.file == nullptr)
        return;
    const auto found = witnessed.find(row.picture.witness);
    if (found == witnessed.end())
        return;
    const std::string file = std::string("docs/") + row.picture.file + ".svg";
    ExpectPictureCurrent(file,
                         DrawSvg(DrawnTrace(row.exploration, found->second.replay, row.picture.title, row.picture.subtitle)));
    // The README prints the same schedule above its picture, cut to the steps that matter, and
    // may replay it as a worked example.
    ExpectDocsTraceIs("README.md", "](" + file + ")", WholeTrace(row.exploration, found->second.replay));
    if (row.picture.replayedAt != nullptr)
        ExpectDocsSay("README.md", row.picture.replayedAt, {"'" + found->second.schedule + "'"});
}

// The row's name, as the docs' tables give it: the title begins with it ("E2. unguarded...").
std::string RowNumber(const Row& row)
{
    return row.exploration.title.substr(0, row.exploration.title.find('.'));
}

std::string Preemptions(int count)
{
    return std::to_string(count) + (count == 1 ? " preemption" : " preemptions");
}

std::string AndRepeated(std::size_t repeated)
{
    return repeated == 0 ? "" : " (and " + Thousands(repeated) + " repeated)";
}

std::string WithFewest(const ExploreResult& result)
{
    if (result.simplestSearch == 0)
        return "with no preemption";
    return "with " + Preemptions(result.preemptions) + ", none with fewer (" + Thousands(result.simplestSearch) +
           " schedules of the plain search)";
}

// The README's table quotes what each row ran and found: a stale count fails the row.
void CheckTheReadme(const Row& row, const ExploreResult& result, const std::map<std::string, Witnessed>& simplest)
{
    const std::string start = "| " + RowNumber(row) + ". ";
    const std::size_t interleavings = result.schedules - result.simplestSearch - result.repeated;
    switch (row.expect)
    {
    case Expect::EveryScheduleHolds:
    {
        std::vector<std::string> phrases = {"| " + Thousands(interleavings) + AndRepeated(result.repeated) + ", every one |"};
        for (const std::string& what : row.witnesses)
        {
            const auto found = simplest.find(what);
            if (found != simplest.end())
                phrases.push_back(what + " with " + Preemptions(found->second.preemptions));
        }
        ExpectDocsSay("README.md", start, phrases);
        return;
    }
    case Expect::Found:
        ExpectDocsSay("README.md", start,
                      {"| found after " + Thousands(interleavings) + AndRepeated(result.repeated) + " |",
                       "found " + WithFewest(result)});
        return;
    case Expect::Deadlock:
        ExpectDocsSay("README.md", start,
                      {"| a deadlock after " + Thousands(interleavings) + AndRepeated(result.repeated) + " |",
                       "a deadlock " + WithFewest(result)});
        return;
    }
}

TEST_P(Interleavings, AsTheTableSays)
{
    const Row& row = GetParam();
    const ExploreResult result = ExploreEverySchedule(row.exploration, row.scenario);
    if (result.replayedOne)
    {
        ExpectTheReplayAsTheRowSays(row, result);
        return;
    }

    switch (row.expect)
    {
    case Expect::Deadlock:
        ASSERT_TRUE(result.deadlocked) << "no schedule deadlocked: " << result.Searched() << '\n' << result.failure;
        std::printf("%s", result.failure.c_str());
        CheckTheReadme(row, result, result.witnessed);
        return;
    case Expect::EveryScheduleHolds:
    case Expect::Found:
        ASSERT_TRUE(result.Held()) << result.failure;
        if (row.expect == Expect::EveryScheduleHolds)
        {
            EXPECT_TRUE(result.exhausted) << "the search did not run every schedule: " << result.Searched();
        }
        break;
    }
    // A row that must hold ran every interleaving once, each in whatever order the reduction took
    // it, not always the one with the fewest preemptions: what it found is looked for again, as a
    // row that looks for something looks for it, so that the trace shown is one of the simplest.
    std::map<std::string, Witnessed> simplest = result.witnessed;
    if (row.expect == Expect::EveryScheduleHolds && !row.witnesses.empty())
    {
        Exploration again = row.exploration;
        again.deepen = true;
        again.until = row.witnesses;
        again.quiet = true;
        const ExploreResult fewest = ExploreEverySchedule(again, row.scenario);
        EXPECT_TRUE(fewest.Held()) << fewest.failure;
        // Of the schedules with that many preemptions, the simplest: the whole bound, once.
        again.deepen = false;
        again.until.clear();
        again.preemptions = fewest.preemptions;
        const ExploreResult shortest = ExploreEverySchedule(again, row.scenario);
        EXPECT_TRUE(shortest.Held()) << shortest.failure;
        // Within the fewest preemptions that show them all, every schedule was run: its picks
        // are the simplest there are.
        for (const auto& [what, witnessed] : shortest.witnessed)
            simplest[what] = witnessed;
    }
    for (const std::string& what : row.witnesses)
    {
        const auto found = simplest.find(what);
        if (found == simplest.end())
        {
            ADD_FAILURE() << "no schedule shows " << what << ": " << result.Searched();
            continue;
        }
        std::printf("the simplest schedule that shows %s (%d %s):\n%sreplay it alone:\n  %s\n", what.c_str(),
                    found->second.preemptions, found->second.preemptions == 1 ? "preemption" : "preemptions",
                    found->second.trace.c_str(), found->second.command.c_str());
    }
    CheckPicture(row, simplest);
    CheckTheReadme(row, result, simplest);
}

// The picture of the program's structure that the README opens "How it works" with.
TEST(Pictures, TheProgramsStructureIsCurrent)
{
    ExpectPictureCurrent("docs/structure.svg", DrawStructureSvg());
}

INSTANTIATE_TEST_SUITE_P(Table, Interleavings, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The reduction loses nothing: for every row, the reduced search without a bound comes to every
// outcome (the reports, the tallies, the counter, a deadlock) that the plain search comes to
// within a bound it can finish, and it says what it came to besides: outcomes that need more
// preemptions than that bound. Each row prints both searches' schedules, times and rates.
TEST_P(Interleavings, ReducedSearchReachesWhatThePlainSearchReaches)
{
    const Row& row = GetParam();
    if (std::getenv("MTE_EXPLORE_SCHEDULE") != nullptr)
        GTEST_SKIP() << "one schedule replayed alone: nothing to compare";
    Exploration reduced = row.exploration;
    reduced.deepen = false;
    reduced.until.clear();
    reduced.collect = true;
    reduced.classes = true;
    reduced.quiet = true;
    reduced.preemptions = kNoPreemptionBound;
    if (row.compareCycles != 0)
        reduced.cycles = row.compareCycles;
    Exploration plain = reduced;
    plain.preemptions = row.plainBound;
    const ExploreResult byReduction = ExploreEverySchedule(reduced, row.scenario);
    const ExploreResult byPlain = ExploreEverySchedule(plain, row.scenario);
    std::vector<std::string> beyond;
    for (const std::string& outcome : byReduction.outcomes)
    {
        if (byPlain.outcomes.count(outcome) == 0)
            beyond.push_back(outcome);
    }
    std::printf("[ compare  ] %s%s: reduced, no bound: %zu interleavings (and %zu repeated), %.2f s, %.0f/s; "
                "plain, within %d: %zu schedules, %.2f s, %.0f/s; outcomes %zu, of which %zu beyond the bound\n",
                row.exploration.title.c_str(),
                row.compareCycles != 0 ? (" (" + std::to_string(row.compareCycles) + " cycle a worker)").c_str() : "",
                byReduction.schedules - byReduction.repeated, byReduction.repeated, byReduction.seconds,
                byReduction.schedules / std::max(byReduction.seconds, 1e-9), row.plainBound, byPlain.schedules,
                byPlain.seconds, byPlain.schedules / std::max(byPlain.seconds, 1e-9), byReduction.outcomes.size(),
                beyond.size());
    for (const std::string& outcome : beyond)
        std::printf("    beyond %d preemptions: %s\n", row.plainBound, outcome.c_str());
    std::fflush(stdout);
    // docs/every-interleaving.md quotes both searches' counts.
    ExpectDocsSay("docs/every-interleaving.md", "| " + RowNumber(row) + " ",
                  {"| " + Thousands(byReduction.schedules - byReduction.repeated) + AndRepeated(byReduction.repeated) +
                       " interleavings |",
                   "| " + Thousands(byPlain.schedules) + " within " + std::to_string(row.plainBound) + " |",
                   row.expect == Expect::Deadlock
                       ? "| a deadlock | " + Thousands(beyond.size()) + " |"
                       : "| " + Thousands(byReduction.outcomes.size()) + " | " + Thousands(beyond.size()) + " |"});
    if (row.expect == Expect::Deadlock)
    {
        EXPECT_TRUE(byReduction.deadlocked) << "the reduced search found no deadlock: " << byReduction.Searched();
        EXPECT_TRUE(byPlain.deadlocked) << "the plain search found no deadlock: " << byPlain.Searched();
        return;
    }
    ASSERT_TRUE(byReduction.Held()) << byReduction.failure;
    ASSERT_TRUE(byPlain.Held()) << byPlain.failure;
    EXPECT_TRUE(byReduction.exhausted) << byReduction.Searched();
    EXPECT_TRUE(byPlain.exhausted) << byPlain.Searched();
    std::string missing;
    for (const std::string& outcome : byPlain.outcomes)
    {
        if (byReduction.outcomes.count(outcome) == 0)
            missing += "  " + outcome + '\n';
    }
    EXPECT_TRUE(missing.empty()) << "the reduced search never came to what the plain search within "
                                 << row.plainBound << " preemptions did:\n"
                                 << missing;
    // Class for class: each class that the plain search ran, the reduced one ran; and no
    // interleaving twice. A class may be run more than once where only a wait that saw nothing
    // tells the runs apart (a join that found the thread still running, and one that found it
    // ended): tried first, such a wait only waits, and the search does not always know it.
    for (const auto& [form, run] : byPlain.classes)
    {
        EXPECT_EQ(byReduction.classes.count(form), 1u)
            << "the reduced search never ran the class of the plain search's schedule '" << run.schedule << "'";
    }
    for (const auto& [form, run] : byReduction.interleavings)
    {
        EXPECT_EQ(run.replays, 1u) << "the reduced search ran the interleaving of its schedule '" << run.schedule
                                   << "' " << run.replays << " times";
    }
}

unsigned WINAPI TakeTheMutexAndEnd(void*)
{
    return SharedLoad(g_mutex)->Lock();
}

// A thread ends holding the mutex before the workers start, guarded: the first worker to wait
// gets WAIT_ABANDONED, skips its cycle and lets the mutex go, so the other's cycle is the only
// report, and nobody waits for ever (that would end as a deadlock).
void WorkersAfterAThreadEndedHoldingTheMutex()
{
    const std::vector<CounterReport> reports = RunWorkers(IncrementProbe, DecrementProbe, 1, nullptr, [] {
        unsigned threadId = 0;
        const HANDLE hThread =
            reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, TakeTheMutexAndEnd, nullptr, 0, &threadId));
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
    });
    ASSERT_EQ(reports.size(), 1u) << "the worker that got the abandoned mutex ran its cycle, or the other did not";
    EXPECT_EQ(reports[0].value, 10);
    EXPECT_EQ(SharedLoad(g_counter), 10);
}

TEST(AbandonedMutex, EveryInterleavingEndsWithOneCycleSkippedAndNoneHeldUp)
{
    Exploration exploration = RaceExploration("a mutex abandoned before the workers start: one cycle skipped", 1);
    exploration.threads = {{TakeTheMutexAndEnd, "ending owner"}};
    const ExploreResult result = ExploreEverySchedule(exploration, WorkersAfterAThreadEndedHoldingTheMutex);
    if (result.replayedOne)
    {
        EXPECT_TRUE(result.Held()) << result.failure;
        return;
    }
    EXPECT_FALSE(result.deadlocked) << result.failure;
    ASSERT_TRUE(result.Held()) << result.failure;
    EXPECT_TRUE(result.exhausted) << result.Searched();
}

// The order of a worker's reads within a cycle is the program's: after its change of the
// counter, the mode tag (g_guarded), then the counter, then the post. The other order would tag a
// report read before a switch with the mode after it. Read from the trace of each cycle of E1 and
// E2, guarded and unguarded.
TEST(WorkerCycle, ReadsTheTagThenTheCounterThenPosts)
{
    for (const char* name : {"GuardedReportsAreAllTen", "UnguardedReportsCatchTheOtherWorker"})
    {
        const auto& rows = Rows();
        const Row& row = *std::find_if(rows.begin(), rows.end(), [name](const Row& r) { return std::string(r.name) == name; });
        const ExploreReplay replay = HostExploreReplay(PlaySettings(row.exploration), row.scenario, "");
        ASSERT_EQ(replay.outcome, ReplayOutcome::Completed) << name;
        int cycles = 0;
        for (int worker = 1; worker <= 2; ++worker)
        {
            // Each worker's own events on the shared state and its posts, in order.
            std::string order;
            for (const ExploreEvent& event : replay.events)
            {
                if (event.thread != worker)
                    continue;
                if (event.op == ExploreOp::InterlockedIncrement || event.op == ExploreOp::InterlockedDecrement)
                    order += event.address == &g_counter ? 'c' : '?';
                else if (event.op == ExploreOp::Load && event.address == &g_guarded)
                    order += 't';
                else if (event.op == ExploreOp::Load && event.address == &g_counter)
                    order += 'r';
                else if (event.op == ExploreOp::Post)
                    order += 'p';
            }
            // A cycle: the mode read (t), the change (c), the tag (t), the counter (r), the post (p),
            // the restore (c).
            const std::string cycle = "tctrpc";
            std::string whole;
            while (whole.size() < order.size())
                whole += cycle;
            EXPECT_EQ(order, whole) << name << ", worker " << worker << ": its cycles ran '" << order
                                    << "', where each is the mode read, the change, the tag, the counter, the post "
                                    << "and the restore ('" << cycle << "')";
            cycles += static_cast<int>(order.size() / cycle.size());
        }
        EXPECT_GE(cycles, 4) << name << ": the trace holds fewer cycles than two a worker";
    }
}

} // namespace

// The threads of a replay take turns as fibers or as system threads passing a baton (the
// default differs by build): the search cannot tell them apart. E2 runs only to completion,
// E8 ends at a deadlock, whose threads stay where they stand either way.
TEST(TurnTaking, FibersAndSystemThreadsRunTheSameSchedulesInTheSameOrder)
{
    for (const char* name : {"UnguardedReportsCatchTheOtherWorker", "MutexNeverReleasedOnOnePathDeadlocks"})
    {
        const Row& row = *std::find_if(Rows().begin(), Rows().end(),
                                       [name](const Row& each) { return std::string(each.name) == name; });
        std::vector<std::string> seen[2];
        for (const auto turns : {host::explore::TurnTaking::Fibers, host::explore::TurnTaking::SystemThreads})
        {
            ExploreSettings settings = PlaySettings(row.exploration);
            settings.preemptionBound = kNoPreemptionBound;
            settings.maxSchedules = 300;
            settings.turns = turns;
            auto& lines = seen[turns == host::explore::TurnTaking::Fibers ? 0 : 1];
            HostExplore(settings, row.scenario, [&lines](const ExploreReplay& replay) {
                lines.push_back(replay.schedule + " -> " + std::to_string(static_cast<int>(replay.outcome)) + ", " +
                                std::to_string(replay.events.size()) + " events");
                return true;
            });
        }
        ASSERT_FALSE(seen[0].empty()) << name;
        EXPECT_EQ(seen[0], seen[1]) << name << ": the replays, as fibers (left) and as system threads (right)";
    }
}
