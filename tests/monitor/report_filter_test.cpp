// Which reports the window procedure tallies. Each case posts its messages to a program with no
// workers, then closes it: the close comes after them in the queue, so once WinMain has returned
// the tallies hold exactly what those messages did.
#include "tests/monitor/program_fixture.h"

#include <ostream>
#include <vector>

namespace
{

enum class Action
{
    Report,  // WM_COUNTER_REPORT: value, tag
    Click,   // BM_CLICK posted to the button
    Command, // WM_COMMAND to the main window with the given wParam
};

struct Event
{
    Action action;
    LONG value; // the report, or the command's wParam
    LONG tag;
};

Event Report(LONG value, LONG tag) { return {Action::Report, value, tag}; }
Event Click() { return {Action::Click, 0, 0}; }
Event Command(WORD id, WORD code) { return {Action::Command, static_cast<LONG>(MAKEWPARAM(id, code)), 0}; }

struct FilterCase
{
    const char* name;
    std::vector<Event> events;
    DWORD equalCount;
    DWORD unequalCount;
    LONG guarded;
    BYTE skipArmed;
};

const FilterCase kFilterCases[] = {
    {"ReportsOfTheCurrentModeAreTallied",
     {Report(10, 1), Report(10, 1), Report(10, 1), Report(9, 1), Report(11, 1)}, 3, 2, 1, 0},
    {"ReportsOfTheOtherModeAreDropped", {Report(10, 0), Report(9, 0), Report(10, 2)}, 0, 0, 1, 0},
    {"AClickResetsBothCountsAndArmsTheSkip", {Report(10, 1), Report(9, 1), Report(9, 1), Click()}, 0, 0, 0, 1},
    {"FirstReportOfTheNewModeIsDroppedThenTheRestCount",
     {Report(10, 1), Click(), Report(9, 0), Report(9, 0), Report(10, 0)}, 1, 1, 0, 0},
    {"QueuedReportsOfTheOldModeDoNotUseUpTheSkip",
     {Click(), Report(10, 1), Report(9, 1), Report(11, 0), Report(9, 0), Report(10, 0)}, 1, 1, 0, 0},
    {"TwoClicksStillSkipExactlyOneReport", {Click(), Click(), Report(9, 1), Report(11, 1), Report(10, 1)}, 1, 1, 1, 0},
    {"EachClickArmsTheSkipAgain",
     {Click(), Report(9, 0), Report(9, 0), Click(), Report(9, 1), Report(11, 1)}, 0, 1, 1, 0},
    {"CommandOfTheButtonWithCodeZeroIsASwitch", {Command(IDC_GUARD_BUTTON, 0), Report(9, 0), Report(9, 0)}, 0, 1, 0, 0},
    {"NonZeroNotificationCodeIsNotASwitch", {Command(IDC_GUARD_BUTTON, 5), Report(9, 1)}, 0, 1, 1, 0},
    {"HighNotificationCodeIsNotASwitch", {Command(IDC_GUARD_BUTTON, 0x8000), Report(9, 1)}, 0, 1, 1, 0},
    {"CommandOfAnotherControlIsNotASwitch",
     {Command(IDC_EQUAL_COUNT, 0), Command(IDC_UNEQUAL_LABEL, 0), Report(9, 1)}, 0, 1, 1, 0},
};

// Test names and failure messages show the case by its name.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReportFilterTest : public ProgramTest, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(ReportFilterTest, TalliesExactlyWhatTheRulesAllow)
{
    const FilterCase& c = GetParam();
    ProgramRun run(WithoutWorkers());
    ASSERT_TRUE(run.WaitForWindow());
    ASSERT_EQ(PendingAllocationFaults(), 0);

    for (const Event& event : c.events)
    {
        switch (event.action)
        {
        case Action::Report:
            run.PostReport(event.value, event.tag);
            break;
        case Action::Click:
            run.ClickGuardButton();
            break;
        case Action::Command:
            run.PostCommand(static_cast<WPARAM>(static_cast<DWORD>(event.value)));
            break;
        }
    }
    run.CloseAndWait();
    EXPECT_EQ(run.ExitCode(), 0);

    EXPECT_EQ(g_equalCount, c.equalCount);
    EXPECT_EQ(g_unequalCount, c.unequalCount);
    EXPECT_EQ(g_guarded, c.guarded);
    EXPECT_EQ(g_skipNextReport, c.skipArmed);
}

INSTANTIATE_TEST_SUITE_P(Rules, ReportFilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
