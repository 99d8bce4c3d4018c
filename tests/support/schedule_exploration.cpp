#include "tests/support/schedule_exploration.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "scenarios/support/check.h"

namespace
{

void ReportToGoogleTest(const std::string& what)
{
    ADD_FAILURE() << what;
}

// Set before any test runs: a scenario's failed check fails the test that ran it.
const bool g_reporting = [] {
    SetCheckReporter(ReportToGoogleTest);
    return true;
}();

// This test program and this test, as a command line.
std::string ThisTest()
{
    char exe[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string command =
        length > 0 ? std::string(exe, static_cast<std::size_t>(length)) : std::string("<test program>");
    if (test != nullptr)
        command += std::string(" --gtest_filter='") + test->test_suite_name() + "." + test->name() + "'";
    return command;
}

// Every failure of the search, the scenario's checks among them, lands in `checks` instead of in
// the test, which gets one report.
class TestHarness : public ExploreHarness
{
public:
    void Around(const std::function<void()>& search) override
    {
        const ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &checks);
        search();
    }

    std::string TakeFailures() override
    {
        std::string text = TakeCheckFailures();
        for (int i = taken; i < checks.size(); ++i)
        {
            const ::testing::TestPartResult& result = checks.GetTestPartResult(i);
            if (!result.failed())
                continue;
            text += std::string(result.file_name() != nullptr ? result.file_name() : "?") + ":" +
                    std::to_string(result.line_number()) + ": " + result.message() + '\n';
        }
        taken = checks.size();
        return text;
    }

    std::string ReplayCommand(const std::string& schedule) const override
    {
        return "MTE_EXPLORE_SCHEDULE='" + schedule + "' " + program;
    }

private:
    ::testing::TestPartResultArray checks;
    int taken = 0;
    const std::string program = ThisTest();
};

} // namespace

ExploreResult ExploreEverySchedule(const Exploration& exploration, const std::function<void()>& scenario)
{
    (void)g_reporting;
    TestHarness harness;
    return ExploreScenario(exploration, scenario, harness);
}
