// What one run of the smallest races comes to, in terms a reader can check against the code:
// each worker's one report (its value, its tag and what the window procedure made of it), the
// two tallies, the counter once both workers have ended, and whether a skip is still armed.
#pragma once

#include <string>

#include "platform/platform.h"

// What MainWndProc made of a report.
enum class ReportFate : unsigned char
{
    Tallied,          // handed to CounterMonitor::Report
    DroppedForItsTag, // its tag was not the mode any more (a switch came after its cycle read it)
    DroppedByTheSkip, // the first report of the new mode after a switch
    Ignored,          // none of these: dropped though its tag was the mode and no skip was armed
};

struct ReportOutcome
{
    LONG value; // wParam: what the worker read, its own change taken out
    LONG tag;   // lParam: the mode the worker read just before
    ReportFate fate;

    friend bool operator==(const ReportOutcome&, const ReportOutcome&) = default;
};

struct RaceOutcome
{
    ReportOutcome increment; // the increment worker's report
    ReportOutcome decrement; // the decrement worker's report
    DWORD equalCount;        // g_equalCount at the end
    DWORD unequalCount;      // g_unequalCount at the end
    LONG counter;            // g_counter once both workers have ended
    BYTE skipArmed;          // g_skipNextReport at the end

    friend bool operator==(const RaceOutcome&, const RaceOutcome&) = default;
};

constexpr ReportOutcome Tallied(LONG value, LONG tag)
{
    return {value, tag, ReportFate::Tallied};
}

constexpr ReportOutcome DroppedForItsTag(LONG value, LONG tag)
{
    return {value, tag, ReportFate::DroppedForItsTag};
}

constexpr ReportOutcome DroppedByTheSkip(LONG value, LONG tag)
{
    return {value, tag, ReportFate::DroppedByTheSkip};
}

// One line, the same for the table, the explorer and the runs on real threads, e.g.
// "increment 9 (tag 0) tallied, decrement 11 (tag 0) tallied; tallies 0 == 10, 2 != 10; counter 10; skip off".
std::string Describe(const RaceOutcome& outcome);
std::string Describe(const ReportOutcome& report);
