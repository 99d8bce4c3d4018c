// The class of a replay (its Mazurkiewicz trace): what stays the same whatever order its
// commuting steps run in, for tests that hold the reduced search to one schedule per class.
// Host builds only.
#pragma once

#include <string>

#include "platform/host/explorer.h"

// Its steps that touch something (a thread that waited and was not seen waiting touched
// nothing), in the one order of them that, at every point, runs the lowest-numbered thread that
// can come next, each with its events and what it touched; things are named by where they first
// come up in that order. Two replays have the same class exactly when these are equal. The
// replay must have been run with ExploreSettings::keepSteps.
std::string ClassOf(const ExploreReplay& replay);
