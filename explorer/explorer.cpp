// The search over schedules: depth first, each replay from a fresh start.
//
// With a bound on preemptions, the plain search: after a replay, the deepest choice that still
// has an untried thread within the bound is changed, everything before it is kept, and the rest
// runs by default.
//
// Without a bound, the reduced search (optimal dynamic partial-order reduction with wakeup trees
// and sleep sets, after Flanagan and Godefroid, and Abdulla, Aronis, Jonsson and Sagonas). Two
// schedules that differ only in the order of steps that commute (dependency.h) end alike, so
// of each such class one schedule is enough. After a replay, every race in it (two dependent
// steps of different threads, with nothing in between that orders them) is a place where the
// other order might lead somewhere new: the state before the first step of the race gets the
// steps that lead to that other order in its wakeup tree, unless a thread already tried or
// asleep there could begin them. The next replay follows the tree's branch step by step.
// Threads already tried at a state sleep in the replays that branch off later from it, until a
// step runs that does not commute with theirs, so no class is run twice (docs/optimal-search.md).
#include "explorer/explorer.h"

#include <array>
#include <bit>
#include <algorithm>
#include <memory>
#include <utility>

#include "explorer/dependency.h"
#include "explorer/scheduler.h"

namespace host::explore
{

namespace
{

// The order in which the threads of one choice are tried: the default, then the others by index.
std::vector<int> TryOrder(const Choice& choice)
{
    std::vector<int> order{choice.Default()};
    for (int thread = 0; thread < kMostThreads; ++thread)
    {
        if (Contains(choice.enabled, thread) && thread != order.front())
            order.push_back(thread);
    }
    return order;
}

// The forced choices of the next schedule, or false when none is left within the bound.
bool NextSchedule(const std::vector<Choice>& choices, int bound, std::vector<int>& forced)
{
    std::vector<int> preemptionsBefore(choices.size() + 1, 0);
    for (std::size_t i = 0; i < choices.size(); ++i)
        preemptionsBefore[i + 1] = preemptionsBefore[i] + (choices[i].Preempts(choices[i].chosen) ? 1 : 0);

    for (std::size_t i = choices.size(); i-- > 0;)
    {
        const Choice& choice = choices[i];
        const std::vector<int> order = TryOrder(choice);
        std::size_t tried = 0;
        while (order[tried] != choice.chosen)
            ++tried;
        for (std::size_t next = tried + 1; next < order.size(); ++next)
        {
            const int thread = order[next];
            if (preemptionsBefore[i] + (choice.Preempts(thread) ? 1 : 0) > bound)
                continue;
            // A choice that took the default needs no forcing: the replay takes it again.
            forced.assign(i + 1, -1);
            for (std::size_t j = 0; j < i; ++j)
                forced[j] = choices[j].chosen != choices[j].Default() ? choices[j].chosen : -1;
            forced[i] = thread;
            return true;
        }
    }
    return false;
}

// Forced choices as "choice:thread,choice:thread", the form a replay's schedule is given in.
std::string ScheduleText(const std::vector<int>& forced)
{
    std::string text;
    for (std::size_t i = 0; i < forced.size(); ++i)
    {
        if (forced[i] >= 0)
            AppendChoice(text, i, forced[i]);
    }
    return text;
}

// "choice:thread,choice:thread" back into its pairs; false if it does not read as such: each
// number is a run of digits, short enough that no choice or thread it names wraps around.
bool ParseSchedule(const std::string& schedule, std::vector<std::pair<std::size_t, int>>& pairs)
{
    constexpr std::size_t kMostDigits = 9;
    pairs.clear();
    std::size_t at = 0;
    const auto number = [&](long& value) {
        const std::size_t from = at;
        value = 0;
        while (at < schedule.size() && schedule[at] >= '0' && schedule[at] <= '9')
            value = value * 10 + (schedule[at++] - '0');
        return at > from && at - from <= kMostDigits;
    };
    while (at < schedule.size())
    {
        long choice = 0;
        long thread = 0;
        if (!number(choice) || at >= schedule.size() || schedule[at++] != ':' || !number(thread))
            return false;
        if (at < schedule.size() && (schedule[at++] != ',' || at == schedule.size()))
            return false;
        pairs.emplace_back(static_cast<std::size_t>(choice), static_cast<int>(thread));
    }
    return true;
}

// What the search keeps of one replay besides what it hands to the visitor.
struct RunRecord
{
    std::vector<Choice> choices;
    std::vector<Step> steps;
    bool sleepBlocked = false;
    // How many threads the replay had: none of its steps is of a thread beyond them.
    std::size_t threads = 1;
};

// Replays that did not complete, with their threads where they stood: kept, and reachable, for as
// long as the process lives.
std::vector<std::unique_ptr<Scheduler>>& Stuck()
{
    static auto* const stuck = new std::vector<std::unique_ptr<Scheduler>>;
    return *stuck;
}

// Runs one replay. `shown`, if given, is its schedule as the replay will name it: a choice
// forced to what is the default there anyway is left out.
ExploreReplay RunOnce(const ExploreSettings& settings, const std::function<void()>& scenario,
                      std::vector<int> forced, RunRecord* record, const SleepPlan* plan = nullptr,
                      const std::vector<int>* shown = nullptr, ReplayLists* lists = nullptr)
{
    if (settings.beforeEachReplay)
        settings.beforeEachReplay(ScheduleText(shown != nullptr ? *shown : forced));
    host::ForgetClosedHandles();
    if (record != nullptr && lists != nullptr)
    {
        lists->choices = std::move(record->choices);
        lists->steps = std::move(record->steps);
    }
    auto scheduler = std::make_unique<Scheduler>(settings, std::move(forced), plan, lists);
    scheduler->Run(scenario);
    ExploreReplay replay = scheduler->TakeReplay();
    if (record != nullptr)
    {
        record->choices = scheduler->TakeChoices();
        record->steps = scheduler->TakeSteps();
        record->sleepBlocked = scheduler->SleepBlocked();
        record->threads = std::max<std::size_t>(1, replay.threads.size());
        for (std::size_t k = 0; settings.keepSteps && k < record->steps.size(); ++k)
        {
            const Step& step = record->steps[k];
            ExploreStep kept{step.thread, step.firstEvent, step.endEvent, {}};
            for (const Access& access : step.footprint)
                kept.touched.push_back({static_cast<unsigned char>(access.resource), access.key, access.write});
            replay.steps.push_back(std::move(kept));
        }
    }
    if (replay.outcome != ReplayOutcome::Completed)
        Stuck().push_back(std::move(scheduler));
    return replay;
}

// A step as the reduced search keeps it: the thread, and what its step touched.
using Move = std::pair<int, Footprint>;

// A wakeup tree (Abdulla, Aronis, Jonsson and Sagonas): from one state, the sequences of steps
// still to run there, each the way into a class of schedules that no replay has run yet. A node
// is one step of such a sequence; its children are what may follow it, in the order they came.
struct Wakeup
{
    int thread = -1;
    Footprint footprint;
    std::vector<Wakeup> children;
};

// A state of the reduced search: the one before a step of the current replay.
struct Node
{
    ThreadSet enabled = 0;
    int current = -1; // the thread that could have gone on, or -1
    long choice = -1; // index among the replay's choices; -1 where only one thread could run
    int ran = 0;      // the thread whose step the current replay took from here
    // What is still to run from here, each branch waiting its turn. The branch the current replay
    // took is not among them: its steps below are the next states' own trees.
    std::vector<Wakeup> wakeup;
    // Asleep on arrival: those of the sleepers of the replay that came here first (the plan's
    // candidates, each with the footprint of its next step) that are in `asleep`. Shared, not
    // copied: every state of a replay after its branch has them.
    std::shared_ptr<const std::vector<Move>> sleepers;
    ThreadSet asleep = 0;
    // The footprint of the step each thread tried from here took, but for the current replay's:
    // that is its own step here, until the search branches off here.
    std::vector<Move> tried;

