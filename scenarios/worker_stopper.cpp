/*
 * Stops a worker from a thread of its own, so that the caller can wait for the stop with a time
 * limit. A round goes Expect, StopSoon, WaitForStop, and the thread then waits for the next one.
 * The caller writes the worker and the ending flag before it sets the event that lets the thread
 * read them.
 */
#include "scenarios/worker_stopper.h"

#include "race/worker_thread.h"
#include "scenarios/support/message_pump.h"

WorkerStopper::WorkerStopper(DWORD uiThreadId, WPARAM which)
    : hRun(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      hAsk(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      hStopped(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      hThread(nullptr),
      uiThreadId(uiThreadId),
      which(which),
      worker(nullptr),
      ending(false),
      open(false),
      asked(false)
{
    // With an event missing no thread starts, and the destructor only closes the handles that
    // exist.
    if (hRun == nullptr || hAsk == nullptr || hStopped == nullptr)
        return;
    unsigned threadId = 0;
    hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Run, this, 0, &threadId));
}

WorkerStopper::~WorkerStopper()
{
    if (hThread != nullptr)
    {
        if (open)
        {
            // An open round may have the thread waiting for a request; a null worker lets it
            // through with nothing to stop. If a request was already made, this does nothing.
            StopSoon(nullptr);
            WaitForStop(INFINITE);
        }
        ending = true;
        SetEvent(hRun);
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
    }
    for (HANDLE hEvent : {hRun, hAsk, hStopped})
    {
        if (hEvent != nullptr)
            CloseHandle(hEvent);
    }
}

void WorkerStopper::Expect()
{
    open = true;
    asked = false;
    worker = nullptr;
    SetEvent(hRun);
}

void WorkerStopper::StopSoon(WorkerThread* worker)
{
    // The first request of a round wins. One made outside a round would leave the event set and
    // release the next round too early.
    if (!open || asked)
        return;
    asked = true;
    this->worker = worker;
    SetEvent(hAsk);
}

bool WorkerStopper::WaitForStop(DWORD boundMs)
{
    if (!open)
        return true;
    // After a timeout the round stays open, so the caller can wait again.
    if (WaitForSingleObject(hStopped, boundMs) != WAIT_OBJECT_0)
        return false;
    open = false;
    return true;
}

unsigned WINAPI WorkerStopper::Run(void* argument)
{
    WorkerStopper* self = static_cast<WorkerStopper*>(argument);
    for (;;)
    {
        WaitForSingleObject(self->hRun, INFINITE);
        if (self->ending)
            return 0;
        if (WaitForSingleObject(self->hAsk, kGenerousWaitMs) != WAIT_OBJECT_0)
        {
            PostThreadMessageA(self->uiThreadId, WM_STOPPER_GAVE_UP, self->which, 0);
            // Having reported the delay, the thread still waits for the request, so that each
            // round ends with its own answer.
            WaitForSingleObject(self->hAsk, INFINITE);
        }
        if (self->worker != nullptr)
            self->worker->Stop();
        SetEvent(self->hStopped);
    }
}
