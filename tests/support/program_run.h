// Runs the whole program, WinMain, on a thread of its own inside the test process, and reaches
// it only the way another program would: by finding its window and posting to it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "scenarios/support/program_state.h"

class ProgramRun
{
public:
    // Resets the program's state and starts WinMain; returns once its thread is running.
    // `beforeWinMain` runs first on the program's thread (to arm a fault for WinMain's calls).
    explicit ProgramRun(std::function<void()> beforeWinMain = nullptr, int nCmdShow = SW_SHOWNORMAL);
    // Closes the window if the program still runs, waits for it to end and unregisters the
    // program's class, so that the next run can register it again.
    ~ProgramRun();

    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Waits until the main window exists with all five controls; a failure, with what was seen,
    // if the bound passed first.
    ::testing::AssertionResult WaitForWindow();
    HWND MainWindow() const { return hwndMain; }
    HWND Control(int id) const;
    std::string Text(int id) const;

    // Posted, never sent: the window belongs to another thread, as it would to another process.
    void ClickGuardButton() const;
    void PostReport(LONG value, LONG tag) const;
    void PostCommand(WPARAM wParam) const;

    // Posts WM_CLOSE and waits for WinMain to return. If it has not within the bound, the test
    // ends there (EndStuckTest), saying whether the window was gone.
    void CloseAndWait();
    // Waits for WinMain to return by itself, likewise.
    void WaitForExit();
    bool Ended() const;
    // What a failed wait shows: whether WinMain has returned, and what the window shows.
    std::string Seen() const;
    int ExitCode() const { return exitCode; }
    // Top-level windows the program's thread still had right after WinMain returned, counted on
    // that thread before its end could take them down.
    int WindowsLeftByWinMain() const { return windowsLeft; }

private:
    static unsigned WINAPI Run(void* self);
    void WaitForEnd(const std::string& what);

    HANDLE hStarted;
    HANDLE hThread;
    unsigned threadId;
    HWND hwndMain;
    std::function<void()> beforeWinMain;
    int nCmdShow;
    int exitCode;
    int windowsLeft;
};
