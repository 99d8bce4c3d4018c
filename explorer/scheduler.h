// The replay of one schedule: the explorer's World (world.h). The threads of the scenario take
// turns (turns.h), one at a time; at each scheduling point the scheduler makes the choice the
// schedule names, or the default, keeps blocked and parked threads out until they can go on, and
// keeps the trace and each step's footprint. Internal to platform/host.
//
// Only the thread that has the turn touches the scheduler, so it needs no lock of its own; the
// stand-in never comes here while it holds State().lock (a switch with it held would leave the
// next thread unable to take it).
#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "explorer/dependency.h"
#include "explorer/explorer.h"
#include "explorer/turns.h"
#include "explorer/world.h"

namespace host::explore
{

class Scheduler;

// A rule of the explorer's model does not hold: says which, and why it must, and stops.
[[noreturn]] void Broken(const char* rule);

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
    HostThread thread;
    ThreadProcedure procedure = nullptr;
    void* argument = nullptr;
    // What the thread runs: its start, or (thread 0) the scenario.
    std::unique_ptr<StartBlock> block;
    const std::function<void()>* scenario = nullptr;
    bool bounded = false;
    int sleeps = 0;
    Status status = Status::Runnable;
    std::function<bool()> canGo;
    long blockedAt = -1;
    // Held (suspended, blocked or parked) since it last ran, and the step after whose end it
    // could go on again, or -1.
    bool held = false;
    long enabledAfter = -1;
    // For a blocked thread: the step after whose end what it waits for was there, kept while it
    // is suspended (its resumption is then its enabler, and it needs both), or -1.
    long metAfter = -1;
    // Suspended when the threads were last looked at; suspended since it last ran, and the step
    // after whose end it no longer was, or -1.
    bool suspendedLast = false;
    bool wasSuspended = false;
    long resumedAfter = -1;
    std::unique_ptr<Turn> turn;
};

// A set of a replay's threads, by index.
using ThreadSet = std::uint64_t;
constexpr int kMostThreads = 64;

inline bool Contains(ThreadSet set, int thread)
{
    return ((set >> thread) & 1u) != 0;
}

// Adds "choice:thread" to a schedule's text, after a comma if it has some already: built for
// every replay, so without a string made for each number.
inline void AppendChoice(std::string& schedule, std::size_t choice, int thread)
{
    // Room for any size_t or int in decimal.
    char digits[24];
    if (!schedule.empty())
        schedule += ',';
    schedule.append(digits, std::to_chars(digits, digits + sizeof(digits), choice).ptr);
    schedule += ':';
    schedule.append(digits, std::to_chars(digits, digits + sizeof(digits), thread).ptr);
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
    // Made as each step begins: only what its members are set to, not the room for accesses.
    Step() {}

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
    // For one that was blocked and also suspended: the step that gave it what it waited for,
    // where that is not its enabler (a reply, and then the resumption), or -1.
    long metBy = -1;
    // For one that was suspended since its last step: the step that resumed it, where that is
    // neither of those (it was still blocked then), or -1.
    long resumedBy = -1;
    // Threads that the reduction kept asleep at the decision.
    ThreadSet asleep = 0;
    // Blocked threads that could have gone on before this step and cannot after it: it took
    // what they wait for (a mutex, an auto-reset event) or reset it, and they could have come first.
    ThreadSet disabled = 0;
    // Blocked threads that this step suspended.
    ThreadSet suspendedWaiting = 0;
    // How many things the replay had touched before this step (dependency.h).
    FirstTouchNames::Counts known = {};
};

// The reduction's part in one replay: from the end of step `branch` on, threads whose next
// step is known to commute with everything run since are asleep, and are not chosen while
// another thread can run.
struct SleepPlan
{
    std::size_t branch = 0;
    std::shared_ptr<const std::vector<std::pair<int, Footprint>>> candidates;
    // The threads to run after step `branch`, one a step, wherever they can run.
    std::vector<int> path;
};

// The lists a replay keeps its records in, handed on from one replay to the next when it is
// done with them: a search runs tens of thousands of replays, and each would otherwise allocate
// them afresh, and touch memory new to the cache.
struct ReplayLists
{
    std::vector<Choice> choices;
    std::vector<Step> steps;
    // A replay its visitor is done with: its lists are used again.
    ExploreReplay replay;

    void TakeBack(ExploreReplay& done) { replay = std::move(done); }
};