    // Drops the waiting branches whose first step cannot run here (none should), and says
    // whether one is left.
    bool Pending()
    {
        wakeup.erase(std::remove_if(wakeup.begin(), wakeup.end(),
                                    [this](const Wakeup& branch) { return !Contains(enabled, branch.thread); }),
                     wakeup.end());
        return !wakeup.empty();
    }
};

// The states of the current replay, kept in place: those past the depth keep the memory of
// their lists for the next replay's states, most of which share all but their last few states
// with the one before.
class NodeStack
{
public:
    std::size_t size() const { return depth; }
    Node& operator[](std::size_t k) { return nodes[k]; }

    // Drops the states from `keep` on.
    void Truncate(std::size_t keep) { depth = std::min(depth, keep); }

    // A state past the last, its lists empty.
    Node& Push()
    {
        if (depth == nodes.size())
            nodes.emplace_back();
        Node& node = nodes[depth++];
        node.wakeup.clear();
        node.sleepers.reset();
        node.asleep = 0;
        node.tried.clear();
        return node;
    }

private:
    std::vector<Node> nodes;
    std::size_t depth = 0;
};

// The happens-before order of one replay's steps, as vector clocks: clock[j][t] is one more than
// the index of the last step of thread t that step j cannot be moved before. The next replay
// shares its first steps with this one (all those before the state it branches off at), so
// what they gave the order is kept: each step's changes to the histories are logged and undone
// from the branch on, and only the steps after it are worked out again.
class HappensBefore
{
public:
    // Starts the order of another replay whose first `shared` steps are those of the replay
    // worked out last; returns how many of them it kept (fewer where the threads outgrew the
    // clocks, which are then worked out afresh).
    std::size_t Begin(const std::vector<Step>& replaySteps, std::size_t threads, std::size_t shared)
    {
        stepsOf = &replaySteps;
        slotsOf = ~std::size_t{0};
        std::size_t kept = std::min(shared, added.size());
        if (threads > width)
        {
            width = threads;
            kept = 0;
        }
        while (added.size() > kept)
            Undo();
        if (kept == 0)
            lastOf.assign(width, -1);
        clocks.resize(replaySteps.size() * width);
        std::fill(clocks.begin() + static_cast<std::ptrdiff_t>(kept * width), clocks.end(), 0);
        return kept;
    }

    // Whether step i must come before step k in every equivalent schedule.
    bool Before(std::size_t i, std::size_t k) const
    {
        return Clock(k)[static_cast<std::size_t>((*stepsOf)[i].thread)] >= i + 1;
    }

    // Steps i < j that j depends on directly, per thing touched: the last change, and the
    // looks since it when j changes it. Steps before those are ordered through them.
    const std::vector<std::size_t>& Predecessors(std::size_t j)
    {
        found.clear();
        slotsOf = j;
        slotsOfStep.clear();
        const auto add = [this](long index) {
            if (index >= 0 && std::find(found.begin(), found.end(), static_cast<std::size_t>(index)) == found.end())
                found.push_back(static_cast<std::size_t>(index));
        };
        for (const Access& access : (*stepsOf)[j].footprint)
        {
            slotsOfStep.push_back(access.key == kEveryKey ? -1 : Of(access));
            if (access.key == kEveryKey)
            {
                for (const int slot : touched)
                {
                    if (histories[static_cast<std::size_t>(slot)].resource == access.resource)
                        add(histories[static_cast<std::size_t>(slot)].lastChange);
                }
                continue;
            }
            const History& history = histories[static_cast<std::size_t>(slotsOfStep.back())];
            add(history.lastChange);
            if (!access.write)
                continue;
            // Each list is kept newest first; they are taken in the order the looks came.
            const auto addLooks = [&](int newest, long after) {
                gathered.clear();
                for (int look = newest; look >= 0; look = looks[static_cast<std::size_t>(look)].older)
                    gathered.push_back(looks[static_cast<std::size_t>(look)].step);
                for (auto look = gathered.rbegin(); look != gathered.rend(); ++look)
                {
                    if (*look > after)
                        add(*look);
                }
            };
            addLooks(history.looks, -1);
            addLooks(looksAtEvery[static_cast<std::size_t>(access.resource)], history.lastChange);
        }
        return found;
    }

