#include "explorer/scheduler.h"

#include "explorer/processor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace host::explore
{

namespace
{

unsigned WINAPI ScenarioThread(void* scenario)
{
    (*static_cast<const std::function<void()>*>(scenario))();
    return 0;
}

} // namespace

void Broken(const char* rule)
{
    std::fprintf(stderr, "win32 host: the explorer's model is broken: %s\n", rule);
    std::abort();
}

Scheduler::Scheduler(const ExploreSettings& settings, std::vector<int> forced, const SleepPlan* plan,
                     ReplayLists* lists)
    : settings(settings), forced(std::move(forced)), plan(plan), lists(lists)
{
    if (lists != nullptr)
    {
        const auto take = [](auto& mine, auto& kept) {
            mine = std::move(kept);
            mine.clear();
        };
        take(choices, lists->choices);
        take(steps, lists->steps);
        take(events, lists->replay.events);
        take(switches, lists->replay.switches);
    }
    choices.reserve(64);
    switches.reserve(32);
    events.reserve(128);
    steps.reserve(128);
    threads.reserve(8);
    arguments.reserve(8);
    // The scenario's thread runs first, alone.
    Step first;
    first.enabled = ThreadSet{1};
    steps.push_back(std::move(first));
}

Participant& Scheduler::Add(DWORD threadId, ThreadProcedure procedure, void* argument)
{
    if (threads.size() >= kMostThreads)
    {
        std::fprintf(stderr, "win32 host: a replay may have at most %d threads\n", kMostThreads);
        std::abort();
    }
    auto participant = std::make_unique<Participant>();
    participant->scheduler = this;
    participant->index = static_cast<int>(threads.size());
    participant->thread.id = threadId;
    participant->thread.world = this;
    participant->thread.place = participant.get();
    participant->procedure = procedure;
    participant->argument = argument;
    participant->bounded = std::find(settings.boundedProcedures.begin(), settings.boundedProcedures.end(),
                                     procedure) != settings.boundedProcedures.end();
    // Thread 0 runs the scenario, whose argument is the explorer's own.
    arguments.push_back(threads.empty() ? nullptr : argument);
    participant->turn = StartTurn(settings.turns, ThreadMain, participant.get());
    threads.push_back(std::move(participant));
    return *threads.back();
}

void Scheduler::Run(const std::function<void()>& scenario)
{
    exploringThread = &Self();
    exploring = ExploringTurn(settings.turns);
    cpu = ProcessorOfThisThread();
    // Thread 0 is a thread of the stand-in like any other, with a handle of its own and an end
    // that takes its windows and its queue with it; the exploring thread makes it.
    auto thread = std::make_shared<ThreadObject>();
    HANDLE hThread = nullptr;
    {
        Lock lock(State().lock);
        thread->threadId = NewThreadId();
        thread->started = true;
        hThread = AddObjectLocked(thread);
    }
    Participant& first = Add(thread->threadId, nullptr, nullptr);
    first.thread.object = thread.get();
    first.block = std::make_unique<StartBlock>(
        StartBlock{thread, ScenarioThread, const_cast<std::function<void()>*>(&scenario), 0});
    exploring->Pass(*first.turn, false);
    BecomeSelf(exploringThread);
    CloseHandle(hThread);
}

void Scheduler::ThreadMain(void* argument)
{
    Participant& self = *static_cast<Participant*>(argument);
    Scheduler& scheduler = *self.scheduler;
    BecomeSelf(&self.thread);
    if (scheduler.settings.turns == TurnTaking::SystemThreads)
        KeepThisThreadOn(scheduler.cpu);
    SetLastError(ERROR_SUCCESS);
    RunThread(self.thread, std::move(self.block));
    // The last pass of the turn: a fiber is never switched to again, a system thread ends here.
    scheduler.Finish(self);
}

bool Scheduler::Start(HostThread& creator, std::unique_ptr<StartBlock> block)
{
    // Threads are numbered by their start, and replays are compared by those numbers: two threads
    // that each start one could number them otherwise in another replay, and the search would
    // take a thread of one replay for another of the next.
    if (Of(creator).index != 0)
        Broken("a thread other than the scenario's own started a thread; under the explorer only the "
               "scenario's thread (0) may start threads, so that every replay numbers them alike");
    // Known to the replay before its creator goes on, so every replay numbers its threads alike.
    block->thread->started = true;
    Participant& participant = Add(block->thread->threadId, block->start, block->argument);
    participant.thread.object = block->thread.get();
    participant.block = std::move(block);
    return true;
}

std::string Scheduler::Schedule() const
{
    std::string schedule;
    for (std::size_t i = 0; i < choices.size(); ++i)
    {
        const Choice& choice = choices[i];
        if (choice.chosen != choice.Default())
            AppendChoice(schedule, i, choice.chosen);
    }
    return schedule;
}

ExploreReplay Scheduler::TakeReplay()
{
    ExploreReplay replay;
    if (lists != nullptr)
    {
        replay.choices = std::move(lists->replay.choices);
        replay.choices.clear();
        replay.threads = std::move(lists->replay.threads);
        replay.threads.clear();
        replay.blockedAt = std::move(lists->replay.blockedAt);
        replay.blockedAt.clear();
    }
    replay.outcome = outcome;
    for (const Choice& choice : choices)
    {
        if (choice.Preempts(choice.chosen))
            ++replay.preemptions;
    }
    replay.schedule = Schedule();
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
        choice.runnableSet = step.enabled;
        choice.current = step.current;
        choice.chosen = step.thread;
        choice.beforeEvent = step.firstEvent;
        replay.choices.push_back(std::move(choice));
    }
    replay.refused = refused;
    return replay;
}

