#include "scenarios/support/schedule_class.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "explorer/dependency.h"

namespace
{

using Thing = std::pair<unsigned char, std::uintptr_t>;

struct ThingHash
{
    std::size_t operator()(const Thing& thing) const
    {
        return std::hash<std::uintptr_t>{}(thing.second) * 31 + thing.first;
    }
};

void Append(std::string& text, long long value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

// The steps that touched a thing since it was last changed, and the step that changed it.
struct Uses
{
    long changedBy = -1;
    std::vector<std::size_t> lookedAtBy;
};

// For each step, the earlier steps it cannot come before: the one before it in its thread, and
// each earlier step of another thread it does not commute with. Built thing by thing: a step
// follows the last change of what it touches, and a change follows every look since; the rest
// come before those already.
std::vector<std::vector<std::size_t>> StepsBefore(const std::vector<const ExploreStep*>& steps)
{
    std::vector<std::vector<std::size_t>> before(steps.size());
    std::unordered_map<Thing, Uses, ThingHash> uses;
    // Accesses of every thing of a kind at once (a look at every worker's parking): few.
    std::map<unsigned char, Uses> everything;
    std::map<int, std::size_t> lastOfThread;
    for (std::size_t j = 0; j < steps.size(); ++j)
    {
        std::vector<std::size_t>& edges = before[j];
        const auto previous = lastOfThread.find(steps[j]->thread);
        if (previous != lastOfThread.end())
            edges.push_back(previous->second);
        lastOfThread[steps[j]->thread] = j;
        const auto follow = [&edges](const Uses& use, bool write) {
            if (use.changedBy >= 0)
                edges.push_back(static_cast<std::size_t>(use.changedBy));
            if (write)
                edges.insert(edges.end(), use.lookedAtBy.begin(), use.lookedAtBy.end());
        };
        const auto record = [j](Uses& use, bool write) {
            if (write)
            {
                use.changedBy = static_cast<long>(j);
                use.lookedAtBy.clear();
            }
            else
            {
                use.lookedAtBy.push_back(j);
            }
        };
        for (const ExploreTouch& touch : steps[j]->touched)
        {
            Uses& all = everything[touch.resource];
            follow(all, touch.write);
            if (touch.key == host::explore::kEveryKey)
            {
                for (auto& [thing, use] : uses)
                {
                    if (thing.first == touch.resource)
                        follow(use, touch.write);
                }
                record(all, touch.write);
                continue;
            }
            Uses& use = uses[{touch.resource, touch.key}];
            follow(use, touch.write);
            record(use, touch.write);
        }
    }
    return before;
}

// The parts of a step that say its thread found it had to wait.
bool HadToWait(ExploreOp op)
{
    return op == ExploreOp::WaitBlocked || op == ExploreOp::SendBlocked || op == ExploreOp::GetMessageBlocked;
}

} // namespace

ReplayClass ClassesOf(const ExploreReplay& replay, const std::function<std::string(const ExploreEvent&)>& valueOf)
{
    // Every step that touched something, and every wait that touched nothing; the waits come
    // after their thread's step before and commute with all the rest.
    std::vector<const ExploreStep*> steps;
    for (const ExploreStep& step : replay.steps)
    {
        if (!step.touched.empty() || step.endEvent > step.firstEvent)
            steps.push_back(&step);
    }
    const std::vector<std::vector<std::size_t>> before = StepsBefore(steps);
    std::vector<std::vector<std::size_t>> after(steps.size());
    std::vector<std::size_t> waitingFor(steps.size());
    for (std::size_t j = 0; j < steps.size(); ++j)
    {
        waitingFor[j] = before[j].size();
        for (const std::size_t i : before[j])
            after[i].push_back(j);
    }
    // At most one step of a thread can come next: the ready one of each thread.
    std::map<int, std::size_t> ready;
    for (std::size_t j = 0; j < steps.size(); ++j)
    {
        if (waitingFor[j] == 0)
            ready[steps[j]->thread] = j;
    }
    std::unordered_map<Thing, std::size_t, ThingHash> names;
    ReplayClass result;
    std::string scratch;
    std::string scratchWaits;
    while (!ready.empty())
    {
        const std::size_t next = ready.begin()->second;
        ready.erase(ready.begin());
        for (const std::size_t k : after[next])
        {
            if (--waitingFor[k] == 0)
                ready[steps[k]->thread] = k;
        }
        const ExploreStep& step = *steps[next];
        // `text` for the class, `waits` for the class with its waits: that a thread found it had
        // to wait changes nothing and sees nothing more than the step's own footprint says (a
        // send that found a message sent to it already handles it at once, one that did not waits
        // first, and the two are one class).
        std::string& text = scratch;
        std::string& waits = scratchWaits;
        text.clear();
        Append(text, step.thread);
        text += ':';
        waits = text;
        for (std::size_t e = step.firstEvent; e < step.endEvent && e < replay.events.size(); ++e)
        {
            const ExploreEvent& event = replay.events[e];
            // A Sleep changes nothing and sees nothing (time is not modelled): it ends the step it
            // falls in, and whether that step is one of its own or the one before another point
            // of the thread (a join that did not have to wait) says nothing of the class.
            if (event.op == ExploreOp::Note || event.op == ExploreOp::Sleep)
                continue;
            std::string said = " ";
            Append(said, static_cast<int>(event.op));
            said += '=';
            if (valueOf)
                said += valueOf(event);
            else
                Append(said, event.value);
            for (const long long part : {static_cast<long long>(event.other), static_cast<long long>(event.message),
                                         static_cast<long long>(event.wParam), static_cast<long long>(event.lParam)})
            {
                said += '/';
                Append(said, part);
            }
            if (event.takes)
                said += 't';
            waits += said;
            if (!HadToWait(event.op))
                text += said;
        }
        // What the step touched is a set: listed by kind and name, not in the order the step came
        // to them, which may differ from one replay to the next (a thread's end destroys its
        // windows in the order of their handles).
        struct Named
        {
            unsigned char resource;
            long long name; // -1 for every thing of the kind
            bool write;
            bool operator<(const Named& other) const
            {
                return resource != other.resource ? resource < other.resource : name < other.name;
            }
        };
        std::vector<Named> named;
        for (const ExploreTouch& touch : step.touched)
        {
            const auto [at, added] = names.try_emplace({touch.resource, touch.key}, names.size());
            named.push_back({touch.resource,
                             touch.key == host::explore::kEveryKey ? -1 : static_cast<long long>(at->second),
                             touch.write});
        }
        std::sort(named.begin(), named.end());
        std::string touched;
        for (const Named& touch : named)
        {
            touched += " [";
            Append(touched, touch.resource);
            touched += '#';
            if (touch.name < 0)
                touched += '*';
            else
                Append(touched, touch.name);
            touched += touch.write ? "w]" : "r]";
        }
        touched += '\n';
        if (!step.touched.empty())
            result.steps += text + touched;
        result.withWaits += waits + touched;
    }
    return result;
}
