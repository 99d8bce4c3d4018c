// A scenario under the explorer, in the program's words. Every interleaving of it (the reduced
// search, without a bound), or every schedule within a bound (the plain search): its checks
// (check.h, and whatever its harness adds) are collected schedule by schedule, and the traces
// name the program's threads, variables and messages. A single schedule is replayed when
// MTE_EXPLORE_SCHEDULE is set. A long trace is cut to its start and its last steps;
// MTE_EXPLORE_WHOLE_TRACE=1 prints every step. The words of the steps serve the play too.
// Host builds only.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "explorer/explorer.h"
#include "scenarios/support/trace_picture.h"

// The main window's tallies and skip flag as they stand, for the play.
struct WindowTallies
{
    unsigned long equal = 0;
    unsigned long unequal = 0;
    bool skipArmed = false;
};

struct Exploration
{
    // What the exploration shows, for the line it prints.
    std::string title;
    // No bound (the default): every interleaving, by the reduced search. A bound: every schedule
    // within it, by the plain search.
    int preemptions = kNoPreemptionBound;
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
    // A deepening search stops at the first schedule that fails or once each of `until` was
    // witnessed, and keeps schedules that need the fewest preemptions there are: within a bound
    // it looks with 0 preemptions first, then 1, and so on; without one it runs the reduced
    // search until it finds, then the plain search with 0, 1, ... up to what that took.
    bool deepen = false;
    std::vector<std::string> until;
    // Every schedule is run and its outcome kept (Outcome()), whatever it shows; only a deadlock
    // stops the search: for comparing what two searches reach.
    bool collect = false;
    // With collect: the class of every replay is kept (ExploreResult::classes), to hold one
    // search to another class for class.
    bool classes = false;
    // Prints no line of its own (a test that runs two searches prints one for both).
    bool quiet = false;
    // For a schedule played by hand (scripts/play): every outcome the scenario can come to, in
    // the order of its table (empty: the play works them out by a search), and the tallies and
    // mode flags of the window, in words, as they stand.
    std::vector<std::string> table;
    std::function<WindowTallies()> tallies;
    // Where the scenario's UI takes the reports otherwise than the window does, the play says so.
    std::string talliesNote;
    // The search gives up after this many schedules, every bound together: a search that cannot
    // end in time fails saying how far it got, rather than running into the test's time-out.
    std::size_t maxSchedules = 50000;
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
    // The replay itself, to draw it.
    ExploreReplay replay;
};

struct ExploreResult
{
    // Replays run, every search together.
    std::size_t schedules = 0;
    // The reduced search ran; the replays of it that repeated an interleaving already run.
    bool reduced = false;
    std::size_t repeated = 0;
    // Replays of the plain search after the reduced one found something: the simplest showing.
    std::size_t simplestSearch = 0;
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
    // What the schedules came to (Outcome()), and "a deadlock" where one did.
    std::set<std::string> outcomes;
    // With Exploration::classes: each class run (ClassOf, by a 64-bit hash of it) with the
    // schedule of its first replay and how many replays ran it; and the same for each class
    // told apart also by which threads had to wait (ReplayClass::withWaits).
    struct ClassRun
    {
        std::string schedule;
        std::size_t replays = 0;
    };
    std::map<std::size_t, ClassRun> classes;
    std::map<std::size_t, ClassRun> interleavings;

    bool Held() const { return failure.empty(); }
    bool Found(const std::string& what) const { return witnessed.count(what) != 0; }
    // How far the search went, for a message: "2304 schedules within 0 to 2 preemptions, ...".
    std::string Searched() const;
};

// Where an exploration runs (a test program, say): what it adds to the scenario's own checks,
// and how it replays one schedule alone.
class ExploreHarness
{
public:
    virtual ~ExploreHarness() = default;
    // Runs the whole search; a test program catches its own framework's failures around it.
    virtual void Around(const std::function<void()>& search);
    // What failed since the last call, a line each (by default the scenario's checks).
    virtual std::string TakeFailures();
    // The command that replays `schedule` alone.
    virtual std::string ReplayCommand(const std::string& schedule) const = 0;
};

// Runs the scenario once for every interleaving (no bound) or every schedule within the
// exploration's bound, or, deepening, until it finds what it looks for and then for the simplest
// such schedule; and prints one line: the title, how many it ran, whether that was all of them,
// what it found, and the time taken. With MTE_EXPLORE_SCHEDULE set it runs that one schedule
// instead and prints its steps as they run. Whatever runs, a crash of the process first prints
// the schedule that was running.
ExploreResult ExploreScenario(const Exploration& exploration, const std::function<void()>& scenario,
                              ExploreHarness& harness);

// A replay drawn: a lane for each thread, in the program's words, with g_counter beside each step.
TracePicture DrawnTrace(const Exploration& exploration, const ExploreReplay& replay, const std::string& title,
                        const std::string& subtitle);

// A replay's every step, as a trace prints them.
std::string WholeTrace(const Exploration& exploration, const ExploreReplay& replay);

// In a scenario: the schedule now running shows `what`.
void Witness(const std::string& what);
// In a scenario, at its end: what the schedule now running came to, stated exactly.
void Outcome(const std::string& what);

// The words of the traces, for the play: a step, a thread, a message.
std::string StepInWords(const Exploration& exploration, const ExploreReplay& replay, const ExploreEvent& event);
std::string ThreadInWords(const Exploration& exploration, const ExploreReplay& replay, int thread);
std::string MessageInWords(const ExploreEvent& event);
// Empty for a replay that completed; otherwise how it ended (a deadlock with where each waits).
std::string ReplayEndInWords(const Exploration& exploration, const ExploreReplay& replay);
// The exploration's settings, with the program's state put back before each replay.
ExploreSettings PlaySettings(const Exploration& exploration);
// What the replay just run came to (Outcome()), or empty; cleared for the next.
std::string TakeReplayOutcome();
