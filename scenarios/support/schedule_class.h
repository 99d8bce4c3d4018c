// The class of a replay (its Mazurkiewicz trace): what stays the same whatever order its
// commuting steps run in, for tests that hold the reduced search to one schedule per class.
// Host builds only.
#pragma once

#include <functional>
#include <string>

#include "explorer/explorer.h"

struct ReplayClass
{
    // Its steps that touch something (a thread that waited and was not seen waiting touched
    // nothing), in the one order of them that, at every point, runs the lowest-numbered thread
    // that can come next, each with its events and what it touched; things are named by where
    // they first come up in that order. Two replays have the same class exactly when these are
    // equal.
    std::string steps;
    // The same with a thread's wait that touched nothing kept as a step of its own: two replays
    // that differ only in whether a thread found it had to wait (for a thread to end, say) are
    // then two, as their traces are.
    std::string withWaits;
};

// The replay must have been run with ExploreSettings::keepSteps. `valueOf`, if given, says each
// event's value: a pointer loaded, say, differs from one search to the next as a number.
ReplayClass ClassesOf(const ExploreReplay& replay, const std::function<std::string(const ExploreEvent&)>& valueOf = {});
inline std::string ClassOf(const ExploreReplay& replay)
{
    return ClassesOf(replay).steps;
}
