#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "monitor/counter_monitor.h"
#include "monitor/main_window.h"
#include "race/shared_state.h"
#include "race/worker_thread.h"
#include "scenarios/support/expected_window.h"
#include "scenarios/support/race_state.h"
#include "tests/support/wait_until.h"
#include "scenarios/support/window_text.h"

ProgramRun::ProgramRun(std::function<void()> beforeWinMain, int nCmdShow)
    : hStarted(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      hThread(nullptr),
      threadId(0),
      hwndMain(nullptr),
      beforeWinMain(std::move(beforeWinMain)),
      nCmdShow(nCmdShow),
      exitCode(-1),
      windowsLeft(-1)
{
    ResetProgramState();
    hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Run, this, 0, &threadId));
    EXPECT_NE(hThread, nullptr) << "could not start the program's thread";
    if (hThread != nullptr)
    {
        EXPECT_EQ(WaitForSingleObject(hStarted, kGenerousWaitMs), WAIT_OBJECT_0)
            << "the program's thread did not start within the bound";
    }
}

ProgramRun::~ProgramRun()
{
    if (hThread != nullptr)
    {
        if (!Ended())
            CloseAndWait();
        CloseHandle(hThread);
    }
    CloseHandle(hStarted);
    UnregisterClassA(kMainClassName, GetModuleHandleA(nullptr));
}

unsigned WINAPI ProgramRun::Run(void* self)
{
    ProgramRun* run = static_cast<ProgramRun*>(self);
    if (run->beforeWinMain)
        run->beforeWinMain();
    SetEvent(run->hStarted);
    char commandLine[] = "";
    run->exitCode = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, run->nCmdShow);
    run->windowsLeft = ThreadWindowCount();
    return 0;
}

::testing::AssertionResult ProgramRun::WaitForWindow()
{
    // The equal count is the last control made; once it exists the monitor has its handles
    // before the message loop takes anything the test posts.
    // Only this run's window: under Wine, FindWindowA also sees other programs' windows.
    return WaitUntil(
        "the main window with its five controls",
        [this] {
            const HWND hwnd = FindMainWindow();
            if (hwnd == nullptr || GetWindowThreadProcessId(hwnd, nullptr) != threadId)
                return false;
            hwndMain = hwnd;
            return GetDlgItem(hwndMain, IDC_EQUAL_COUNT) != nullptr;
        },
        [this] { return Seen(); });
}

HWND ProgramRun::Control(int id) const
{
    return GetDlgItem(hwndMain, id);
}

std::string ProgramRun::Text(int id) const
{
    return WindowText(Control(id));
}

void ProgramRun::ClickGuardButton() const
{
    PostMessageA(Control(IDC_GUARD_BUTTON), BM_CLICK, 0, 0);
}

void ProgramRun::PostReport(LONG value, LONG tag) const
{
    PostMessageA(hwndMain, WM_COUNTER_REPORT, static_cast<WPARAM>(value), static_cast<LPARAM>(tag));
}

void ProgramRun::PostCommand(WPARAM wParam) const
{
    PostMessageA(hwndMain, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(Control(IDC_GUARD_BUTTON)));
}

void ProgramRun::CloseAndWait()
{
    HWND hwnd = hwndMain != nullptr ? hwndMain : FindMainWindow();
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    WaitForEnd("WinMain to return after WM_CLOSE");
}

void ProgramRun::WaitForExit()
{
    WaitForEnd("WinMain to return");
}

void ProgramRun::WaitForEnd(const std::string& what)
{
    // Only what asks nothing of the program's thread, which may be stuck: a text read would be a
    // message sent to it.
    const ::testing::AssertionResult returned = WaitUntil(
        what, [this] { return Ended(); },
        [this] {
            if (hwndMain == nullptr)
                return std::string("no main window was found");
            return std::string(IsWindow(hwndMain) ? "its main window still stands" : "its main window is gone");
        });
    if (!returned)
        EndStuckTest(returned.message());
}

bool ProgramRun::Ended() const
{
    return hThread == nullptr || WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0;
}

std::string ProgramRun::Seen() const
{
    if (Ended())
        return "WinMain has returned " + std::to_string(exitCode);
    if (hwndMain == nullptr)
        return "WinMain runs, and no main window of its was found";
    if (!IsWindow(hwndMain))
        return "WinMain runs, and its main window is gone";
    std::ostringstream text;
    text << "the equal count shows " << ShownText(Text(IDC_EQUAL_COUNT)) << ", the unequal count "
         << ShownText(Text(IDC_UNEQUAL_COUNT)) << ", the button " << ShownText(Text(IDC_GUARD_BUTTON));
    return text.str();
}
