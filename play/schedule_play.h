// A scenario's schedules played by hand (scripts/play, the page): the scenario runs under the
// explorer and stops at each choice; the player sees who can run, each one's next step with its
// source line, the counter, the window's queue and tallies, and chooses who runs. A step back is
// a replay of one choice fewer. At the end the play names the outcome reached, the scenario's
// outcomes, and those not reached yet in this session, with the schedule string that replays
// what was played. Host builds only.
#pragma once

#include <functional>
#include <string>

#include "explorer/explorer.h"
#include "scenarios/support/exploration.h"

// Plays until the player quits (or stdin ends); the status to end with, 0. With `schedule`,
// starts at the end of that schedule, or refuses it, saying why, with status 2. `name` is the
// scenario as scripts/play takes it, for the command the play prints.
int PlaySchedules(const Exploration& exploration, const std::function<void()>& scenario, const std::string& name,
                  const char* schedule);
