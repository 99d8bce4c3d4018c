// The replay of one schedule: the baton that lets one thread of the scenario run at a time, the
// choices made at each scheduling point, blocked and parked threads, and the trace. Internal to
// platform/host; the stand-in's operations call it through the functions at the end.
//
// Lock order: the scheduler's lock before State().lock. No stand-in operation calls in here
// while it holds State().lock.
#pragma once

#include <bit>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/dependency.h"
#include "platform/host/explorer.h"

namespace host::explore
{

class Scheduler;

struct Participant
{
    enum class Status
    {
        Runnable,
        Blocked, // waits until canGo holds
        Parked,  // a bounded worker that has run its cycles; waits until canGo holds
        Finished,
    };

    Scheduler* scheduler = nullptr;
    int index = 0;
    DWORD threadId = 0;
    ThreadProcedure procedure = nullptr;
    void* argument = nullptr;
    bool bounded = false;
    int sleeps = 0;
    Status status = Status::Runnable;
    std::function<bool()> canGo;
    long blockedAt = -1;
    // The step after whose end this blocked or parked thread could go on again, or -1.
    long enabledAfter = -1;
    std::condition_variable turn;
};

// A set of a replay's threads, by index.
using ThreadSet = std::uint64_t;
constexpr int kMostThreads = 64;

inline bool Contains(ThreadSet set, int thread)
{
    return ((set >> thread) & 1u) != 0;
}

// One choice point: the threads that could run, the one that did, and the one that was running
// (-1 when it could not go on).
struct Choice
{
    ThreadSet enabled;
    int chosen;
    int current;

    int Default() const { return current >= 0 ? current : std::countr_zero(enabled); }
    bool Preempts(int thread) const { return current >= 0 && thread != current; }
};

// What one thread did between two scheduling points, and the decision that let it run.
struct Step
{
    int thread = 0;
    std::size_t firstEvent = 0;
    std::size_t endEvent = 0;
    Footprint footprint;
    // The decision that started the step: who could run, who was running (-1: nobody could go
    // on), and its index among the choices (-1: only one thread could run).
    ThreadSet enabled = 0;
    int current = -1;
    long choice = -1;
    // For a thread that was blocked or parked before this step: the step that let it go on.
    long enabler = -1;
    // Threads that the reduction kept asleep at the decision.
    ThreadSet asleep = 0;
    // Blocked threads that could have gone on before this step and cannot after it: it took
    // what they wait for (a mutex, an auto-reset event) or reset it, and they could have come first.
    ThreadSet disabled = 0;
    // How many things the replay had touched before this step (dependency.h).
    FirstTouchNames::Counts known = {};
};

// The reduction's part in one replay: from the end of step `branch` on, threads whose next
// step is known to commute with everything run since are asleep, and are not chosen while
// another thread can run.
struct SleepPlan
{
    std::size_t branch = 0;
    std::vector<std::pair<int, Footprint>> candidates;
    // The threads to run after step `branch`, one a step, wherever they can run.
    std::vector<int> path;
};

class Scheduler
{
public:
    // `forced[i]`, where it is not -1, is the thread to run at choice i.
    Scheduler(const ExploreSettings& settings, std::vector<int> forced, const SleepPlan* plan = nullptr);

    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // On the exploring thread: runs the scenario as thread 0 and returns once the replay has an
    // outcome. Afterwards the scheduler may be deleted only if the outcome is Completed.
    void Run(const std::function<void()>& scenario);
    ExploreReplay TakeReplay();
    const std::vector<Choice>& Choices() const { return choices; }
    // Once the replay has ended: its steps, handed over.
    std::vector<Step> TakeSteps() { return std::move(steps); }
    // A thread asleep was run at some decision: this replay repeats one already run.
    bool SleepBlocked() const { return sleepBlocked; }

    // On the threads of the scenario.
    Participant& Register(DWORD threadId, ThreadProcedure procedure, void* argument);
    void FirstTurn(Participant& self);
    void Point(Participant& self);
    // Gives way until canGo holds; the caller then tries its operation again.
    void Block(Participant& self, std::function<bool()> canGo, ExploreEvent event);
    void Sleep(Participant& self);
    void Finish(Participant& self);
    void Record(Participant& self, ExploreEvent event);
    // Adds to the running step's footprint what no event of the trace shows.
    void Touch(Access access);
    void Note(int thread, std::string text);
    // The replay's index of the thread with that id, or -1.
    int IndexOf(DWORD threadId) const;
    void WaitUntilWorkersParked(Participant& self);
    // `looksAt` is all that the condition may look at.
    void WaitUntil(Participant& self, const std::function<bool()>& condition, const std::string& what, Access looksAt);

private:
    using Lock = std::unique_lock<std::mutex>;

    // Blocks or parks the caller, with the event that says why, until canGo holds.
    void GiveWay(Participant& self, Participant::Status status, std::function<bool()> canGo, ExploreEvent event);
    ThreadSet EnabledLocked(const Participant& self, bool selfCanGo);
    // What the running step has touched so far: its events' footprints and the touches.
    Footprint RunningStepFootprintLocked() const;
    // Ends the running step with its footprint, and wakes the sleeping threads it does not
    // commute with.
    void CloseStepLocked(Footprint footprint);
    // The default among the threads that can run and are not asleep.
    int ChooseLocked(const Choice& choice, ThreadSet awake);
    // The choices made so far that differ from the default, as HostExploreReplay takes them.
    std::string ScheduleLocked() const;
    // Chooses the next thread and hands it the baton; returns when the caller has it again.
    void SwitchLocked(Lock& lock, Participant& self, bool selfCanGo);
    void StopLocked(ReplayOutcome reached);
    // Hands what was kept since the last call to settings.onSteps.
    void ShowSteps();
    [[noreturn]] void WaitForEverLocked(Lock& lock, Participant& self);
    bool WorkersParkedLocked() const;

    const ExploreSettings& settings;
    const std::vector<int> forced;
    const SleepPlan* const plan;

    // The processor every thread of the replay runs on, or -1.
    int cpu = -1;
    std::mutex lock;
    std::vector<std::unique_ptr<Participant>> threads;
    int running = 0;
    bool stopped = false;
    ReplayOutcome outcome = ReplayOutcome::Completed;
    std::condition_variable ended;

    // Touched only by the thread that has the baton, and by Run once the replay has ended.
    std::vector<Choice> choices;
    std::vector<ExploreSwitch> switches;
    std::vector<ExploreEvent> events;
    std::vector<Step> steps;
    // Every step run, those that touched nothing included.
    std::size_t stepsRun = 0;
    std::size_t shownEvents = 0;
    std::size_t shownSwitches = 0;
    Footprint touched;
    // What each thread was started with, by index; then the names that use it.
    std::vector<const void*> arguments;
    FirstTouchNames names{&arguments};
    std::vector<std::pair<int, Footprint>> sleeping;
    bool sleepBlocked = false;
    // Why a forced choice could not be followed.
    std::string refused;
};

// The calling thread's place in a replay, or null. Cleared when its procedure has returned.
Participant* Self();
// The replay that a thread started now by the calling thread takes part in, or null.
Scheduler* SchedulerForNewThread();
// For the stand-in: block the calling participant until canGo holds.
void Block(std::function<bool()> canGo, ExploreEvent event);
void Record(ExploreEvent event);
int IndexOf(DWORD threadId);
// What the calling participant's step touches besides its events; nothing outside a replay.
void Touch(Resource resource, std::uintptr_t key, bool write);

} // namespace host::explore
