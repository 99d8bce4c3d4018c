// The search over schedules: depth first, each replay from a fresh start, within a bound on
// preemptions. After a replay, the deepest choice that still has an untried thread within the
// bound is changed, everything before it is kept, and the rest runs by default.
#include "platform/host/explorer.h"

#include <cstdlib>
#include <sstream>

#include "platform/host/scheduler.h"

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
        if (forced[i] < 0)
            continue;
        if (!text.empty())
            text += ',';
        text += std::to_string(i) + ':' + std::to_string(forced[i]);
    }
    return text;
}

// "choice:thread,choice:thread" back into forced choices; false if it does not read as such.
bool ParseSchedule(const std::string& schedule, std::vector<int>& forced)
{
    forced.clear();
    std::istringstream in(schedule);
    std::string pair;
    while (std::getline(in, pair, ','))
    {
        const std::size_t colon = pair.find(':');
        if (colon == std::string::npos)
            return false;
        char* end = nullptr;
        const long at = std::strtol(pair.c_str(), &end, 10);
        if (end != pair.c_str() + colon || at < 0)
            return false;
        const long thread = std::strtol(pair.c_str() + colon + 1, &end, 10);
        if (*end != '\0' || thread < 0)
            return false;
        if (forced.size() <= static_cast<std::size_t>(at))
            forced.resize(static_cast<std::size_t>(at) + 1, -1);
        forced[static_cast<std::size_t>(at)] = static_cast<int>(thread);
    }
    return true;
}

// Runs one replay. A replay that did not complete leaves threads blocked in the scheduler, so
// it is kept for as long as the process lives.
ExploreReplay RunOnce(const ExploreSettings& settings, const std::function<void()>& scenario,
                      std::vector<int> forced, std::vector<Choice>* choices)
{
    if (settings.beforeEachReplay)
        settings.beforeEachReplay(ScheduleText(forced));
    auto* scheduler = new Scheduler(settings, std::move(forced));
    scheduler->Run(scenario);
    ExploreReplay replay = scheduler->TakeReplay();
    if (choices != nullptr)
        *choices = scheduler->Choices();
    if (replay.outcome == ReplayOutcome::Completed)
        delete scheduler;
    return replay;
}

} // namespace

} // namespace host::explore

using namespace host::explore;

ExploreSummary HostExplore(const ExploreSettings& settings, const std::function<void()>& scenario,
                           const std::function<bool(const ExploreReplay&)>& visit)
{
    ExploreSummary summary;
    std::vector<int> forced;
    std::vector<Choice> choices;
    while (summary.schedules < settings.maxSchedules)
    {
        const ExploreReplay replay = RunOnce(settings, scenario, forced, &choices);
        ++summary.schedules;
        if (!visit(replay) || replay.outcome != ReplayOutcome::Completed)
            return summary;
        if (!NextSchedule(choices, settings.preemptionBound, forced))
        {
            summary.exhausted = true;
            return summary;
        }
    }
    return summary;
}

ExploreReplay HostExploreReplay(const ExploreSettings& settings, const std::function<void()>& scenario,
                                const std::string& schedule)
{
    std::vector<int> forced;
    if (!ParseSchedule(schedule, forced))
    {
        ExploreReplay replay;
        replay.outcome = ReplayOutcome::Diverged;
        replay.schedule = schedule;
        return replay;
    }
    return RunOnce(settings, scenario, std::move(forced), nullptr);
}
