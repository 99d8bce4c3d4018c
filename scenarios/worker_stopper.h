// A thread that stops one worker as soon as it is asked to, so that the UI thread, which asks,
// never waits for the join itself and can go on taking the other worker's report. On real
// threads this is what holds a worker to one cycle: it is asked the moment the worker's first
// report reaches the UI, while the worker is still finishing that cycle or in its Sleep(1). It
// serves run after run: under Wine a thread costs almost 2 ms to start and end, more than all the
// rest of a run but its two workers.
//
// It is also the watchdog of the UI's GetMessageA, which has no time-out: if it is not asked
// within the generous bound of a run's start, it posts WM_STOPPER_GAVE_UP to the UI thread and
// goes on waiting.
#pragma once

#include "platform/platform.h"

class WorkerThread;

// wParam: the stopper's worker, 0 increment, 1 decrement.
constexpr UINT WM_STOPPER_GAVE_UP = WM_APP + 1;

class WorkerStopper
{
public:
    WorkerStopper(DWORD uiThreadId, WPARAM which);
    // Ends the stopper's thread, asking it first if a run is still open.
    ~WorkerStopper();

    WorkerStopper(const WorkerStopper&) = delete;
    WorkerStopper& operator=(const WorkerStopper&) = delete;

    bool Started() const { return hThread != nullptr; }
    // A run begins: from now on the stopper waits to be asked, within the generous bound.
    void Expect();
    // Stops `worker` (null: nothing to stop). Only the first call of a run counts.
    void StopSoon(WorkerThread* worker);
    // Waits until the stop the stopper was asked for is done: true once the worker has ended,
    // false if the bound passed first.
    bool WaitForStop(DWORD boundMs);

private:
    static unsigned WINAPI Run(void* self);

    HANDLE hRun;     // a run begins, or the stopper is to end
    HANDLE hAsk;     // stop the worker now
    HANDLE hStopped; // the worker has ended
    HANDLE hThread;
    DWORD uiThreadId;
    WPARAM which;
    // Written by the UI thread before it signals an event, read by the stopper after its wait.
    WorkerThread* worker;
    bool ending;
    // The UI thread's own: a run is open, and the stopper was asked in it.
    bool open;
    bool asked;
};
