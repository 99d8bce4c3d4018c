#include "scenarios/support/program_state.h"

#include "monitor/counter_monitor.h"
#include "monitor/main_window.h"
#include "race/shared_state.h"
#include "scenarios/support/expected_window.h"
#include "scenarios/support/race_state.h"

void ResetProgramState()
{
    ResetRaceState();
    g_skipNextReport = 0;
    g_equalCount = 0;
    g_unequalCount = 0;
}

HWND FindMainWindow()
{
    return FindWindowA(kMainClassName, kMainTitle);
}

namespace
{

BOOL CALLBACK CountWindow(HWND /*hwnd*/, LPARAM lParam)
{
    ++*reinterpret_cast<int*>(lParam);
    return TRUE;
}

} // namespace

int ThreadWindowCount()
{
    int windows = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

