/*
 * Collects failed checks as lines of text until they are taken, or passes each to a reporter if
 * one is set; one lock guards both the text and the reporter.
 */
#include "scenarios/support/check.h"

#include <mutex>

namespace
{

// A replay's threads take turns, but a scenario on real threads may check from several.
std::mutex g_lock;
std::string g_failures;
CheckReporter g_reporter = nullptr;

} // namespace

bool Check(bool held, const std::string& what)
{
    if (held)
        return true;
    CheckReporter reporter = nullptr;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        reporter = g_reporter;
        if (reporter == nullptr)
            g_failures += what + '\n';
    }
    // Called with the lock released, so a reporter may itself call Check without deadlock.
    if (reporter != nullptr)
        reporter(what);
    return false;
}

bool CheckEqual(long long actual, long long expected, const std::string& what)
{
    return Check(actual == expected,
                 what + " (it is " + std::to_string(actual) + ", not " + std::to_string(expected) + ")");
}

std::string TakeCheckFailures()
{
    const std::lock_guard<std::mutex> hold(g_lock);
    std::string failures = std::move(g_failures);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    g_failures.clear();
    return failures;
}

void SetCheckReporter(CheckReporter reporter)
{
    const std::lock_guard<std::mutex> hold(g_lock);
    g_reporter = reporter;
}