void Scheduler::Point(HostThread& self)
{
    Switch(Of(self), true);
}

void Scheduler::Sleep(HostThread& thread, DWORD)
{
    // A yield: time is not modelled.
    Participant& self = Of(thread);
    ExploreEvent sleep;
    sleep.op = ExploreOp::Sleep;
    sleep.object = Kind::Thread;
    Record(thread, std::move(sleep));
    if (!self.bounded || ++self.sleeps < settings.cycles)
    {
        Switch(self, true);
        return;
    }
    // A worker that has run its cycles waits until its stop is asked for, so that a search ends.
    ExploreEvent park;
    park.op = ExploreOp::Park;
    park.object = Kind::Thread;
    park.value = self.sleeps;
    Record(thread, std::move(park));
    Touch(thread, {Kind::Thread, static_cast<std::uintptr_t>(self.index), true});
    void* const argument = self.argument;
    GiveWay(self, Participant::Status::Parked,
            [this, argument] { return settings.stopRequested && settings.stopRequested(argument); });
}

bool Scheduler::WaitUntil(HostThread& thread, Lock& lock, const std::function<bool()>& ready, DWORD milliseconds,
                          std::vector<ExploreEvent>& keepIfBlocked)
{
    if (ready())
        return true;
    if (milliseconds == 0)
        return false;
    // Time is not modelled: a wait with a finite time-out that cannot be met yet may run out
    // whenever its thread is chosen, before or after what it waits for happens.
    const bool timed = milliseconds != INFINITE;
    lock.unlock();
    for (ExploreEvent& event : keepIfBlocked)
        Record(thread, std::move(event));
    keepIfBlocked.clear();
    Participant& self = Of(thread);
    self.blockedAt = static_cast<long>(events.size()) - 1;
    GiveWay(self, Participant::Status::Blocked, [&ready, timed] {
        if (timed)
            return true;
        Lock hold(State().lock);
        return ready();
    });
    lock.lock();
    const bool met = ready();
    if (!timed && !met)
        Broken("a thread blocked without a time-out was let go on before what it waits for held");
    return met;
}

void Scheduler::GiveWay(Participant& self, Participant::Status status, std::function<bool()> canGo)
{
    if (self.blockedAt < 0)
        self.blockedAt = static_cast<long>(events.size()) - 1;
    self.status = status;
    self.canGo = std::move(canGo);
    Switch(self, false);
}

void Scheduler::Finish(Participant& self)
{
    self.status = Participant::Status::Finished;
    Switch(self, false);
}

void Scheduler::Record(HostThread& thread, ExploreEvent&& event)
{
    event.thread = Of(thread).index;
    if (settings.onEvent)
    {
        const QuietLook quiet;
        settings.onEvent(event);
    }
    events.push_back(std::move(event));
    if (settings.onSteps)
        ShowSteps();
}

void Scheduler::ShowSteps()
{
    ExploreReplay shown;
    shown.events.assign(events.begin() + static_cast<std::ptrdiff_t>(shownEvents), events.end());
    for (; shownSwitches < switches.size() && switches[shownSwitches].beforeEvent < events.size(); ++shownSwitches)
    {
        ExploreSwitch change = switches[shownSwitches];
        change.beforeEvent -= shownEvents;
        shown.switches.push_back(change);
    }
    shownEvents = events.size();
    for (const std::unique_ptr<Participant>& thread : threads)
        shown.threads.push_back({thread->procedure, thread->argument});
    const QuietLook quiet;
    settings.onSteps(shown);
}

