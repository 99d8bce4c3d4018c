// A scenario's schedules played by hand (scripts/play): the scenario runs under the explorer and
// stops at each choice; the player sees who can run, each one's next step with its source line,
// the counter, the window's queue and tallies, and chooses who runs. A step back is a replay of
// one choice fewer. At the end the play names the outcome reached, the scenario's outcomes, and
// those not reached yet in this session, with the schedule string that replays what was played.
// Host builds only.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/host/explorer.h"
#include "tests/support/schedule_exploration.h"

// MTE_EXPLORE_PLAY is set: ExploreEverySchedule plays instead of searching. Its value names the
// scenario as scripts/play takes it, for the command the play prints.
bool PlayRequested();
// Plays until the player quits (or stdin ends), then ends the process with status 0. With
// `schedule`, starts at the end of that schedule, or refuses it, saying why, with status 2.
void PlaySchedules(const Exploration& exploration, const std::function<void()>& scenario, const char* schedule);

// The words of the traces (schedule_exploration.cpp), for the play.
std::string StepInWords(const Exploration& exploration, const ExploreReplay& replay, const ExploreEvent& event);
std::string ThreadInWords(const Exploration& exploration, const ExploreReplay& replay, int thread);
std::string MessageInWords(const ExploreEvent& event);
// Empty for a replay that completed; otherwise how it ended (a deadlock with where each waits).
std::string ReplayEndInWords(const Exploration& exploration, const ExploreReplay& replay);
// The exploration's settings, with the program's state put back before each replay.
ExploreSettings PlaySettings(const Exploration& exploration);
// What the replay just run came to (Outcome()), or empty; cleared for the next.
std::string TakeReplayOutcome();
std::string FailuresSince(const ::testing::TestPartResultArray& results, int from);
