// A scenario's own checks: what must hold at the end of a replay (the counter back at 10, no
// handle left open). A check that fails is kept for the replay that made it, which the search
// reports with its schedule; a test program can have each one reported to its framework too.
// Nothing here depends on a test framework: the play and the page run the same scenarios.
#pragma once

#include <string>

// Whether `held`; if not, `what` is kept as a failure of the replay running now.
bool Check(bool held, const std::string& what);
// Check that `actual` is `expected`, the failure saying both.
bool CheckEqual(long long actual, long long expected, const std::string& what);

// The failures kept since the last call, a line each; empty when every check held.
std::string TakeCheckFailures();

// Where a failed check goes instead of being kept (a test program's framework); null to keep
// them again.
using CheckReporter = void (*)(const std::string& what);
void SetCheckReporter(CheckReporter reporter);
