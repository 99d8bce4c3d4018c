/*
 * Under Wine, a KnownWineDifference diverts the current thread's test results into an array of its
 * own, and its destructor settles them: failed ones are printed as known, and if there are none
 * the running test gets a failure instead. Elsewhere, or with a null reason, there is no
 * interceptor and the destructor returns at once. RunningOnWine decides this, and NotRunUnderWine
 * too.
 */
#include "known_difference.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/platform.h"

bool RunningOnWine()
{
#if defined(_WIN32)
    // Wine's ntdll has an export that Windows' never had.
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
#else
    return false;
#endif
}

namespace
{

std::string CurrentTestName()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "?";
}

} // namespace

// Nothing is skipped in here: on true, the caller has to leave its check out.
bool NotRunUnderWine(const char* reason)
{
    if (!RunningOnWine())
        return false;
    std::printf("[ TODO_WINE] %s: a check not run under Wine: %s\n", CurrentTestName().c_str(), reason);
    std::fflush(stdout);
    return true;
}

struct KnownWineDifference::Intercept
{
    // The order of the two members matters: the reporter is given the array's address, so the
    // array is built first and destroyed last.
    Intercept() : reporter(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures) {}

    ::testing::TestPartResultArray failures;
    ::testing::ScopedFakeTestPartResultReporter reporter;
};

KnownWineDifference::KnownWineDifference(const char* reason)
    : reason(reason), intercept(reason != nullptr && RunningOnWine() ? std::make_unique<Intercept>() : nullptr)
{
}

KnownWineDifference::~KnownWineDifference()
{
    if (intercept == nullptr)
        return;
    ::testing::TestPartResultArray failures;
    // The failed results are copied out first, because the reset below destroys the array that
    // holds them.
    for (int i = 0; i < intercept->failures.size(); ++i)
    {
        if (intercept->failures.GetTestPartResult(i).failed())
            failures.Append(intercept->failures.GetTestPartResult(i));
    }
    // From here on, failures reach the test again.
    intercept.reset();
    const std::string name = CurrentTestName();
    if (failures.size() == 0)
    {
        ADD_FAILURE() << "a known Wine difference did not show (" << reason
                      << "): Wine now does as Windows does, so the mark should go";
        return;
    }
    std::printf("[ TODO_WINE] %s: %d check%s failed as known: %s\n", name.c_str(), failures.size(),
                failures.size() == 1 ? "" : "s", reason);
    for (int i = 0; i < failures.size(); ++i)
    {
        const ::testing::TestPartResult& failure = failures.GetTestPartResult(i);
        std::printf("             %s:%d:\n", failure.file_name() != nullptr ? failure.file_name() : "?",
                    failure.line_number());
        std::string message = failure.message();
        for (std::size_t start = 0; start < message.size();)
        {
            const std::size_t end = std::min(message.find('\n', start), message.size());
            std::printf("               %s\n", message.substr(start, end - start).c_str());
            // Steps over the newline. "ab\ncd" gives 0 to 2, then 3 to 5; start becomes 6, past
            // the size of 5, and the loop ends.
            start = end + 1;
        }
    }
    std::fflush(stdout);
}
