// The explorer's table (README.md, "The explorer"): each row a scenario of the real race engine
// and window procedure, run under every interleaving, with what must come of it. Shared by the
// table's tests, the bench and the play command. Host builds only.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "explorer/explorer.h"
#include "scenarios/support/report_sink.h"
#include "scenarios/support/exploration.h"

// The UI part of a race scenario: a working mutex, a report sink on the UI thread, and two
// workers started in `mode`. `meanwhile` runs while they do; then the UI waits until both have
// run their cycles, stops them (increment worker first) and takes in the reports.
std::vector<CounterReport> RunWorkers(ThreadProcedure increment, ThreadProcedure decrement, LONG mode,
                                      const std::function<void()>& meanwhile = nullptr,
                                      const std::function<void()>& beforeWorkers = nullptr);

Exploration RaceExploration(const char* title, int cycles,
                            std::vector<std::pair<ThreadProcedure, std::string>> probes = {});

// What a row expects of its scenario.
enum class Expect
{
    EveryScheduleHolds, // and the witnesses, if any, are found among them
    Found,              // the fewest preemptions that show each witness
    Deadlock,           // the fewest preemptions that deadlock
};

// A picture of the simplest schedule that shows a row's witness, kept in docs/ for the README.
struct Picture
{
    const char* file = nullptr; // docs/<file>.svg
    const char* witness = nullptr;
    const char* title = nullptr;
    const char* subtitle = nullptr;
    // How the README's line begins that replays this schedule as its worked example, if one does.
    const char* replayedAt = nullptr;
};

struct Row
{
    const char* name;
    Exploration exploration;
    void (*scenario)();
    Expect expect;
    // To compare the searches: the bound within which the plain search still finishes in a few
    // seconds, and the cycles per worker where the row's own are too many for every
    // interleaving (0: the row's own).
    int plainBound;
    std::vector<std::string> witnesses;
    int compareCycles = 0;
    Picture picture;
};

const std::vector<Row>& Rows();

// A row prints as its name (the tests name their cases by it), not by its bytes.
inline void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}
