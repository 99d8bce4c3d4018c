// One program started as a separate process, seen from outside. The destructor makes sure
// the process has ended: it asks the window to close, and terminates it when that is ignored.
#pragma once

#include <windows.h>

#include <string>

class AppProcess
{
public:
    // Starts exePath with no command line of its own. Check Started() afterwards.
    explicit AppProcess(const std::string& exePath);
    ~AppProcess();

    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    bool Started() const { return hProcess != nullptr; }
    HANDLE ProcessHandle() const { return hProcess; }
    DWORD ProcessId() const { return processId; }
    // The moment just before CreateProcessA, on the QueryPerformanceCounter clock.
    LONGLONG StartTicks() const { return startTicks; }

    // The process's visible top-level window, waited for up to timeoutMs; null if none came.
    HWND WaitForMainWindow(DWORD timeoutMs) const;
    // Waits up to timeoutMs for the process to end; true if it did.
    bool WaitForExit(DWORD timeoutMs) const;
    // The exit code once ended, STILL_ACTIVE while running.
    DWORD ExitCode() const;
    // For a failure message: whether the process still runs, or its exit code.
    std::string Seen() const;

private:
    HANDLE hProcess;
    HANDLE hThread;
    DWORD processId;
    LONGLONG startTicks;
};

// The visible top-level window of the process, or null.
HWND FindVisibleWindowOf(DWORD processId);

// A program path as given on the command line, made usable by CreateProcessA: under Wine a
// build system may hand over a Unix path, which becomes the DOS path of the same file.
std::string WindowsPath(const std::string& path);