    // Gives step j, the next one, its clock from its thread's last step (or, for a thread's
    // first step, the step that started it), from each step that let it go on if it was held (it
    // could not have come before those, whatever they touched: a resumption and a resumed
    // thread's first step, say, or the answer to a send and a resumption after it) and from its
    // predecessors; then j becomes part of the history.
    void Add(std::size_t j, const std::vector<std::size_t>& predecessors, long startedBy, const Step& step)
    {
        if (j != added.size())
            Broken("the order of a replay's steps was given a step out of turn; each step's clock is made from "
                   "those of the steps before it");
        const auto thread = static_cast<std::size_t>((*stepsOf)[j].thread);
        added.push_back({undo.size(), looks.size(), touched.size(), static_cast<int>(thread), lastOf[thread]});
        std::uint32_t* clock = &clocks[j * width];
        const auto join = [this, clock](std::size_t other) {
            const std::uint32_t* from = &clocks[other * width];
            for (std::size_t t = 0; t < width; ++t)
                clock[t] = std::max(clock[t], from[t]);
        };
        if (lastOf[thread] >= 0)
            join(static_cast<std::size_t>(lastOf[thread]));
        else if (startedBy >= 0)
            join(static_cast<std::size_t>(startedBy));
        for (const long needed : {step.enabler, step.metBy, step.resumedBy})
        {
            if (needed >= 0)
                join(static_cast<std::size_t>(needed));
        }
        for (const std::size_t p : predecessors)
            join(p);
        clock[thread] = static_cast<std::uint32_t>(j + 1);
        lastOf[thread] = static_cast<long>(j);
        const Footprint& footprint = (*stepsOf)[j].footprint;
        for (std::size_t m = 0; m < footprint.size(); ++m)
        {
            const Access& access = footprint[m];
            if (access.key == kEveryKey)
            {
                // Only looks span every key.
                int& newest = looksAtEvery[static_cast<std::size_t>(access.resource)];
                undo.push_back({-1 - static_cast<int>(access.resource), -1, newest});
                looks.push_back({static_cast<long>(j), newest});
                newest = static_cast<int>(looks.size()) - 1;
                continue;
            }
            // Found already if the step's predecessors were looked for.
            const int slot = slotsOf == j ? slotsOfStep[m] : Of(access);
            History& history = histories[static_cast<std::size_t>(slot)];
            if (!history.touched)
            {
                history.touched = true;
                touched.push_back(slot);
            }
            undo.push_back({slot, history.lastChange, history.looks});
            if (access.write)
            {
                history.lastChange = static_cast<long>(j);
                history.looks = -1;
            }
            else
            {
                looks.push_back({static_cast<long>(j), history.looks});
                history.looks = static_cast<int>(looks.size()) - 1;
            }
        }
    }

    long LastOf(int thread) const { return lastOf[static_cast<std::size_t>(thread)]; }

private:
    struct History
    {
        Kind resource = Kind::Memory;
        std::uintptr_t key = 0;
        long lastChange = -1;
        // The newest look since the last change, in `looks` (-1: none).
        int looks = -1;
        // Touched by the steps added so far.
        bool touched = false;
    };
    // A look at a thing: the step, and the look before it since the thing's last change.
    struct Look
    {
        long step;
        int older;
    };
    // What a step changed, to be put back: a history's last change and newest look (slot -1 - k:
    // the newest look at every thing of kind k).
    struct Undone
    {
        int slot;
        long lastChange;
        int looks;
    };
    struct Added
    {
        std::size_t firstUndo;
        std::size_t firstLook;
        std::size_t firstTouched;
        int thread;
        long lastOf;
    };

    // Takes the last step added out of the order.
    void Undo()
    {
        const Added step = added.back();
        added.pop_back();
        while (undo.size() > step.firstUndo)
        {
            const Undone& change = undo.back();
            if (change.slot < 0)
            {
                looksAtEvery[static_cast<std::size_t>(-1 - change.slot)] = change.looks;
            }
            else
            {
                History& history = histories[static_cast<std::size_t>(change.slot)];
                history.lastChange = change.lastChange;
                history.looks = change.looks;
            }
            undo.pop_back();
        }
        looks.resize(step.firstLook);
        for (; touched.size() > step.firstTouched; touched.pop_back())
            histories[static_cast<std::size_t>(touched.back())].touched = false;
        lastOf[static_cast<std::size_t>(step.thread)] = step.lastOf;
    }

    // The history of a thing, by name: a table of slots, open addressed. A thing first met in a
    // replay undone stays, with no change and no look, as if never touched; those the steps added
    // have touched are in `touched`, in the order they came to them.
    int Of(const Access& access)
    {
        if (slots.empty() || histories.size() * 2 >= slots.size())
        {
            slots.assign(std::max<std::size_t>(64, slots.size() * 2), -1);
            for (std::size_t h = 0; h < histories.size(); ++h)
                slots[Probe(histories[h].resource, histories[h].key)] = static_cast<int>(h);
        }
        const std::size_t at = Probe(access.resource, access.key);
        if (slots[at] < 0)
        {
            slots[at] = static_cast<int>(histories.size());
            histories.push_back({access.resource, access.key, -1, -1, false});
        }
        return slots[at];
    }

    // Where the thing's slot is, or the free one it would take.
    std::size_t Probe(Kind resource, std::uintptr_t key) const
    {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 32) ^ static_cast<std::size_t>(resource);
        for (at &= mask;; at = (at + 1) & mask)
        {
            const int slot = slots[at];
            if (slot < 0 || (histories[static_cast<std::size_t>(slot)].resource == resource &&
                             histories[static_cast<std::size_t>(slot)].key == key))
                return at;
        }
    }

    const std::uint32_t* Clock(std::size_t j) const { return &clocks[j * width]; }

    const std::vector<Step>* stepsOf = nullptr;
    std::size_t width = 0;
    std::vector<std::uint32_t> clocks;
    std::vector<long> lastOf;
    std::vector<History> histories;
    std::vector<int> slots;
    std::vector<int> touched;
    std::vector<Look> looks;
    std::array<int, kKinds> looksAtEvery = MakeNoLooks();
    std::vector<Undone> undo;
    std::vector<Added> added;
    std::vector<std::size_t> found;
    std::vector<long> gathered;
    // The slots of the accesses of step `slotsOf`, as Predecessors found them.
    std::size_t slotsOf = ~std::size_t{0};
    std::vector<int> slotsOfStep;

