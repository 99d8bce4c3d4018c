/*
 * Turns a replay into a text that does not depend on the order in which its commuting steps ran.
 * It gathers the steps that touched something, works out which earlier steps each one must follow,
 * and writes them in one fixed order that respects this. Keys are replaced by numbers given in
 * that new order, so keys that differ from run to run do not show.
 */
#include "tests/support/schedule_class.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/host/dependency.h"

std::string ClassOf(const ExploreReplay& replay)
{
    using host::explore::Access;
    std::vector<const ExploreStep*> steps;
    std::vector<host::explore::Footprint> footprints;
    for (const ExploreStep& step : replay.steps)
    {
        if (step.touched.empty())
            continue;
        host::explore::Footprint footprint;
        for (const ExploreTouch& touch : step.touched)
            footprint.push_back({static_cast<Kind>(touch.resource), touch.key, touch.write});
        steps.push_back(&step);
        footprints.push_back(std::move(footprint));
    }
    // Each step comes after the one before it in its thread, and after every earlier step of
    // another thread that it does not commute with.
    std::vector<std::vector<std::size_t>> after(steps.size());
    for (std::size_t j = 0; j < steps.size(); ++j)
    {
        for (std::size_t i = 0; i < j; ++i)
        {
            if (steps[i]->thread == steps[j]->thread || host::explore::Dependent(footprints[i], footprints[j]))
                after[j].push_back(i);
        }
    }
    std::vector<bool> placed(steps.size(), false);
    std::map<std::pair<int, std::uintptr_t>, std::size_t> names;
    std::string text;
    for (std::size_t done = 0; done < steps.size(); ++done)
    {
        // The steps of one thread follow each other, so at most one per thread is ready and the
        // lowest thread number decides without ties. The earliest unplaced step is always ready,
        // so `next` is always found. If thread 1's step ran before a commuting one of thread 0,
        // thread 0's is still written first.
        std::size_t next = steps.size();
        for (std::size_t j = 0; j < steps.size(); ++j)
        {
            if (placed[j])
                continue;
            bool ready = true;
            for (const std::size_t i : after[j])
                ready = ready && placed[i];
            if (ready && (next == steps.size() || steps[j]->thread < steps[next]->thread))
                next = j;
        }
        placed[next] = true;
        const ExploreStep& step = *steps[next];
        text += std::to_string(step.thread) + ':';
        for (std::size_t e = step.firstEvent; e < step.endEvent && e < replay.events.size(); ++e)
        {
            const ExploreEvent& event = replay.events[e];
            if (event.op == ExploreOp::Note)
                continue;
            text += ' ' + std::to_string(static_cast<int>(event.op)) + '=' + std::to_string(event.value) + '/' +
                    std::to_string(event.other) + '/' + std::to_string(event.message) + '/' +
                    std::to_string(event.wParam) + '/' + std::to_string(event.lParam) + (event.takes ? "t" : "");
        }
        for (const Access& access : footprints[next])
        {
            // A key seen before keeps its number; a new one gets the count so far, 0 and then 1.
            // kEveryKey takes up a number too, though it prints as *.
            const auto [at, added] =
                names.try_emplace({static_cast<int>(access.resource), access.key}, names.size());
            text += " [" + std::to_string(static_cast<int>(access.resource)) + '#' +
                    (access.key == host::explore::kEveryKey ? std::string("*") : std::to_string(at->second)) +
                    (access.write ? "w]" : "r]");
        }
        text += '\n';
    }
    return text;
}

