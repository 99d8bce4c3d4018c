// The schedule explorer of the host stand-in: runs a scenario (a plain piece of test code that
// starts threads) many times, each replay from a fresh start. Without a bound (the default) it
// runs every interleaving once: the reduced search, by dynamic partial-order reduction
// (dependency.h says which steps commute), which runs one of the schedules that differ only in
// the order of commuting steps. With a bound on preemptions it runs every schedule within it,
// depth first: the plain search. The scenario's threads run one at a time; at every scheduling
// point (the operations of operations.h whose role is Point) the explorer picks which one goes on. A wait that cannot be met (a send to another thread's
// window waits for its reply) makes its thread not runnable until it can be; `Sleep` is a yield,
// and time is not modelled: a wait with a finite time-out that cannot be met may run out whenever
// its thread is chosen, and a released mutex is free until a thread takes it, so that every
// order of waiters Windows allows is explored. When every thread
// is blocked, the replay ends as a deadlock, and after too many steps as too long; either way its
// threads are left where they stand until the test process exits, and the exploration stops.
//
// A preemption is a switch away from a thread that could have gone on. Switches at a block or
// at the end of a thread are free. Host builds only; Windows has no such thing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "explorer/turns.h"
#include "platform/host/win32_host.h"

using ThreadProcedure = unsigned(WINAPI*)(void*);

// One step of a replay, in the stand-in's own terms; tests turn it into the program's terms.
struct ExploreEvent
{
    int thread = -1; // the thread that made the step: 0 runs the scenario, the others by start order
    ExploreOp op = ExploreOp::Note;
    const volatile void* address = nullptr; // the variable, handle or window
    long long value = 0;                    // loaded, stored or resulting value; a call's result
    Kind object = Kind::Memory; // what it acted on: Handle for a handle that names nothing
    int other = -1; // the thread started or waited for, or the owner of a mutex waited for
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int windowId = 0; // the control id of the window posted or sent to; 0 for a top-level window
    int queue = -1;   // the thread whose message queue a post, send, retrieval or destruction touched
    bool takes = false; // a wait that takes what it waits for: a mutex, an auto-reset event
    DWORD timeout = INFINITE; // a wait's time-out: only a wait without one must have come after what it got
    // A GetMessageA that, had the message it took not been there, would have waited (no WM_QUIT
    // pending): only then must it have come after the post.
    bool wouldWait = false;
    std::string text; // what a WaitUntil waits for, the call that read the window tree, or a note
};

// Where in the trace one thread gave way to another.
struct ExploreSwitch
{
    std::size_t beforeEvent; // the index of the first event after the switch
    int from;
    int to;
    bool preemption;
};

// How a thread of a replay was started, so that tests can name it.
struct ExploreThread
{
    ThreadProcedure procedure; // null for thread 0, which runs the scenario
    void* argument;
};

enum class ReplayOutcome
{
    Completed, // every thread ended
    Deadlock,  // every thread that had not ended was blocked
    TooLong,   // more steps than the settings allow, whether or not another thread could have run
    Diverged,  // a forced choice named a thread that could not run, or a choice the replay never made
};

// No bound on preemptions: the reduced search runs every interleaving.
constexpr int kNoPreemptionBound = -1;

struct ExploreReplay;

struct ExploreSettings
{
    // Preemptions allowed in one schedule. With a bound the search runs every schedule within it;
    // without one (the default) it runs every interleaving once, reduced by partial order: of
    // the schedules that differ only in the order of steps that commute, it runs one.
    int preemptionBound = kNoPreemptionBound;
    // Threads started with one of these procedures loop until stopped; each is parked after its
    // `cycles`-th call of Sleep until `stopRequested(its start argument)` holds.
    std::vector<ThreadProcedure> boundedProcedures;
    int cycles = 1;
    std::function<bool(void* argument)> stopRequested;
    // A safety net: the search stops, not exhausted, after this many schedules.
    std::size_t maxSchedules = 500000;
    // Scheduling points in one replay before it ends as too long: a loop that never ends, even
    // one that no other thread could interrupt because all of them wait for it.
    std::size_t maxSteps = 10000;
    // Called on the stepping thread just before each event is kept; may add notes.
    std::function<void(const ExploreEvent&)> onEvent;
    // Called on the stepping thread once an event is kept, with what was kept since the last
    // call (notes included, switches numbered from its first event) and the replay's threads so
    // far: a trace printed as the replay runs survives a crash of the replay.
    std::function<void(const ExploreReplay& steps)> onSteps;
    // Keep each replay's steps, with what each touched (ExploreReplay::steps).
    bool keepSteps = false;
    // How the threads of a replay take turns: fibers on the exploring thread, or system threads
    // that pass a baton (turns.h). Both give the same schedules in the same order.
    host::explore::TurnTaking turns = host::explore::DefaultTurnTaking();
    // Called on the exploring thread before each replay starts, with the schedule it is about to
    // run as HostExploreReplay takes it: puts the program's state back, notes what runs.
    std::function<void(const std::string& schedule)> beforeEachReplay;
    // Called on the stepping thread when the reduced search makes a choice that the schedule
    // given to beforeEachReplay did not name (it keeps threads already tried out of the way),
    // with the schedule as it stands now.
    std::function<void(const std::string& schedule)> onScheduleGrown;
    // Called on the stepping thread at each choice, with its index, before it is made: no thread
    // runs, and the program's state may be looked at (not changed).
    std::function<void(std::size_t choice)> onChoice;
};

