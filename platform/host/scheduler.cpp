#include "platform/host/scheduler.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/host/host_state.h"

namespace host::explore
{

namespace
{

thread_local Participant* t_self = nullptr;
// Set while the explorer itself looks at the program (conditions, observers): no scheduling then.
thread_local bool t_quiet = false;
// Set on the exploring thread while it starts thread 0 of a replay.
thread_local Scheduler* t_launching = nullptr;

class Quiet
{
public:
    Quiet() : was(t_quiet) { t_quiet = true; }
    ~Quiet() { t_quiet = was; }

    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    bool was;
};

unsigned WINAPI ScenarioThread(void* scenario)
{
    (*static_cast<const std::function<void()>*>(scenario))();
    return 0;
}

} // namespace

Participant* Self()
{
    return t_self;
}

Scheduler* SchedulerForNewThread()
{
    return t_self != nullptr ? t_self->scheduler : t_launching;
}

bool Active()
{
    return t_self != nullptr && !t_quiet;
}

void Point()
{
    t_self->scheduler->Point(*t_self);
}

void RecordAccess(ExploreOp op, const volatile void* address, long long value)
{
    ExploreEvent event;
    event.op = op;
    event.address = address;
    event.value = value;
    t_self->scheduler->Record(*t_self, std::move(event));
}

void Block(std::function<bool()> canGo, ExploreEvent event)
{
    t_self->scheduler->Block(*t_self, std::move(canGo), std::move(event));
}

void Record(ExploreEvent event)
{
    t_self->scheduler->Record(*t_self, std::move(event));
}

void Touch(Resource resource, std::uintptr_t key, bool write)
{
    if (Active())
        t_self->scheduler->Touch({resource, key, write});
}

int IndexOf(DWORD threadId)
{
    return t_self != nullptr ? t_self->scheduler->IndexOf(threadId) : -1;
}

Scheduler::Scheduler(const ExploreSettings& settings, std::vector<int> forced, const SleepPlan* plan)
    : settings(settings), forced(std::move(forced)), plan(plan)
{
    choices.reserve(256);
    switches.reserve(64);
    events.reserve(256);
    steps.reserve(256);
    // The scenario's thread runs first, alone.
    Step first;
    first.enabled = ThreadSet{1};
    steps.push_back(std::move(first));
}

void Scheduler::Run(const std::function<void()>& scenario)
{
    cpu = sched_getcpu();
    t_launching = this;
    unsigned threadId = 0;
    const HANDLE hThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, ScenarioThread, const_cast<std::function<void()>*>(&scenario), 0, &threadId));
    t_launching = nullptr;
    if (hThread == nullptr)
    {
        std::fprintf(stderr, "win32 host: the explorer could not start a scenario thread\n");
        std::abort();
    }
    {
        Lock hold(lock);
        ended.wait(hold, [this] { return stopped; });
    }
    CloseHandle(hThread);
}

std::string Scheduler::ScheduleLocked() const
{
    std::string schedule;
    for (std::size_t i = 0; i < choices.size(); ++i)
    {
        const Choice& choice = choices[i];
        if (choice.chosen != choice.Default())
        {
            if (!schedule.empty())
                schedule += ',';
            schedule += std::to_string(i) + ':' + std::to_string(choice.chosen);
        }
    }
    return schedule;
}

ExploreReplay Scheduler::TakeReplay()
{
    Lock hold(lock);
    ExploreReplay replay;
    replay.outcome = outcome;
    for (const Choice& choice : choices)
    {
        if (choice.Preempts(choice.chosen))
            ++replay.preemptions;
    }
    replay.schedule = ScheduleLocked();
    replay.events = std::move(events);
    replay.switches = std::move(switches);
    for (const std::unique_ptr<Participant>& thread : threads)
    {
        replay.threads.push_back({thread->procedure, thread->argument});
        const bool waiting = thread->status == Participant::Status::Blocked ||
                             thread->status == Participant::Status::Parked;
        replay.blockedAt.push_back(outcome == ReplayOutcome::Deadlock && waiting ? thread->blockedAt : -1);
    }
    for (const Step& step : steps)
    {
        if (step.choice < 0)
            continue;
        ExploreChoice choice;
        for (ThreadSet left = step.enabled; left != 0; left &= left - 1)
            choice.runnable.push_back(std::countr_zero(left));
        choice.current = step.current;
        choice.chosen = step.thread;
        choice.beforeEvent = step.firstEvent;
        replay.choices.push_back(std::move(choice));
    }
    replay.refused = refused;
    return replay;
}

