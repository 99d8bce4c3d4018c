// One worker thread, running a probe that changes the shared counter and reports what it sees.
#pragma once

#include "platform/platform.h"

// Carries one report to the main window: the value in wParam, the mode tag in lParam.
constexpr UINT WM_COUNTER_REPORT = WM_USER + 1;

// The thread procedures, of the form _beginthreadex takes. The argument is the WorkerThread.
unsigned WINAPI IncrementProbe(void* self);
unsigned WINAPI DecrementProbe(void* self);

using ProbeProcedure = unsigned(WINAPI*)(void*);

class WorkerThread
{
public:
    // Starts the thread at once, at the lowest priority.
    WorkerThread(ProbeProcedure procedure, HWND hwndTarget);
    // Stops and joins the thread.
    ~WorkerThread();

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Asks the probe to leave its loop and waits until the thread has ended. Does nothing
    // when there is no thread (its start failed, or it was stopped before).
    void Stop();

    // What the running probe reads through its argument.
    HWND TargetWindow() const { return hwndTarget; }
    bool StopRequested() const;

    // For tests only: the program itself never asks for its workers' handle or id.
    HANDLE ThreadHandle() const { return hThread; }
    unsigned ThreadId() const { return threadId; }

private:
    HANDLE hThread;
    unsigned threadId;
    BYTE stopRequested;
    HWND hwndTarget;
};
