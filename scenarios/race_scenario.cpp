// The tables. Per cycle a worker reads g_guarded at the top, (guarded: takes the mutex,) makes its
// change (a), reads g_guarded as the tag (b), reads g_counter (c), posts (d) and takes its change
// back (e); every change is an interlocked step. The increment worker reports 9 exactly when its
// read (c) falls between the decrement worker's change and take-back, and the decrement worker
// reports 11 exactly when its read falls inside the increment worker's cycle; neither can read
// anything else, and no step is ever lost, so the counter always ends at 10.
#include "scenarios/race_scenario.h"

namespace
{

// Unguarded: nothing orders the two cycles, so each read may or may not fall inside the other
// worker's cycle, both at once included (both change, then both read). Every report is tagged 0
// in mode 0 with no skip armed, so each is tallied.
const RaceOutcome kUnguarded[] = {
    {Tallied(10, 0), Tallied(10, 0), 2, 0, 10, 0},
    {Tallied(9, 0), Tallied(10, 0), 1, 1, 10, 0},
    {Tallied(10, 0), Tallied(11, 0), 1, 1, 10, 0},
    {Tallied(9, 0), Tallied(11, 0), 0, 2, 10, 0},
};

// Guarded: the mutex makes one cycle wait for the other to end, so neither read can fall inside
// the other's cycle.
const RaceOutcome kGuarded[] = {
    {Tallied(10, 1), Tallied(10, 1), 2, 0, 10, 0},
};

// One click while both run; the UI handles the reports only after it. Each worker's cycle falls
// before the switch (tag 0), straddles it (read 0 at the top, tag 1: an unguarded cycle tagged
// guarded), or comes after it (guarded, tag 1). A report tagged 0 is dropped for its tag; of
// those tagged 1, the first in the queue is dropped by the skip and the second is tallied, which
// makes a report other than 10 tallied in guarded mode possible: the other worker's read fell
// inside an unguarded cycle still running after the switch. Mixed cycles are not excluded by the
// mutex, so every pair of values can come with every pair of tags.
const RaceOutcome kClickToGuarded[] = {
    // Both tags read before the switch: both dropped, and the skip stays armed.
    {DroppedForItsTag(10, 0), DroppedForItsTag(10, 0), 0, 0, 10, 1},
    {DroppedForItsTag(9, 0), DroppedForItsTag(10, 0), 0, 0, 10, 1},
    {DroppedForItsTag(10, 0), DroppedForItsTag(11, 0), 0, 0, 10, 1},
    {DroppedForItsTag(9, 0), DroppedForItsTag(11, 0), 0, 0, 10, 1},
    // One tag read before the switch and one after: the one tagged 1 takes the skip.
    {DroppedForItsTag(10, 0), DroppedByTheSkip(10, 1), 0, 0, 10, 0},
    {DroppedForItsTag(9, 0), DroppedByTheSkip(10, 1), 0, 0, 10, 0},
    {DroppedForItsTag(10, 0), DroppedByTheSkip(11, 1), 0, 0, 10, 0},
    {DroppedForItsTag(9, 0), DroppedByTheSkip(11, 1), 0, 0, 10, 0},
    {DroppedByTheSkip(10, 1), DroppedForItsTag(10, 0), 0, 0, 10, 0},
    {DroppedByTheSkip(9, 1), DroppedForItsTag(10, 0), 0, 0, 10, 0},
    {DroppedByTheSkip(10, 1), DroppedForItsTag(11, 0), 0, 0, 10, 0},
    {DroppedByTheSkip(9, 1), DroppedForItsTag(11, 0), 0, 0, 10, 0},
    // Both tags read after the switch: whichever was posted first takes the skip, the other is tallied.
    {DroppedByTheSkip(10, 1), Tallied(10, 1), 1, 0, 10, 0},
    {Tallied(10, 1), DroppedByTheSkip(10, 1), 1, 0, 10, 0},
    {DroppedByTheSkip(9, 1), Tallied(10, 1), 1, 0, 10, 0},
    {Tallied(9, 1), DroppedByTheSkip(10, 1), 0, 1, 10, 0},
    {DroppedByTheSkip(10, 1), Tallied(11, 1), 0, 1, 10, 0},
    {Tallied(10, 1), DroppedByTheSkip(11, 1), 1, 0, 10, 0},
    {DroppedByTheSkip(9, 1), Tallied(11, 1), 0, 1, 10, 0},
    {Tallied(9, 1), DroppedByTheSkip(11, 1), 0, 1, 10, 0},
};

} // namespace

const char* NameOf(RaceScenario scenario)
{
    switch (scenario)
    {
    case RaceScenario::Unguarded:
        return "A. both workers, one cycle each, unguarded";
    case RaceScenario::Guarded:
        return "B. both workers, one cycle each, guarded";
    case RaceScenario::ClickToGuarded:
        return "C. one click from unguarded to guarded while both run";
    }
    return "?";
}

std::span<const RaceOutcome> OutcomesOf(RaceScenario scenario)
{
    switch (scenario)
    {
    case RaceScenario::Unguarded:
        return kUnguarded;
    case RaceScenario::Guarded:
        return kGuarded;
    case RaceScenario::ClickToGuarded:
        return kClickToGuarded;
    }
    return {};
}