Participant& Scheduler::Register(DWORD threadId, ThreadProcedure procedure, void* argument)
{
    // The threads of a replay run one at a time; on one processor a hand-over is a plain switch
    // rather than a wake-up of another processor.
    if (cpu >= 0)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
    }
    Lock hold(lock);
    if (threads.size() >= kMostThreads)
    {
        std::fprintf(stderr, "win32 host: a replay may have at most %d threads\n", kMostThreads);
        std::abort();
    }
    auto participant = std::make_unique<Participant>();
    participant->scheduler = this;
    participant->index = static_cast<int>(threads.size());
    participant->threadId = threadId;
    participant->procedure = procedure;
    participant->argument = argument;
    participant->bounded = std::find(settings.boundedProcedures.begin(), settings.boundedProcedures.end(),
                                     procedure) != settings.boundedProcedures.end();
    // Thread 0 runs the scenario, whose argument is the explorer's own.
    arguments.push_back(threads.empty() ? nullptr : argument);
    threads.push_back(std::move(participant));
    return *threads.back();
}

void Scheduler::FirstTurn(Participant& self)
{
    t_self = &self;
    Lock hold(lock);
    self.turn.wait(hold, [&] { return running == self.index; });
}

void Scheduler::Point(Participant& self)
{
    Lock hold(lock);
    SwitchLocked(hold, self, true);
}

void Scheduler::Block(Participant& self, std::function<bool()> canGo, ExploreEvent event)
{
    GiveWay(self, Participant::Status::Blocked, std::move(canGo), std::move(event));
}

void Scheduler::Sleep(Participant& self)
{
    ExploreEvent sleep;
    sleep.op = ExploreOp::Sleep;
    Record(self, std::move(sleep));
    if (!self.bounded || ++self.sleeps < settings.cycles)
    {
        Point(self);
        return;
    }
    ExploreEvent park;
    park.op = ExploreOp::Park;
    park.value = self.sleeps;
    void* const argument = self.argument;
    GiveWay(
        self, Participant::Status::Parked,
        [this, argument] { return settings.stopRequested && settings.stopRequested(argument); }, std::move(park));
}

void Scheduler::GiveWay(Participant& self, Participant::Status status, std::function<bool()> canGo,
                        ExploreEvent event)
{
    Record(self, std::move(event));
    self.blockedAt = static_cast<long>(events.size()) - 1;
    Lock hold(lock);
    self.status = status;
    self.canGo = std::move(canGo);
    SwitchLocked(hold, self, false);
}

void Scheduler::Finish(Participant& self)
{
    ExploreEvent end;
    end.op = ExploreOp::End;
    Record(self, std::move(end));
    t_self = nullptr;
    Lock hold(lock);
    self.status = Participant::Status::Finished;
    SwitchLocked(hold, self, false);
}

void Scheduler::Record(Participant& self, ExploreEvent event)
{
    event.thread = self.index;
    if (settings.onEvent)
    {
        const Quiet quiet;
        settings.onEvent(event);
    }
    events.push_back(std::move(event));
    if (settings.onSteps)
        ShowSteps();
}

void Scheduler::ShowSteps()
{
    ExploreReplay steps;
    steps.events.assign(events.begin() + static_cast<std::ptrdiff_t>(shownEvents), events.end());
    for (; shownSwitches < switches.size() && switches[shownSwitches].beforeEvent < events.size(); ++shownSwitches)
    {
        ExploreSwitch change = switches[shownSwitches];
        change.beforeEvent -= shownEvents;
        steps.switches.push_back(change);
    }
    shownEvents = events.size();
    {
        Lock hold(lock);
        for (const std::unique_ptr<Participant>& thread : threads)
            steps.threads.push_back({thread->procedure, thread->argument});
    }
    const Quiet quiet;
    settings.onSteps(steps);
}

void Scheduler::Touch(Access access)
{
    AddAccess(touched, access);
}

void Scheduler::Note(int thread, std::string text)
{
    ExploreEvent note;
    note.thread = thread;
    note.op = ExploreOp::Note;
    note.text = std::move(text);
    events.push_back(std::move(note));
}

int Scheduler::IndexOf(DWORD threadId) const
{
    for (const std::unique_ptr<Participant>& thread : threads)
    {
        if (thread->threadId == threadId)
            return thread->index;
    }
    return -1;
}