    static std::array<int, kKinds> MakeNoLooks()
    {
        std::array<int, kKinds> none{};
        none.fill(-1);
        return none;
    }
};

// The thread each thread was started by, as the index of the step that started it; those
// started before step `from` are as the last replay found them.
void StartSteps(const std::vector<Step>& steps, const std::vector<ExploreEvent>& events, std::size_t from,
                std::vector<long>& startedBy)
{
    for (long& start : startedBy)
    {
        if (start >= static_cast<long>(from))
            start = -1;
    }
    for (std::size_t j = from; j < steps.size(); ++j)
    {
        for (std::size_t e = steps[j].firstEvent; e < steps[j].endEvent && e < events.size(); ++e)
        {
            const ExploreEvent& event = events[e];
            if (event.op != ExploreOp::Start || event.other < 0)
                continue;
            if (startedBy.size() <= static_cast<std::size_t>(event.other))
                startedBy.resize(static_cast<std::size_t>(event.other) + 1, -1);
            startedBy[static_cast<std::size_t>(event.other)] = static_cast<long>(j);
        }
    }
}

// Some steps of this replay after a state, in order, by index: a race's other order.
struct Sequence
{
    const std::vector<Step>& steps;
    // How many things the replay had named at the state: what it named later may be something
    // else in the replays that footprints kept at the state came from.
    const FirstTouchNames::Counts& known;
    // The analysis's own list, used again for each race: a search reverses millions of them.
    std::vector<std::size_t>& at;
    // The race's first step, which the sequence is to run before (-1: none).
    long then = -1;

    const Step& operator[](std::size_t m) const { return steps[at[m]]; }
};

// Whether a footprint kept from another replay that shares the state does not commute with a
// step of this one: the step's later names stand for anything of their kind.
bool DependentFrom(const Footprint& kept, const Footprint& step, const FirstTouchNames::Counts& known)
{
    for (const Access& access : step)
    {
        const Access widened = Widened(access, known);
        for (const Access& other : kept)
        {
            if (Dependent(other, widened))
                return true;
        }
    }
    return false;
}

// Whether the sequence could as well begin with `thread`'s step (one of its weak initials): the
// thread's first step in it comes after none of the others there, or, where the thread takes no
// part in it, its step (`footprint`, kept from another replay) commutes with every one.
bool WeakInitial(int thread, const Footprint& footprint, const Sequence& sequence)
{
    for (std::size_t m = 0; m < sequence.at.size(); ++m)
    {
        if (sequence[m].thread != thread)
            continue;
        for (std::size_t l = 0; l < m; ++l)
        {
            if (Dependent(sequence[l].footprint, sequence[m].footprint))
                return false;
        }
        return true;
    }
    for (std::size_t m = 0; m < sequence.at.size(); ++m)
    {
        if (DependentFrom(footprint, sequence[m].footprint, sequence.known))
            return false;
    }
    return true;
}

// Whether a thread asleep or tried at the state already leads into the class of the sequence
// run before the race's first step: it could begin the sequence, and where it takes no part in
// it, it commutes with that first step too (else, run first, it changes what that step does: a
// close of the handle a later set-and-wait uses, and the class the race asked for is another).
bool LeadsInto(int thread, const Footprint& footprint, const Sequence& sequence)
{
    if (!WeakInitial(thread, footprint, sequence))
        return false;
    const bool takesPart = std::any_of(sequence.at.begin(), sequence.at.end(),
                                       [&](std::size_t k) { return sequence.steps[k].thread == thread; });
    return takesPart || sequence.then < 0 ||
           !DependentFrom(footprint, sequence.steps[static_cast<std::size_t>(sequence.then)].footprint, sequence.known);
}

// Adds a sequence to a state's wakeup tree, unless a branch there already leads into its class:
// down the branches that could begin it, taking each one's step out of it, until it is used up.
// What is left becomes a new branch, the last at the level where nothing more of it was found,
// or grows the leaf it came to: a leaf still to run would go on by default, and the default
// may be another class (the step it ran past, asleep there, then keeps the sequence's next
// step from being tried).
// It uses the sequence's list up.
void Insert(Node& node, Sequence sequence)
{
    // The branch the current replay took at the state itself is never one (nor is it among the
    // state's branches): the race's first step is its first step, and the sequence's last step
    // does not commute with it.
    std::vector<Wakeup>* level = &node.wakeup;
    for (;;)
    {
        Wakeup* into = nullptr;
        for (std::size_t c = 0; c < level->size() && into == nullptr; ++c)
        {
            if (WeakInitial((*level)[c].thread, (*level)[c].footprint, sequence))
                into = &(*level)[c];
        }
        if (into == nullptr)
            break;
        const auto own = std::find_if(sequence.at.begin(), sequence.at.end(),
                                      [&](std::size_t k) { return sequence.steps[k].thread == into->thread; });
        if (own != sequence.at.end())
            sequence.at.erase(own);
        if (sequence.at.empty())
            return;
        level = &into->children;
        if (level->empty())
            break;
    }
    if (level == &node.wakeup && !Contains(node.enabled, sequence[0].thread))
        return;
    for (std::size_t m = 0; m < sequence.at.size(); ++m)
    {
        level->push_back({sequence[m].thread, Widened(sequence[m].footprint, sequence.known), {}});
        level = &level->back().children;
    }
}

// Adds a race's other order to a state's wakeup tree, unless a thread asleep there, or tried
// there already (the current replay's step there, `taken`, among them), leads into it (LeadsInto).
void Offer(Node& node, const Step& taken, const Sequence& sequence)
{
    for (std::size_t s = 0; node.sleepers != nullptr && s < node.sleepers->size(); ++s)
    {
        const auto& [thread, footprint] = (*node.sleepers)[s];
        if (Contains(node.asleep, thread) && LeadsInto(thread, footprint, sequence))
            return;
    }
    for (const auto& [thread, footprint] : node.tried)
    {
        if (LeadsInto(thread, footprint, sequence))
            return;
    }
    if (LeadsInto(taken.thread, taken.footprint, sequence))
        return;
    Insert(node, sequence);
}

// The race between steps i and j (i before j, of different threads, dependent, nothing between
// that orders them): its other order is the replay's steps after i that do not come after it,
// as they ran, then j's thread. Unless a thread asleep or tried at the state before i could
// begin that sequence as well (its class is run already, or is being run), it goes into the
// state's wakeup tree.
void Reverse(std::size_t i, std::size_t j, const std::vector<Step>& steps, const HappensBefore& order, Node& node,
             std::vector<std::size_t>& at)
{
    at.clear();
    const Sequence sequence{steps, steps[i].known, at, static_cast<long>(i)};
    for (std::size_t k = i + 1; k < steps.size(); ++k)
    {
        if (k != j && !order.Before(i, k))
            at.push_back(k);
    }
    at.push_back(j);
    Offer(node, steps[i], sequence);
}


// For each step, the earlier steps it could not have come before, whatever ran first: steps that,
// tried first, could only wait for it, unseen by anyone, and come to the same. A join without a
// time-out needs the end of the thread it joins, a GetMessageA the post of the message it takes
// unless a WM_QUIT was pending (tried first, it finds the queue without it and waits; a post or
// send of another thread that could wake it earlier races with this one and is tried on its own), a wait for every worker's
// cycles the parking of each, a parked worker the store of its stop. A blocked thread's step needs
// the step that let it go on (Step::enabler). Nothing else does: a peek, a poll, a wait whose
// time-out could have run out, a send handled where a posted message could have been taken
// instead, each could have come first and seen something else.
//
// What working out the needs keeps between steps, kept for the next replay: as for the order of
// the steps, what each step changed is logged, and undone from the step the next replay
// branches off at, so that the steps it shares are not gone through again.
class NeedsWork
{
public:
    void Work(const std::vector<Step>& steps, std::size_t threads, const std::vector<ExploreEvent>& events,
              std::size_t from, std::vector<std::vector<std::size_t>>& needs)
    {
        width = std::max(width, threads);
        if (queues.size() < width)
            queues.resize(width);
        ends.resize(width, -1);
        parked.resize(width, 0);
        // Back to where the state stood before step `from`.
        from = std::min(from, stepStarts.size());
        while (stepStarts.size() > from)
        {
            const std::size_t start = stepStarts.back();
            stepStarts.pop_back();
            while (log.size() > start)
            {
                Undo(log.back());
                log.pop_back();
            }
        }
        // A message still queued is named by its post's place in the trace, the same in every
        // replay that shares the steps up to it; its window's handle need not be.
        eventsOf = &events;
        for (const std::vector<Queued>& queue : queues)
        {
            for (const Queued& queued : queue)
            {
                if (queued.step >= steps.size() || queued.event < steps[queued.step].firstEvent ||
                    queued.event >= steps[queued.step].endEvent || events[queued.event].op != ExploreOp::Post)
                    Broken("a message posted in a step that a replay shares with the one before is not at the same "
                           "place in its trace; the steps a replay shares must record the same events");
            }
        }
        for (std::size_t j = from; j < needs.size() && j < steps.size(); ++j)
            needs[j].clear();
        needs.resize(steps.size());
        for (std::size_t j = from; j < steps.size(); ++j)
        {
            stepStarts.push_back(log.size());
            WorkOut(steps, events, j, needs[j]);
        }
    }

private:
    // A posted message still in its queue, with the step that posted it.
    struct Queued
    {
        std::size_t event;
        std::size_t step;
    };
    // One change, to be undone: a thread's parking or end, a variable's last change (new, or
    // `old` before), the parks, a message posted (to the back of `queue`) or taken out (at `at`).
    struct Change
    {
        enum class What
        {
            Parked,
            End,
            LastChange,
            NewLastChange,
            Park,
            Posted,
            Taken,
        } what;
        std::size_t at;
        long old;
        Queued message;
    };