void Scheduler::Touch(HostThread&, const Access& access)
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
        if (thread->thread.id == threadId)
            return thread->index;
    }
    return -1;
}

bool Scheduler::WorkersParked() const
{
    return std::all_of(threads.begin(), threads.end(), [](const std::unique_ptr<Participant>& thread) {
        return !thread->bounded || thread->status == Participant::Status::Parked ||
               thread->status == Participant::Status::Finished;
    });
}

void Scheduler::WaitUntilWorkersParked(HostThread& self)
{
    WaitUntilCondition(self, [this] { return WorkersParked(); }, "every worker has run its cycles",
                       {Kind::Thread, kEveryKey, false});
}

void Scheduler::WaitForCondition(HostThread& self, const std::function<bool()>& condition, const std::string& what)
{
    WaitUntilCondition(self, condition, what, {Kind::WindowTree, 0, false});
}

void Scheduler::WaitUntilCondition(HostThread& thread, const std::function<bool()>& condition, const std::string& what,
                                   Access looksAt)
{
    Participant& self = Of(thread);
    Switch(self, true);
    bool met = false;
    {
        const QuietLook quiet;
        met = condition();
    }
    if (!met)
    {
        ExploreEvent wait;
        wait.op = ExploreOp::WaitUntil;
        wait.text = what;
        Record(thread, std::move(wait));
        self.blockedAt = static_cast<long>(events.size()) - 1;
        GiveWay(self, Participant::Status::Blocked, condition);
    }
    Touch(thread, looksAt);
}