bool Scheduler::WorkersParkedLocked() const
{
    return std::all_of(threads.begin(), threads.end(), [](const std::unique_ptr<Participant>& thread) {
        return !thread->bounded || thread->status == Participant::Status::Parked ||
               thread->status == Participant::Status::Finished;
    });
}

void Scheduler::WaitUntilWorkersParked(Participant& self)
{
    // Like every condition, tested only with the lock held.
    WaitUntil(self, [this] { return WorkersParkedLocked(); }, "every worker has run its cycles",
              {Resource::Thread, kEveryKey, false});
}

void Scheduler::WaitUntil(Participant& self, const std::function<bool()>& condition, const std::string& what,
                          Access looksAt)
{
    Point(self);
    bool met = false;
    {
        Lock hold(lock);
        const Quiet quiet;
        met = condition();
    }
    if (!met)
    {
        ExploreEvent wait;
        wait.op = ExploreOp::WaitUntil;
        wait.text = what;
        Block(self, condition, std::move(wait));
    }
    Touch(looksAt);
}

ThreadSet Scheduler::EnabledLocked(const Participant& self, bool selfCanGo)
{
    const Quiet quiet;
    ThreadSet enabled = 0;
    for (const std::unique_ptr<Participant>& thread : threads)
    {
        bool can = false;
        if (thread.get() == &self && thread->status == Participant::Status::Runnable)
            can = selfCanGo;
        else if (thread->status == Participant::Status::Runnable)
            can = true;
        else if (thread->status == Participant::Status::Blocked || thread->status == Participant::Status::Parked)
        {
            can = thread->canGo();
            if (!can && thread->enabledAfter >= 0)
                steps.back().disabled |= ThreadSet{1} << thread->index;
            if (!can)
                thread->enabledAfter = -1;
            else if (thread->enabledAfter < 0)
                thread->enabledAfter = static_cast<long>(steps.size()) - 1;
        }
        if (can)
            enabled |= ThreadSet{1} << thread->index;
    }
    return enabled;
}

Footprint Scheduler::RunningStepFootprintLocked() const
{
    Footprint footprint;
    for (std::size_t i = steps.back().firstEvent; i < events.size(); ++i)
        AddAccesses(events[i], footprint);
    for (const Access& access : touched)
        AddAccess(footprint, access);
    return footprint;
}

void Scheduler::CloseStepLocked(Footprint footprint)
{
    const std::size_t index = steps.size() - 1;
    Step& step = steps.back();
    step.endEvent = events.size();
    step.footprint = std::move(footprint);
    touched.clear();
    names.Name(step.footprint);
    if (plan == nullptr || index < plan->branch)
        return;
    if (index == plan->branch)
        sleeping = plan->candidates;
    // A sleeping thread wakes once a step that does not commute with its next one has run.
    std::erase_if(sleeping, [&step](const std::pair<int, Footprint>& sleeper) {
        return sleeper.first == step.thread || Dependent(sleeper.second, step.footprint);
    });
}

int Scheduler::ChooseLocked(const Choice& choice, ThreadSet awake)
{
    if (awake == 0)
        return choice.Default();
    if (choice.current >= 0 && Contains(awake, choice.current))
        return choice.current;
    return std::countr_zero(awake);
}