class Scheduler : public World
{
public:
    // `forced[i]`, where it is not -1, is the thread to run at choice i. The replay's lists come
    // from `lists`, if given, emptied.
    Scheduler(const ExploreSettings& settings, std::vector<int> forced, const SleepPlan* plan = nullptr,
              ReplayLists* lists = nullptr);

    // On the exploring thread: runs the scenario as thread 0 and returns once the replay has an
    // outcome. Afterwards the scheduler may be deleted only if the outcome is Completed: the
    // threads of any other replay stay where they stand.
    void Run(const std::function<void()>& scenario);
    ExploreReplay TakeReplay();
    const std::vector<Choice>& Choices() const { return choices; }
    std::vector<Choice> TakeChoices() { return std::move(choices); }
    // Once the replay has ended: its steps, handed over.
    std::vector<Step> TakeSteps() { return std::move(steps); }
    // A thread asleep was run at some decision: this replay repeats one already run.
    bool SleepBlocked() const { return sleepBlocked; }

    // The World of the scenario's threads.
    void Point(HostThread& self) override;
    void Record(HostThread& self, ExploreEvent&& event) override;
    void Touch(HostThread& self, const Access& access) override;
    bool WaitUntil(HostThread& self, Lock& lock, const std::function<bool()>& ready, DWORD milliseconds,
                   std::vector<ExploreEvent>& keepIfBlocked) override;
    void Sleep(HostThread& self, DWORD milliseconds) override;
    bool Start(HostThread& creator, std::unique_ptr<StartBlock> block) override;
    int IndexOf(DWORD threadId) const override;
    void WaitForCondition(HostThread& self, const std::function<bool()>& condition, const std::string& what) override;
    void WaitUntilWorkersParked(HostThread& self) override;
    void Note(int thread, std::string text) override;

private:
    // A wait until `condition` holds, which may look only at what `looksAt` names.
    void WaitUntilCondition(HostThread& self, const std::function<bool()>& condition, const std::string& what,
                            Access looksAt);
    static void ThreadMain(void* participant);

    Participant& Add(DWORD threadId, ThreadProcedure procedure, void* argument);
    Participant& Of(HostThread& self) { return *static_cast<Participant*>(self.place); }
    void Finish(Participant& self);
    // Blocks or parks the caller, with the event that says why, until canGo holds.
    void GiveWay(Participant& self, Participant::Status status, std::function<bool()> canGo);
    ThreadSet Enabled(const Participant& self, bool selfCanGo);
    // Ends the running step with what it touched, and wakes the sleeping threads it does not
    // commute with.
    void CloseStep();
    // The default among the threads that can run and are not asleep.
    int Choose(const Choice& choice, ThreadSet awake);
    // The choices made so far that differ from the default, as HostExploreReplay takes them.
    std::string Schedule() const;
    // The scheduling point: chooses the next thread and hands it the turn; returns when the
    // caller has it again. A caller that cannot go on (blocked, parked, finished) gives the turn
    // away; a finished one never gets it back.
    void Switch(Participant& self, bool selfCanGo);
    // The replay is over: the turn goes back to the exploring thread, for good for this replay.
    void Stop(Participant& self, ReplayOutcome reached);
    // Hands what was kept since the last call to settings.onSteps.
    void ShowSteps();
    bool WorkersParked() const;

    const ExploreSettings& settings;
    const std::vector<int> forced;
    const SleepPlan* const plan;
    ReplayLists* const lists;

    // The exploring thread's own turn and record, to come back to when the replay is over.
    std::unique_ptr<Turn> exploring;
    HostThread* exploringThread = nullptr;
    std::vector<std::unique_ptr<Participant>> threads;
    int running = 0;
    ReplayOutcome outcome = ReplayOutcome::Completed;
    // The processor the exploring thread runs on, where system threads take turns (turns.h).
    int cpu = -1;

    std::vector<Choice> choices;
    std::vector<ExploreSwitch> switches;
    std::vector<ExploreEvent> events;
    std::vector<Step> steps;
    // Every step run, those that touched nothing included.
    std::size_t stepsRun = 0;
    std::size_t shownEvents = 0;
    std::size_t shownSwitches = 0;
    // What the running step has touched so far.
    Footprint touched;
    // What each thread was started with, by index; then the names that use it.
    std::vector<const void*> arguments;
    FirstTouchNames names{&arguments};
    std::vector<std::pair<int, Footprint>> sleeping;
    bool sleepBlocked = false;
    // Why a forced choice could not be followed.
    std::string refused;
};

} // namespace host::explore