// One choice of a replay: the threads that could run there, the one that was running (-1: it
// could not go on), the one that ran, and the index of the first event after the choice.
struct ExploreChoice
{
    // The threads that could run, as a set: thread t is there if bit t is.
    std::uint64_t runnableSet = 0;
    int current = -1;
    int chosen = 0;
    std::size_t beforeEvent = 0;

    std::vector<int> Runnable() const
    {
        std::vector<int> threads;
        for (int thread = 0; thread < 64; ++thread)
        {
            if (((runnableSet >> thread) & 1u) != 0)
                threads.push_back(thread);
        }
        return threads;
    }
};

// What one step of a replay touched, as the reduction sees it (dependency.h): for the tests
// that hold the reduction to one schedule per class.
struct ExploreTouch
{
    unsigned char resource;
    std::uintptr_t key; // named alike in every replay that shares the steps up to the first touch
    bool write;
};

// What one thread did between two scheduling points: events [firstEvent, endEvent).
struct ExploreStep
{
    int thread;
    std::size_t firstEvent;
    std::size_t endEvent;
    std::vector<ExploreTouch> touched;
};

// The record of one replay.
struct ExploreReplay
{
    ReplayOutcome outcome = ReplayOutcome::Completed;
    // The choices that differ from the default ("continue the running thread, else the first
    // runnable one"), as "choice:thread" pairs; HostExploreReplay runs exactly this schedule again.
    std::string schedule;
    int preemptions = 0;
    std::vector<ExploreEvent> events;
    std::vector<ExploreSwitch> switches;
    std::vector<ExploreThread> threads;
    // With ExploreSettings::keepSteps: the steps, each with what it touched (not for a schedule
    // replayed alone).
    std::vector<ExploreStep> steps;
    // For a deadlock: the event at which each blocked thread began to wait (-1: not blocked).
    std::vector<long> blockedAt;
    // Every choice made, in order; a choice is where more than one thread could run.
    std::vector<ExploreChoice> choices;
    // Why a given schedule could not be followed (Diverged), in words.
    std::string refused;
};

struct ExploreSummary
{
    // Replays run, each from a fresh start.
    std::size_t schedules = 0;
    // Of those, under the reduction: replays that turned out to repeat an interleaving already
    // run (it ran a thread that was asleep). None should: the search is optimal.
    std::size_t repeated = 0;
    // Every schedule within the bound, or every interleaving, was run.
    bool exhausted = false;
};

// Runs `scenario` on a fresh thread once per schedule and hands each replay to `visit`, which
// returns false to stop. The same scenario gives the same schedules in the same order every run.
ExploreSummary HostExplore(const ExploreSettings& settings, const std::function<void()>& scenario,
                           const std::function<bool(const ExploreReplay&)>& visit);
// Runs the one schedule that a replay's `schedule` string names. A string that does not read as
// one, names a thread that cannot run at its choice, or names a choice that the replay never
// comes to is refused: the replay is Diverged, and `refused` says why.
ExploreReplay HostExploreReplay(const ExploreSettings& settings, const std::function<void()>& scenario,
                                const std::string& schedule);

// Blocks the calling thread until `condition` holds. Under the explorer the condition is tested
// only while no thread runs; it must not wait or change anything, and it may look only at the
// windows (which exist, their ids and titles: FindWindowA, GetDlgItem and the like), since the
// explorer takes it to depend on nothing else. Elsewhere it is polled.
void HostWaitUntil(const std::function<bool()>& condition, const std::string& what);
// Blocks until every bounded thread of the replay has run its cycles (or ended).
void HostWaitUntilWorkersParked();
// Adds a line to the trace as a step of that thread (from ExploreSettings::onEvent, which sees
// what a thread did only at its next step).
void HostExploreNote(int thread, std::string text);
