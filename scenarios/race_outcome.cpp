/*
 * Turns a run's outcome into one line of text, nesting the text of each report's value, tag and
 * fate. Equal outcomes give equal lines.
 */
#include "scenarios/race_outcome.h"

namespace
{

const char* FateText(ReportFate fate)
{
    switch (fate)
    {
    case ReportFate::Tallied:
        return "tallied";
    case ReportFate::DroppedForItsTag:
        return "dropped for its tag";
    case ReportFate::DroppedByTheSkip:
        return "dropped by the skip";
    case ReportFate::Ignored:
        return "dropped for no reason";
    }
    // Reached only by a value that is none of the enumerators, since every named fate returns
    // above.
    return "?";
}

} // namespace

std::string Describe(const ReportOutcome& report)
{
    return std::to_string(report.value) + " (tag " + std::to_string(report.tag) + ") " + FateText(report.fate);
}

std::string Describe(const RaceOutcome& outcome)
{
    // Any nonzero skipArmed reads as "armed".
    return "increment " + Describe(outcome.increment) + ", decrement " + Describe(outcome.decrement) + "; tallies " +
           std::to_string(outcome.equalCount) + " == 10, " + std::to_string(outcome.unequalCount) + " != 10; counter " +
           std::to_string(outcome.counter) + "; skip " + (outcome.skipArmed != 0 ? "armed" : "off");
}