    void Undo(const Change& change)
    {
        switch (change.what)
        {
        case Change::What::Parked:
            parked[change.at] = static_cast<char>(change.old);
            break;
        case Change::What::End:
            ends[change.at] = change.old;
            break;
        case Change::What::LastChange:
            lastChange[change.at].second = static_cast<std::size_t>(change.old);
            break;
        case Change::What::NewLastChange:
            lastChange.pop_back();
            break;
        case Change::What::Park:
            parks.pop_back();
            break;
        case Change::What::Posted:
            queues[change.at].pop_back();
            break;
        case Change::What::Taken:
        {
            std::vector<Queued>& queue = queues[static_cast<std::size_t>(change.old)];
            queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(change.at), change.message);
            break;
        }
        }
    }

    std::vector<Queued>& QueueOf(int thread)
    {
        if (queues.size() <= static_cast<std::size_t>(thread))
            queues.resize(static_cast<std::size_t>(thread) + 1);
        return queues[static_cast<std::size_t>(thread)];
    }

    // Takes the message at `at` out of thread `thread`'s queue.
    void Take(int thread, std::size_t at)
    {
        std::vector<Queued>& queue = QueueOf(thread);
        log.push_back({Change::What::Taken, at, thread, queue[at]});
        queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // Takes the message that a retrieval took out of the queue; the step that posted it, or -1.
    long ForgetTaken(int thread, const ExploreEvent& event)
    {
        const std::vector<Queued>& queue = QueueOf(thread);
        for (std::size_t at = 0; at < queue.size(); ++at)
        {
            const Queued& queued = queue[at];
            const ExploreEvent& post = (*eventsOf)[queued.event];
            if (post.address == event.address && post.message == event.message && post.wParam == event.wParam &&
                post.lParam == event.lParam)
            {
                const auto step = static_cast<long>(queued.step);
                Take(thread, at);
                return step;
            }
        }
        return -1;
    }

    std::pair<std::uintptr_t, std::size_t>* LastChangeOf(std::uintptr_t key)
    {
        for (auto& change : lastChange)
        {
            if (change.first == key)
                return &change;
        }
        return nullptr;
    }

    // Works out what step j needs, and keeps what it changed.
    void WorkOut(const std::vector<Step>& steps, const std::vector<ExploreEvent>& events, std::size_t j,
                 std::vector<std::size_t>& need)
    {
        const Step& step = steps[j];
        const auto self = static_cast<std::size_t>(step.thread);
        // A worker that has run its cycles goes on only once its stop flag is set: its next
        // step, which reads the flag, needs the store that set it.
        if (parked[self] != 0)
        {
            log.push_back({Change::What::Parked, self, parked[self], {}});
            parked[self] = 0;
            for (const Access& access : step.footprint)
            {
                const auto* change = LastChangeOf(access.key);
                if (access.resource == Kind::Memory && !access.write && change != nullptr)
                    need.push_back(change->second);
            }
        }
        for (const Access& access : step.footprint)
        {
            if (access.resource != Kind::Memory || !access.write)
                continue;
            if (auto* change = LastChangeOf(access.key))
            {
                log.push_back({Change::What::LastChange, static_cast<std::size_t>(change - lastChange.data()),
                               static_cast<long>(change->second), {}});
                change->second = j;
            }
            else
            {
                log.push_back({Change::What::NewLastChange, 0, 0, {}});
                lastChange.emplace_back(access.key, j);
            }
        }
        for (const Access& access : step.footprint)
        {
            if (access.resource == Kind::Thread && access.key == kEveryKey && !access.write)
            {
                for (const std::size_t park : parks)
                {
                    if (steps[park].thread != step.thread)
                        need.push_back(park);
                }
            }
        }
        for (std::size_t e = step.firstEvent; e < step.endEvent && e < events.size(); ++e)
        {
            const ExploreEvent& event = events[e];
            switch (event.op)
            {
            case ExploreOp::Post:
                if (event.value != 0 && event.queue >= 0)
                {
                    QueueOf(event.queue).push_back({e, j});
                    log.push_back({Change::What::Posted, static_cast<std::size_t>(event.queue), 0, {}});
                }
                break;
            case ExploreOp::PeekMessage:
                // Removed, it is gone for a later GetMessageA; found or not, it needs nothing.
                if (event.value != 0 && event.takes)
                    ForgetTaken(event.thread, event);
                break;
            case ExploreOp::GetMessage:
            {
                const long posted = ForgetTaken(event.thread, event);
                if (posted >= 0 && event.wouldWait)
                    need.push_back(static_cast<std::size_t>(posted));
                break;
            }
            case ExploreOp::DestroyWindow:
                // From the back, so that each message taken out is put back where it was.
                if (event.queue >= 0)
                {
                    for (std::size_t at = QueueOf(event.queue).size(); at-- > 0;)
                    {
                        if ((*eventsOf)[QueueOf(event.queue)[at].event].address == event.address)
                            Take(event.queue, at);
                    }
                }
                break;
            case ExploreOp::Wait:
                if (event.object == Kind::Thread && event.timeout == INFINITE && event.value == WAIT_OBJECT_0 &&
                    event.other >= 0 && static_cast<std::size_t>(event.other) < width &&
                    ends[static_cast<std::size_t>(event.other)] >= 0)
                    need.push_back(static_cast<std::size_t>(ends[static_cast<std::size_t>(event.other)]));
                break;
            case ExploreOp::Park:
                log.push_back({Change::What::Park, 0, 0, {}});
                parks.push_back(j);
                log.push_back({Change::What::Parked, self, parked[self], {}});
                parked[self] = 1;
                break;
            case ExploreOp::End:
                log.push_back({Change::What::End, self, ends[self], {}});
                ends[self] = static_cast<long>(j);
                for (std::size_t at = QueueOf(event.thread).size(); at-- > 0;)
                    Take(event.thread, at);
                break;
            default:
                break;
            }
        }
    }

    const std::vector<ExploreEvent>* eventsOf = nullptr;
    std::size_t width = 1;
    // By thread: its queue's posted messages, the step of its end (or -1), whether it is parked.
    std::vector<std::vector<Queued>> queues;
    std::vector<long> ends;
    std::vector<char> parked;
    std::vector<std::size_t> parks;
    // The last change of each variable: a replay changes a few, so a list is quicker than a map.
    std::vector<std::pair<std::uintptr_t, std::size_t>> lastChange;
    std::vector<Change> log;
    // Where each step's changes begin in the log.
    std::vector<std::size_t> stepStarts;
};

// What the analysis of one replay works in, used again for the next: a search runs tens of
// thousands of replays, and allocating afresh for each cost more than the analysis itself.
struct AnalysisWork
{
    HappensBefore order;
    std::vector<long> startedBy;
    NeedsWork needsWork;
    std::vector<std::vector<std::size_t>> needs;
    std::vector<std::size_t> predecessors;
    std::vector<std::pair<std::size_t, std::size_t>> races;
    std::vector<std::pair<std::size_t, std::size_t>> pending;
    std::vector<std::size_t> sequence;
    std::vector<Footprint> footprints;
};

bool SameTouches(const Footprint& a, const Footprint& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Finds the races of the replay whose later step is at `from` or after, and adds their other
// orders to the wakeup trees. The order of the whole replay is worked out first (that of the
// steps before `from`, which the last replay shared, is kept from it): a race's other order
// takes in every step after its first one that does not come after it.
void AddBacktracks(const RunRecord& run, const std::vector<ExploreEvent>& events, std::size_t from,
                   NodeStack& nodes, AnalysisWork& work)
{
    const std::vector<Step>& steps = run.steps;
    HappensBefore& order = work.order;
    // The steps before `from` are those of the replay analysed last, which took the same choices
    // up to there: the search relies on it, and a scenario that does not repeat itself breaks it.
    for (std::size_t j = 0; j < from; ++j)
    {
        if (steps[j].thread != nodes[j].ran || steps[j].enabled != nodes[j].enabled ||
            !SameTouches(steps[j].footprint, work.footprints[j]))
            Broken("a replay took the same choices as the one before up to its branch but did not run the same "
                   "steps there; a scenario must do the same each time it runs the same schedule");
    }
    // What each step touched, named as the next replay names the steps it shares with this one.
    work.footprints.resize(from);
    for (std::size_t j = from; j < steps.size(); ++j)
        work.footprints.push_back(steps[j].footprint);
    const std::size_t kept = order.Begin(steps, run.threads, from);
    std::vector<long>& startedBy = work.startedBy;
    StartSteps(steps, events, from, startedBy);
    work.needsWork.Work(steps, run.threads, events, from, work.needs);
    const std::vector<std::vector<std::size_t>>& needs = work.needs;
    std::vector<std::size_t>& predecessors = work.predecessors;
    std::vector<std::pair<std::size_t, std::size_t>>& races = work.races;
    races.clear();
    std::vector<std::pair<std::size_t, std::size_t>>& pending = work.pending;
    pending.clear();
    for (std::size_t j = 0; j < steps.size(); ++j)
    {
        // A blocked thread that this step put back to waiting could have gone on first, and so
        // could a waiting one it suspended, had what it waits for come first: its
        // waiting step races with this one, though it ran only later. Its next step stands for
        // what it would have done. The race's later step is that next step: new in this replay,
        // it is a new race even where the step that held the thread back is an old one (what ran
        // between them, and so the race's other order, may be new).
        for (ThreadSet waiters = (steps[j].disabled & nodes[j].enabled) | steps[j].suspendedWaiting; waiters != 0;
             waiters &= waiters - 1)
        {
            const int waiter = std::countr_zero(waiters);
            for (std::size_t k = j + 1; k < steps.size(); ++k)
            {
                if (steps[k].thread == waiter)
                {
                    if (k >= from)
                        pending.emplace_back(j, k);
                    break;
                }
            }
        }
    }
    for (std::size_t j = kept; j < steps.size(); ++j)
    {
        const int thread = steps[j].thread;
        predecessors = order.Predecessors(j);
        std::erase_if(predecessors, [&](std::size_t p) { return steps[p].thread == thread; });
        const long previous = order.LastOf(thread);
        const long start = previous < 0 && static_cast<std::size_t>(thread) < startedBy.size()
                               ? startedBy[static_cast<std::size_t>(thread)]
                               : -1;
        order.Add(j, predecessors, start, steps[j]);
        if (j >= from)
        {
            for (const std::size_t i : predecessors)
            {
                // A step that only became possible through i cannot come before it.
                const auto index = static_cast<long>(i);
                if (steps[j].enabler == index || steps[j].metBy == index || steps[j].resumedBy == index ||
                    std::find(needs[j].begin(), needs[j].end(), i) != needs[j].end())
                    continue;
                bool direct = !(previous >= 0 && order.Before(i, static_cast<std::size_t>(previous))) &&
                              !(start >= 0 && order.Before(i, static_cast<std::size_t>(start)));
                for (const std::size_t k : predecessors)
                    direct = direct && (k == i || !order.Before(i, k));
                if (direct)
                    races.emplace_back(i, j);
            }
        }
    }
    for (const auto& [i, j] : races)
        Reverse(i, j, steps, order, nodes[i], work.sequence);
    // As for a race: what ran after the step that held the thread back and does not come after
    // it may as well come first (it may be what makes the class new), then the thread's step.
    for (const auto& [j, k] : pending)
    {
        // A waiting thread that j suspended could have gone on before j only if what let it go
        // on could have come before j too: one that could not (the UI's end answering a send
        // the UI made after the suspension) leaves nothing to try.
        const bool couldGo = Contains(nodes[j].enabled, steps[k].thread);
        const long met = steps[k].metBy >= 0 ? steps[k].metBy : steps[k].enabler;
        if (!couldGo && met >= 0 && order.Before(j, static_cast<std::size_t>(met)))
            continue;
        Reverse(j, k, steps, order, nodes[j], work.sequence);
    }
}

// Replaces the nodes from `from` on with those of the replay just run. `below` is what the
// wakeup tree of the state before `from` had under the branch the replay took: the first
// states of the replay take their trees from it, for as far as it goes.
void TakeNodes(const RunRecord& run, std::size_t from, const SleepPlan* plan, NodeStack& nodes,
               std::vector<Wakeup>& below)
{
    nodes.Truncate(from);
    for (std::size_t k = from; k < run.steps.size(); ++k)
    {
        const Step& step = run.steps[k];
        Node& node = nodes.Push();
        node.enabled = step.enabled;
        node.current = step.current;
        node.choice = step.choice;
        node.ran = step.thread;
        // Each list keeps its room: a state's own when nothing came from above.
        if (!below.empty())
            node.wakeup.swap(below);
        below.clear();
        // The branch the replay took here, if it was one, leaves the state's branches: what it had
        // below is the next state's.
        const auto taken = std::find_if(node.wakeup.begin(), node.wakeup.end(),
                                        [&step](const Wakeup& branch) { return branch.thread == step.thread; });
        if (taken != node.wakeup.end())
        {
            below.swap(taken->children);
            node.wakeup.erase(taken);
        }
        if (plan != nullptr && step.asleep != 0)
        {
            node.sleepers = plan->candidates;
            node.asleep = step.asleep;
        }
    }
}

} // namespace

} // namespace host::explore

