// The program's window procedure and monitor with a window for each worker: two windows of the
// main window's class (MainWndProc), the monitor's three controls on the first, a mutex in
// g_mutex, and g_monitor without workers of its own (both of its worker allocations fail), so
// that the test starts the two workers itself and knows from the window which one reported.
// Made on the thread that is to be the UI thread; lives as long as the runs on it.
#pragma once

#include "platform/platform.h"

class PerWorkerWindows
{
public:
    PerWorkerWindows();
    ~PerWorkerWindows();

    PerWorkerWindows(const PerWorkerWindows&) = delete;
    PerWorkerWindows& operator=(const PerWorkerWindows&) = delete;

    // Everything was made: the class, both windows, the controls, the mutex and the monitor.
    bool Made() const;
    HWND IncrementWindow() const { return hwndIncrement; }
    HWND DecrementWindow() const { return hwndDecrement; }
    HWND GuardButton() const { return hwndButton; }

private:
    bool registered;
    HWND hwndIncrement;
    HWND hwndDecrement;
    HWND hwndButton;
};
