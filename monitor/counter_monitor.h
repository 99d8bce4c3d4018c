// Joins the race engine to the window: owns both workers, tallies their reports and shows
// the counts. Lives on the UI thread only.
#pragma once

#include "platform/platform.h"

class WorkerThread;

class CounterMonitor
{
public:
    // Starts the increment worker, then the decrement worker, both reporting to hwndMain.
    explicit CounterMonitor(HWND hwndMain);
    // Stops and joins the increment worker, then the decrement worker.
    ~CounterMonitor();

    CounterMonitor(const CounterMonitor&) = delete;
    CounterMonitor& operator=(const CounterMonitor&) = delete;

    void SetControls(HWND hwndEqualCount, HWND hwndUnequalCount, HWND hwndGuardButton);
    // state > 0: "ON", state == 0: "OFF", state < 0: "..." (a switch in progress).
    void SetButtonCaption(int state);
    // Tallies one report, or with reset set clears both counts and their labels.
    void Report(LONG value, bool reset);

private:
    HWND hwndEqualCount;
    HWND hwndUnequalCount;
    HWND hwndGuardButton;
    WorkerThread* incrementWorker;
    WorkerThread* decrementWorker;
};

// Reports equal to 10, and all others, since the last reset.
extern DWORD g_equalCount;
extern DWORD g_unequalCount;
