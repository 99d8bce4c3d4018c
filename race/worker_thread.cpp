#include "race/worker_thread.h"

#include "race/shared_state.h"

namespace
{

// One change, report and take-back. step is +1 for the increment probe, -1 for the decrement
// probe. The change stays in the counter until after the post, so another worker's cycle that
// falls in between shows up in the report.
void ChangeReportRestore(HWND hwndTarget, LONG step)
{
    if (step > 0)
        InterlockedIncrement(&g_counter);
    else
        InterlockedDecrement(&g_counter);

    // The tag is read before the value, and the value is read afresh, never taken from the
    // interlocked step's result: that read is where the other worker can come in between.
    const LONG modeTag = SharedLoad(g_guarded);
    const LONG report = SharedLoad(g_counter) - step;
    PostMessageA(hwndTarget, WM_COUNTER_REPORT, static_cast<WPARAM>(report), static_cast<LPARAM>(modeTag));

    if (step > 0)
        InterlockedDecrement(&g_counter);
    else
        InterlockedIncrement(&g_counter);
}

unsigned RunProbe(void* argument, LONG step)
{
    const WorkerThread* self = static_cast<const WorkerThread*>(argument);
    while (self != nullptr && !self->StopRequested())
    {
        if (SharedLoad(g_guarded) == 0)
        {
            ChangeReportRestore(self->TargetWindow(), step);
        }
        else if (MutexLock* const mutex = SharedLoad(g_mutex); mutex != nullptr)
        {
            const DWORD taken = mutex->Lock();
            if (taken == WAIT_OBJECT_0)
            {
                // The guarded cycle uses the same interlocked steps as the unguarded one. A plain
                // load and store here could wipe out an unguarded step of the other worker just
                // after a mode switch, and the counter would never again rest at 10.
                ChangeReportRestore(self->TargetWindow(), step);
                mutex->Unlock();
            }
            else if (taken == WAIT_ABANDONED)
            {
                // Its owner ended holding it: the cycle is skipped, as for any failed take, but
                // the mutex is ours now, and kept it would block the other worker for ever.
                mutex->Unlock();
            }
        }
        // Without a usable mutex a guarded cycle does nothing and the worker just pauses.
        Sleep(1);
    }
    return 0;
}

} // namespace

unsigned WINAPI IncrementProbe(void* self)
{
    return RunProbe(self, +1);
}

unsigned WINAPI DecrementProbe(void* self)
{
    return RunProbe(self, -1);
}

WorkerThread::WorkerThread(ProbeProcedure procedure, HWND hwndTarget)
    : hThread(nullptr), threadId(0), stopRequested(0), hwndTarget(hwndTarget)
{
    // The thread may run before _beginthreadex returns; all it reads is already set.
    hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, procedure, this, 0, &threadId));
    // The workers only compute between their sleeps: at the lowest priority the UI thread gets
    // the processor first whenever it has reports or clicks to handle.
    SetThreadPriority(hThread, THREAD_PRIORITY_LOWEST);
}

WorkerThread::~WorkerThread()
{
    Stop();
}

bool WorkerThread::StopRequested() const
{
    return SharedLoad(stopRequested) != 0;
}

void WorkerThread::Stop()
{
    if (hThread == nullptr)
        return;
    SharedStore(stopRequested, static_cast<BYTE>(1));
    // The thread is never created suspended, but something else (a debugger, a tool) may have
    // suspended it, more than once; it could then never see the flag, and the wait below would
    // never end. ResumeThread takes one suspension away and returns how many there were: on a
    // running thread it does nothing and returns 0; a failure returns (DWORD)-1.
    DWORD suspensions = 0;
    do
        suspensions = ResumeThread(hThread);
    while (suspensions != static_cast<DWORD>(-1) && suspensions > 1);
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    threadId = 0;
    hThread = nullptr;
}
