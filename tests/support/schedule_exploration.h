// Every schedule of a scenario, for tests: wraps the host stand-in's explorer so that a scenario
// reads like an ordinary test (its EXPECT_... and ASSERT_... checks are collected schedule by
// schedule), names the program's threads, variables and messages in the traces, and replays a
// single schedule when MTE_EXPLORE_SCHEDULE is set. A long trace is cut to its start and its
// last steps; MTE_EXPLORE_WHOLE_TRACE=1 prints every step. Host builds only.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/explorer.h"

struct Exploration
{
    // What the exploration shows, for the line it prints.
    std::string title;
    int preemptions = 2;
    // Cycles each worker runs before it is parked until its stop is requested.
    int cycles = 1;
    // Probes besides the program's own two, with the names their threads have in the trace.
    std::vector<std::pair<ThreadProcedure, std::string>> probes;
    // Other threads a scenario starts (a peer, say), with their names.
    std::vector<std::pair<ThreadProcedure, std::string>> threads;
    // Runs before every replay, after the race engine's state is put back (counter 10, guarded):
    // puts back what else the scenario relies on.
    std::function<void()> beforeEach;
    // Sees each event before it is kept, and may add notes in the program's terms.
    std::function<void(const ExploreEvent&)> observer;
    // A deepening search looks for schedules with 0 preemptions first, then 1, and so on up to
    // `preemptions`, and stops at the first that fails or once each of `until` was witnessed; the
    // schedules it keeps need the fewest preemptions there are. Otherwise the search runs every
    // schedule within `preemptions`.
    bool deepen = false;
    std::vector<std::string> until;
    // The search gives up after this many schedules, every bound together: a search that cannot
    // end in time fails saying how far it got, rather than running into the test's time-out.
    std::size_t maxSchedules = 20000;
};

// The simplest schedule found that shows one thing: the fewest preemptions, then the fewest steps.
struct Witnessed
{
    std::string schedule;
    int preemptions = 0;
    std::size_t events = 0;
    std::string trace;
    // The command that replays it alone.
    std::string command;
};

struct ExploreResult
{
    std::size_t schedules = 0;
    // Every schedule within the bound was run (a search that stops at what it looks for, or
    // at a failure, is not exhausted).
    bool exhausted = false;
    // The search stopped at the exploration's maxSchedules.
    bool capped = false;
    // The bound of the last search: the fewest preemptions that showed what it looked for.
    int preemptions = 0;
    bool deepened = false;
    // Only the one schedule that MTE_EXPLORE_SCHEDULE names was run.
    bool replayedOne = false;
    double seconds = 0;
    // The first schedule that failed, with its failures, its trace and how to replay it alone;
    // empty when every schedule held.
    std::string failure;
    bool deadlocked = false;
    std::map<std::string, Witnessed> witnessed;

    bool Held() const { return failure.empty(); }
    bool Found(const std::string& what) const { return witnessed.count(what) != 0; }
    // How far the search went, for a message: "2304 schedules within 0 to 2 preemptions, ...".
    std::string Searched() const;
};

// Runs the scenario once for every schedule within the exploration's bound and prints one line:
// the title, the number of schedules, whether that was all of them, and the time taken. With
// MTE_EXPLORE_SCHEDULE set it runs that one schedule instead and prints its steps as they run.
// Whatever runs, a crash of the process first prints the schedule that was running.
ExploreResult ExploreEverySchedule(const Exploration& exploration, const std::function<void()>& scenario);

// In a scenario: the schedule now running shows `what`.
void Witness(const std::string& what);
