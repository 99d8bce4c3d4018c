// A thread's kernel object: signalled once the thread has ended; a wait on it only looks.
// Internal to platform/host; threads.cpp has its rules and the thread functions.
#pragma once

#include <sys/types.h>

#include <atomic>

#include "platform/host/host_state.h"

namespace host
{

class ThreadObject : public KernelObject
{
public:
    ThreadObject() : KernelObject(Kind::Thread) {}

    bool SignalledForLocked(DWORD self) const override;
    DWORD TakeLocked(DWORD self) override;
    bool TakenByAWaitLocked() const override;
    bool SeenByAWaitThatWaitsLocked() const override;
    std::uintptr_t KeyLocked(HANDLE handle) const override;
    int WaitedThreadLocked() const override;
    bool SignalLocked(DWORD self, ExploreOp& op) override;

    DWORD threadId = 0;
    // On a system thread (not under the explorer): its Linux id, for priorities.
    pid_t linuxTid = 0;
    int priority = THREAD_PRIORITY_NORMAL;
    int nice = 0;
    // Read without the lock by the thread itself at each of its points (real_world.cpp).
    std::atomic<unsigned> suspendCount = 0;
    // The thread runs, and knows its Linux id if it has one.
    bool started = false;
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
};

// A new system thread's first act: it records its Linux id and takes its priority.
void OnSystemThread(ThreadObject& thread);
// A fresh thread id, as Windows gives them: multiples of 4.
DWORD NewThreadId();

} // namespace host