using namespace host::explore;

namespace
{

ExploreSummary ExploreWithinBound(const ExploreSettings& settings, const std::function<void()>& scenario,
                                  const std::function<bool(const ExploreReplay&)>& visit)
{
    ExploreSummary summary;
    std::vector<int> forced;
    RunRecord run;
    ReplayLists lists;
    while (summary.schedules < settings.maxSchedules)
    {
        ExploreReplay replay = RunOnce(settings, scenario, forced, &run, nullptr, nullptr, &lists);
        ++summary.schedules;
        if (!visit(replay) || replay.outcome != ReplayOutcome::Completed)
            return summary;
        lists.TakeBack(replay);
        if (!NextSchedule(run.choices, settings.preemptionBound, forced))
        {
            summary.exhausted = true;
            return summary;
        }
    }
    return summary;
}

ExploreSummary ExploreReduced(const ExploreSettings& settings, const std::function<void()>& scenario,
                              const std::function<bool(const ExploreReplay&)>& visit)
{
    ExploreSummary summary;
    NodeStack nodes;
    std::vector<int> forced;
    std::vector<int> shown;
    SleepPlan plan;
    const SleepPlan* active = nullptr;
    std::size_t from = 0;
    RunRecord run;
    ReplayLists lists;
    AnalysisWork work;
    std::vector<Wakeup> below;
    // The branch the next replay takes at its branch node, out of that node's tree.
    Wakeup chosen;
    while (summary.schedules < settings.maxSchedules)
    {
        ExploreReplay replay = RunOnce(settings, scenario, forced, &run, active, &shown, &lists);
        ++summary.schedules;
        if (run.sleepBlocked)
            ++summary.repeated;
        if (!visit(replay) || replay.outcome != ReplayOutcome::Completed)
            return summary;

        below.clear();
        if (active != nullptr)
        {
            // The branch node: the rest of the branch taken there below it.
            if (chosen.thread == run.steps[from].thread)
                below.swap(chosen.children);
            from += 1;
        }
        TakeNodes(run, from, active, nodes, below);
        AddBacktracks(run, replay.events, active != nullptr ? from - 1 : 0, nodes, work);
        lists.TakeBack(replay);
        // The deepest state with a branch still to take.
        std::size_t k = nodes.size();
        while (k > 0 && !nodes[k - 1].Pending())
            --k;
        if (k == 0)
        {
            summary.exhausted = true;
            return summary;
        }
        Node& branch = nodes[k - 1];
        // Its next branch begins with the thread to try.
        chosen = std::move(branch.wakeup.front());
        branch.wakeup.erase(branch.wakeup.begin());
        const int next = chosen.thread;
        // Only what differs from the default is forced, so that the schedule reads as it is
        // given to replay it alone.
        forced.assign(static_cast<std::size_t>(branch.choice) + 1, -1);
        for (std::size_t m = 0; m + 1 < k; ++m)
        {
            if (nodes[m].choice >= 0 && nodes[m].ran != Choice{nodes[m].enabled, nodes[m].ran, nodes[m].current}.Default())
                forced[static_cast<std::size_t>(nodes[m].choice)] = nodes[m].ran;
        }
        forced[static_cast<std::size_t>(branch.choice)] = next;
        // A branch that a longer one ran past may be the default there: it is still named, so
        // that the replay takes it whatever sleeps, but its schedule does not say it.
        shown = forced;
        if (Choice{branch.enabled, next, branch.current}.Default() == next)
            shown[static_cast<std::size_t>(branch.choice)] = -1;
        plan.branch = k - 1;
        // The step the replay just run took here is one more tried here.
        const Step& taken = run.steps[k - 1];
        branch.tried.emplace_back(taken.thread, taken.footprint);
        auto candidates = std::make_shared<std::vector<Move>>();
        for (std::size_t s = 0; branch.sleepers != nullptr && s < branch.sleepers->size(); ++s)
        {
            if (Contains(branch.asleep, (*branch.sleepers)[s].first))
                candidates->push_back((*branch.sleepers)[s]);
        }
        // Tried here in earlier replays: named alike only as far as this state.
        for (const auto& [thread, footprint] : branch.tried)
            candidates->emplace_back(thread, Widened(footprint, taken.known));
        plan.candidates = std::move(candidates);
        // After the first step, the branch's first sequence, step by step.
        plan.path.clear();
        for (const Wakeup* at = &chosen; !at->children.empty(); at = &at->children.front())
            plan.path.push_back(at->children.front().thread);
        branch.ran = next;
        active = &plan;
        from = k - 1;
        nodes.Truncate(k);
    }
    return summary;
}

} // namespace