ThreadSet Scheduler::Enabled(const Participant& self, bool selfCanGo)
{
    // Only a waiting thread's test looks at the program, and most points have none to make.
    std::optional<QuietLook> quiet;
    ThreadSet enabled = 0;
    for (const std::unique_ptr<Participant>& thread : threads)
    {
        // A suspended thread cannot run, whatever it would do next, until it is resumed: not even
        // a thread made suspended, to find that out. A thread held so, or blocked, or parked, goes
        // on only after the step that let it (its enabler).
        const bool suspended = thread->status != Participant::Status::Finished && thread->thread.object != nullptr &&
                               thread->thread.object->suspendCount.load() != 0;
        const bool waits =
            thread->status == Participant::Status::Blocked || thread->status == Participant::Status::Parked;
        // A blocked thread suspended by the step just run could have taken its next step before
        // that step, had what it waits for come first: the two race, as for a thread that could go on.
        const bool newlySuspended = suspended && !thread->suspendedLast;
        thread->suspendedLast = suspended;
        if (newlySuspended && thread->status == Participant::Status::Blocked && thread.get() != &self &&
            !steps.empty())
            steps.back().suspendedWaiting |= ThreadSet{1} << thread->index;
        // A thread cannot come before the step that resumed it, whether or not it could go on then.
        if (suspended)
        {
            thread->wasSuspended = true;
            thread->resumedAfter = -1;
        }
        else if (thread->wasSuspended && thread->resumedAfter < 0 && !steps.empty())
        {
            thread->resumedAfter = static_cast<long>(steps.size()) - 1;
        }
        bool can = false;
        if (!suspended && !waits && !thread->held)
        {
            can = thread->status == Participant::Status::Runnable && (thread.get() != &self || selfCanGo);
        }
        else if (thread->status != Participant::Status::Finished)
        {
            // Another thread that could go on, whether it was running or had been let go, and
            // cannot now was stopped by the step just run (a thread that blocks stops itself).
            const bool couldGo = thread.get() != &self && (!thread->held || thread->enabledAfter >= 0);
            thread->held = true;
            // What a blocked thread waits for may come while it is suspended, or before: it
            // could not have gone on before that step either.
            if (waits && !quiet)
                quiet.emplace();
            const bool met = waits && thread->canGo();
            if (!met)
                thread->metAfter = -1;
            else if (thread->metAfter < 0)
                thread->metAfter = static_cast<long>(steps.size()) - 1;
            can = !suspended && (!waits || met);
            if (!can && couldGo)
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

void Scheduler::CloseStep()
{
    const std::size_t index = steps.size() - 1;
    Step& step = steps.back();
    step.endEvent = events.size();
    // A step that another thread can see is one a suspension of its thread would have held back:
    // it looks at whether its thread may run, which SuspendThread and ResumeThread change.
    if (!touched.empty())
        AddAccess(touched, {Kind::Thread, SuspensionKey(step.thread), false});
    step.footprint = std::move(touched);
    touched.clear();
    names.Name(step.footprint);
    if (plan == nullptr || index < plan->branch)
        return;
    if (index == plan->branch)
        sleeping = *plan->candidates;
    // A sleeping thread wakes once a step that does not commute with its next one has run.
    std::erase_if(sleeping, [&step](const std::pair<int, Footprint>& sleeper) {
        return sleeper.first == step.thread || Dependent(sleeper.second, step.footprint);
    });
}

int Scheduler::Choose(const Choice& choice, ThreadSet awake)
{
    if (awake == 0)
        return choice.Default();
    if (choice.current >= 0 && Contains(awake, choice.current))
        return choice.current;
    return std::countr_zero(awake);
}

void Scheduler::Switch(Participant& self, bool selfCanGo)
{
    if (Lock::HeldHere())
        Broken("a scheduling point was reached with the stand-in's lock held; the next thread, on this same "
               "system thread, would wait for it for good");
    // Every step counts, a choice or not, seen by others or not: a thread that loops while all
    // the others wait for it has no one to give way to, and would otherwise run for ever.
    if (++stepsRun > settings.maxSteps)
    {
        Stop(self, ReplayOutcome::TooLong);
        return;
    }
    // A step that touched nothing another thread can see (the start of a thread up to its first
    // shared access, say) commutes with every other: letting others in before it or after it
    // comes to the same, so there is nothing to choose here.
    if (selfCanGo && self.status == Participant::Status::Runnable && touched.empty())
        return;
    CloseStep();
    const ThreadSet enabled = Enabled(self, selfCanGo);
    if (enabled == 0)
    {
        const bool allEnded = std::all_of(threads.begin(), threads.end(), [](const auto& thread) {
            return thread->status == Participant::Status::Finished;
        });
        Stop(self, allEnded ? ReplayOutcome::Completed : ReplayOutcome::Deadlock);
        return;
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
            const QuietLook quiet;
            settings.onChoice(at);
        }
        choice.chosen = Choose(choice, enabled & ~asleep);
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
                Stop(self, ReplayOutcome::Diverged);
                return;
            }
        }
        choices.push_back(choice);
        if (!named && choice.chosen != choice.Default() && settings.onScheduleGrown)
        {
            const QuietLook quiet;
            settings.onScheduleGrown(Schedule());
        }
    }

    // A thread asleep runs (every thread that could was asleep): what follows repeats an
    // interleaving already run.
    if (Contains(asleep, choice.chosen))
        sleepBlocked = true;
    Participant& next = *threads[static_cast<std::size_t>(choice.chosen)];
    Step& step = steps.emplace_back();
    step.thread = choice.chosen;
    step.firstEvent = events.size();
    step.enabled = enabled;
    step.current = choice.current;
    step.choice = choiceIndex;
    step.enabler = next.enabledAfter;
    step.metBy = next.metAfter != next.enabledAfter ? next.metAfter : -1;
    step.resumedBy =
        next.resumedAfter != next.enabledAfter && next.resumedAfter != step.metBy ? next.resumedAfter : -1;
    next.metAfter = -1;
    next.wasSuspended = false;
    next.resumedAfter = -1;
    next.held = false;
    step.asleep = asleep;
    step.known = names.Known();
    next.enabledAfter = -1;
    std::erase_if(sleeping, [&choice](const std::pair<int, Footprint>& sleeper) { return sleeper.first == choice.chosen; });

    // A thread that was about to block or park, whose condition already holds, goes on; so does
    // a blocked thread chosen to run.
    next.status = Participant::Status::Runnable;
    next.canGo = nullptr;
    next.blockedAt = -1;
    if (choice.chosen == self.index)
        return;
    switches.push_back({events.size(), self.index, choice.chosen, choice.Preempts(choice.chosen)});
    running = next.index;
    const bool last = self.status == Participant::Status::Finished;
    self.turn->Pass(*next.turn, last);
    // The turn is back: this thread runs again, as itself.
    if (!last)
        BecomeSelf(&self.thread);
}

void Scheduler::Stop(Participant& self, ReplayOutcome reached)
{
    outcome = reached;
    // A thread that has not finished stays where it stands until the process ends.
    const bool finished = self.status == Participant::Status::Finished;
    self.turn->Pass(*exploring, finished);
    if (!finished)
        Broken("a thread of a replay that is over was given the turn again");
}

} // namespace host::explore

using namespace host;
using namespace host::explore;

void HostWaitUntil(const std::function<bool()>& condition, const std::string& what)
{
    HostThread& self = Self();
    self.world->WaitForCondition(self, condition, what);
}

void HostWaitUntilWorkersParked()
{
    HostThread& self = Self();
    self.world->WaitUntilWorkersParked(self);
}

void HostExploreNote(int thread, std::string text)
{
    HostThread& self = Self();
    self.world->Note(thread, std::move(text));
}