void Scheduler::SwitchLocked(Lock& hold, Participant& self, bool selfCanGo)
{
    if (stopped)
        WaitForEverLocked(hold, self);
    // Every step counts, a choice or not, seen by others or not: a thread that loops while all
    // the others wait for it has no one to give way to, and would otherwise run for ever.
    if (++stepsRun > settings.maxSteps)
    {
        StopLocked(ReplayOutcome::TooLong);
        if (self.status == Participant::Status::Finished)
            return;
        WaitForEverLocked(hold, self);
    }
    // A step that touched nothing another thread can see (the start of a thread up to its first
    // shared access, say) commutes with every other: letting others in before it or after it
    // comes to the same, so there is nothing to choose here.
    Footprint footprint = RunningStepFootprintLocked();
    if (selfCanGo && self.status == Participant::Status::Runnable && footprint.empty())
        return;
    CloseStepLocked(std::move(footprint));
    const ThreadSet enabled = EnabledLocked(self, selfCanGo);
    if (enabled == 0)
    {
        const bool allEnded = std::all_of(threads.begin(), threads.end(), [](const auto& thread) {
            return thread->status == Participant::Status::Finished;
        });
        StopLocked(allEnded ? ReplayOutcome::Completed : ReplayOutcome::Deadlock);
        if (self.status == Participant::Status::Finished)
            return;
        WaitForEverLocked(hold, self);
    }

    Choice choice{enabled, 0, selfCanGo ? self.index : -1};
    choice.chosen = choice.Default();
    long choiceIndex = -1;
    ThreadSet asleep = 0;
    for (const auto& sleeper : sleeping)
        asleep |= ThreadSet{1} << sleeper.first;
    if (std::popcount(enabled) > 1)
    {
        const std::size_t at = choices.size();
        const bool named = at < forced.size() && forced[at] >= 0;
        choiceIndex = static_cast<long>(at);
        if (settings.onChoice)
        {
            const Quiet quiet;
            settings.onChoice(at);
        }
        choice.chosen = ChooseLocked(choice, enabled & ~asleep);
        if (plan != nullptr && steps.size() > plan->branch)
        {
            const std::size_t along = steps.size() - plan->branch - 1;
            if (along < plan->path.size() && Contains(enabled, plan->path[along]))
                choice.chosen = plan->path[along];
        }
        if (named)
        {
            choice.chosen = forced[at];
            if (choice.chosen >= kMostThreads || !Contains(enabled, choice.chosen))
            {
                refused = "choice " + std::to_string(at) + " names thread " + std::to_string(choice.chosen) +
                          ", which cannot run there; threads that can:";
                for (int thread = 0; thread < kMostThreads; ++thread)
                {
                    if (Contains(enabled, thread))
                        refused += ' ' + std::to_string(thread);
                }
                StopLocked(ReplayOutcome::Diverged);
                if (self.status == Participant::Status::Finished)
                    return;
                WaitForEverLocked(hold, self);
            }
        }
        choices.push_back(choice);
        if (!named && choice.chosen != choice.Default() && settings.onScheduleGrown)
        {
            const Quiet quiet;
            settings.onScheduleGrown(ScheduleLocked());
        }
    }

    // A thread asleep runs (every thread that could was asleep): what follows repeats an
    // interleaving already run.
    if (Contains(asleep, choice.chosen))
        sleepBlocked = true;
    Participant& runner = *threads[static_cast<std::size_t>(choice.chosen)];
    Step step;
    step.thread = choice.chosen;
    step.firstEvent = events.size();
    step.enabled = enabled;
    step.current = choice.current;
    step.choice = choiceIndex;
    step.enabler = runner.status == Participant::Status::Runnable ? -1 : runner.enabledAfter;
    step.asleep = asleep;
    step.known = names.Known();
    steps.push_back(std::move(step));
    runner.enabledAfter = -1;
    std::erase_if(sleeping, [&choice](const std::pair<int, Footprint>& sleeper) { return sleeper.first == choice.chosen; });

    if (choice.chosen == self.index)
    {
        // A thread that was about to block or park, whose condition already holds, goes on.
        self.status = Participant::Status::Runnable;
        self.canGo = nullptr;
        self.blockedAt = -1;
        return;
    }
    switches.push_back({events.size(), self.index, choice.chosen, choice.Preempts(choice.chosen)});
    Participant& next = *threads[static_cast<std::size_t>(choice.chosen)];
    next.status = Participant::Status::Runnable;
    next.canGo = nullptr;
    next.blockedAt = -1;
    running = next.index;
    next.turn.notify_one();
    if (self.status == Participant::Status::Finished)
        return;
    self.turn.wait(hold, [&] { return running == self.index; });
}

void Scheduler::StopLocked(ReplayOutcome reached)
{
    outcome = reached;
    stopped = true;
    ended.notify_all();
}

void Scheduler::WaitForEverLocked(Lock& hold, Participant& self)
{
    // The replay is over without this thread: it stays here until the process ends.
    for (;;)
        self.turn.wait(hold);
}

} // namespace host::explore

using namespace host::explore;

void HostWaitUntil(const std::function<bool()>& condition, const std::string& what)
{
    if (Participant* self = Self())
    {
        self->scheduler->WaitUntil(*self, condition, what, {Resource::WindowTree, 0, false});
        return;
    }
    while (!condition())
        Sleep(1);
}

void HostWaitUntilWorkersParked()
{
    if (Participant* self = Self())
        self->scheduler->WaitUntilWorkersParked(*self);
}

void HostExploreNote(int thread, std::string text)
{
    if (Participant* self = Self())
        self->scheduler->Note(thread, std::move(text));
}