ExploreSummary HostExplore(const ExploreSettings& settings, const std::function<void()>& scenario,
                           const std::function<bool(const ExploreReplay&)>& visit)
{
    if (settings.preemptionBound >= 0)
        return ExploreWithinBound(settings, scenario, visit);
    return ExploreReduced(settings, scenario, visit);
}

ExploreReplay HostExploreReplay(const ExploreSettings& settings, const std::function<void()>& scenario,
                                const std::string& schedule)
{
    std::vector<std::pair<std::size_t, int>> pairs;
    if (!ParseSchedule(schedule, pairs))
    {
        ExploreReplay replay;
        replay.outcome = ReplayOutcome::Diverged;
        replay.schedule = schedule;
        replay.refused = "'" + schedule + "' is not a schedule: it reads as choice:thread pairs, such as 2:2,5:1";
        return replay;
    }
    // A choice runs one thread: a string that names one twice says two things of it, and which
    // of them was meant is not for the replay to guess.
    for (std::size_t i = 0; i < pairs.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (pairs[j].first == pairs[i].first)
            {
                ExploreReplay replay;
                replay.outcome = ReplayOutcome::Diverged;
                replay.schedule = schedule;
                const std::string choice = std::to_string(pairs[i].first);
                replay.refused = "the schedule names choice " + choice + " twice ('" + choice + ":" +
                                 std::to_string(pairs[j].second) + "' and '" + choice + ":" +
                                 std::to_string(pairs[i].second) + "'), but a choice runs one thread";
                return replay;
            }
    // No replay makes more choices than it takes steps: a choice past that is never come to, and
    // nothing is kept for it (the string may come from a page's address).
    std::size_t named = 0;
    std::vector<int> forced;
    for (const auto& [choice, thread] : pairs)
    {
        named = std::max(named, choice + 1);
        if (choice >= settings.maxSteps)
            continue;
        if (forced.size() <= choice)
            forced.resize(choice + 1, -1);
        forced[choice] = thread;
    }
    ExploreReplay replay = RunOnce(settings, scenario, std::move(forced), nullptr);
    // A choice the replay never came to was never followed: the string is not this scenario's.
    if (replay.outcome != ReplayOutcome::Diverged && named > replay.choices.size())
    {
        replay.refused = "the schedule names choice " + std::to_string(named - 1) + ", but this replay " +
                         (replay.outcome == ReplayOutcome::Completed ? "ends" : "stops") + " after " +
                         std::to_string(replay.choices.size()) +
                         (replay.choices.size() == 1 ? " choice" : " choices") +
                         (replay.choices.empty() ? "" : " (0 to " + std::to_string(replay.choices.size() - 1) + ")");
        replay.outcome = ReplayOutcome::Diverged;
    }
    return replay;
}
