// Threads: their kernel objects, _beginthreadex, a thread's life from its start to its end,
// priorities, suspension, Sleep and time. How a thread runs (a system thread, or a fiber of a
// replay) is its world's business (world.h); what it does is written once, here.
//
// A thread's object is signalled once the thread has ended; a wait on it only looks. What its
// operations touch (Kind::Thread, by the thread's number in the replay): its start and its end
// change it (the end its queue too, with the windows it owned and the mutexes it held), a join
// or a poll looks at it, a resumption changes it (the close of its handle changes the handle,
// handles.cpp).
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "explorer/world.h"

namespace host
{

bool ThreadObject::SignalledForLocked(DWORD) const
{
    return finished;
}

DWORD ThreadObject::TakeLocked(DWORD)
{
    return WAIT_OBJECT_0;
}

bool ThreadObject::TakenByAWaitLocked() const
{
    return false;
}

bool ThreadObject::SeenByAWaitThatWaitsLocked() const
{
    return false;
}

std::uintptr_t ThreadObject::KeyLocked(HANDLE) const
{
    return static_cast<std::uintptr_t>(IndexOf(threadId));
}

int ThreadObject::WaitedThreadLocked() const
{
    return IndexOf(threadId);
}

bool ThreadObject::SignalLocked(DWORD, ExploreOp&)
{
    // SignalObjectAndWait signals a mutex, an event or a semaphore, never a thread.
    return Fail(ERROR_INVALID_HANDLE);
}

namespace
{

int CurrentNice(pid_t tid)
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return errno == 0 ? nice : 0;
}

// The main thread's nice value: no thread is ever set below it.
int ProcessNice()
{
    static const int nice = CurrentNice(getpid());
    return nice;
}

int NiceFor(int priority)
{
    int nice = ProcessNice();
    if (priority == THREAD_PRIORITY_IDLE)
        nice = 19;
    else if (priority == THREAD_PRIORITY_LOWEST)
        nice += 10;
    else if (priority == THREAD_PRIORITY_BELOW_NORMAL)
        nice += 5;
    return nice < 19 ? nice : 19;
}

bool IsThreadPriority(int priority)
{
    switch (priority)
    {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    }
    return false;
}

// Priorities above normal would need privileges; those threads simply stay at the process's
// nice value. Going back up after a lowering may be refused without privileges as well. A
// thread without a Linux id of its own (a fiber of a replay, which runs alone) has no priority
// to take.
void ApplyPriorityLocked(ThreadObject& thread)
{
    if (thread.linuxTid == 0 || thread.finished)
        return;
    const int nice = NiceFor(thread.priority);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread.linuxTid), nice) == 0)
        thread.nice = nice;
}

std::shared_ptr<ThreadObject> FindThreadLocked(HANDLE hThread)
{
    return std::static_pointer_cast<ThreadObject>(FindKindLocked(hThread, Kind::Thread));
}

} // namespace

void OnSystemThread(ThreadObject& thread)
{
    Lock lock(State().lock);
    thread.linuxTid = gettid();
    thread.nice = CurrentNice(thread.linuxTid);
    thread.started = true;
    if (thread.priority != THREAD_PRIORITY_NORMAL)
        ApplyPriorityLocked(thread);
    ChangedLocked();
}

void RunThread(HostThread& self, std::unique_ptr<StartBlock> block)
{
    ThreadObject& thread = *block->thread;
    {
        // A thread made suspended waits, not runnable, until it is resumed.
        Lock lock(State().lock);
        if (thread.suspendCount.load() != 0)
        {
            ExploreEvent suspended;
            suspended.op = ExploreOp::WaitBlocked;
            suspended.object = Kind::Thread;
            suspended.other = self.world->IndexOf(self.id);
            std::vector<ExploreEvent> keep{suspended};
            self.world->WaitUntil(self, lock, [&thread] { return thread.suspendCount.load() == 0; }, INFINITE, keep);
        }
    }

    const unsigned exitCode = block->start(block->argument);

    // The end is a step of its own: its windows, its queue and its mutexes go together, as a
    // join sees them.
    VisibleStep step(ExploreOp::End);
    const auto index = static_cast<std::uintptr_t>(self.world->IndexOf(self.id));
    step.Touch(Kind::Thread, index, true);
    step.Touch(Kind::Queue, index, true);
    EndOfThread(self);
    Lock lock(State().lock);
    thread.exitCode = exitCode;
    thread.finished = true;
    ChangedLocked();
}

void EndOfThread(HostThread& self)
{
    // Idempotent: a thread the stand-in did not start ends here when its storage goes.
    Lock lock(State().lock);
    ForgetThreadWindowsLocked(self.id);
    ForgetQueueLocked(self.id);
    AbandonMutexesLocked(self.id);
}

DWORD CurrentThreadId()
{
    return Self().id;
}

} // namespace host

using namespace host;

std::uintptr_t _beginthreadex(void* /*security*/, unsigned stackSize, unsigned(WINAPI* start)(void*), void* argument,
                              unsigned initFlag, unsigned* threadId)
{
    if (start == nullptr)
    {
        errno = EINVAL;
        Fail(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HostThread& self = Self();
    // A handle value closed is the next one made (handles.cpp): its making is a point of its own.
    self.world->Point(self);
    auto thread = std::make_shared<ThreadObject>();
    HANDLE hThread = nullptr;
    {
        Lock lock(State().lock);
        if (TakeFaultLocked(HostFault::BeginThread))
        {
            errno = EAGAIN;
            Fail(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        thread->threadId = NewThreadId();
        thread->suspendCount = (initFlag & CREATE_SUSPENDED) != 0 ? 1 : 0;
        hThread = AddObjectLocked(thread);
    }
    if (!self.world->Start(self, std::make_unique<StartBlock>(StartBlock{thread, start, argument, stackSize})))
    {
        Lock lock(State().lock);
        RemoveHandleLocked(hThread);
        errno = EAGAIN;
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (threadId != nullptr)
        *threadId = thread->threadId;
    ExploreEvent made;
    made.op = ExploreOp::MakeHandle;
    made.address = hThread;
    made.object = Kind::Thread;
    self.world->Record(self, std::move(made));
    // The new thread may run first: a scheduling point right after its start.
    ExploreEvent started;
    started.op = ExploreOp::Start;
    started.address = hThread;
    started.object = Kind::Thread;
    started.other = self.world->IndexOf(thread->threadId);
    self.world->Touch(self, {Kind::Thread, static_cast<std::uintptr_t>(started.other), true});
    self.world->Record(self, std::move(started));
    self.world->Point(self);
    return reinterpret_cast<std::uintptr_t>(hThread);
}

DWORD WINAPI GetCurrentThreadId()
{
    return CurrentThreadId();
}

DWORD WINAPI GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD exitCode)
{
    // Whether the thread has ended yet: another thread's end can come before or after.
    VisibleStep step(ExploreOp::ExitCode);
    step.event.address = hThread;
    step.event.object = Kind::Thread;
    Lock lock(State().lock);
    step.Touch(Kind::Handle, KeyOf(hThread), false);
    const std::shared_ptr<ThreadObject> thread = FindThreadLocked(hThread);
    if (thread == nullptr)
    {
        step.TouchWhatItNamedLocked(hThread);
        return Fail(ERROR_INVALID_HANDLE);
    }
    step.Touch(Kind::Thread, thread->KeyLocked(hThread), false);
    step.event.other = thread->WaitedThreadLocked();
    step.event.value = thread->finished ? thread->exitCode : STILL_ACTIVE;
    if (exitCode != nullptr)
        *exitCode = static_cast<DWORD>(step.event.value);
    return TRUE;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int priority)
{
    Lock lock(State().lock);
    const std::shared_ptr<ThreadObject> thread = FindThreadLocked(hThread);
    if (thread == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    if (!IsThreadPriority(priority))
        return Fail(ERROR_INVALID_PARAMETER);
    thread->priority = priority;
    ApplyPriorityLocked(*thread);
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread)
{
    Lock lock(State().lock);
    const std::shared_ptr<ThreadObject> thread = FindThreadLocked(hThread);
    if (thread == nullptr)
    {
        Fail(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return thread->priority;
}

namespace
{

// ResumeThread and SuspendThread; each keeps a line of the trace. A resumption is no point of its
// own, since the thread it lets go on runs as a step of its own, after this one. A suspension is
// one: as a part of the caller's step it would make that step touch more or less according to
// how the caller's call before it went (a timed wait that ran out goes on into it, one that got
// its mutex stops at the release first).
DWORD ChangeSuspension(ExploreOp op, HANDLE hThread)
{
    HostThread& self = Self();
    if (op == ExploreOp::Suspend)
        self.world->Point(self);
    ExploreEvent changed;
    changed.op = op;
    changed.address = hThread;
    changed.object = Kind::Thread;
    DWORD previous = static_cast<DWORD>(-1);
    {
        Lock lock(State().lock);
        self.world->Touch(self, {Kind::Handle, KeyOf(hThread), false});
        const std::shared_ptr<ThreadObject> thread = FindThreadLocked(hThread);
        if (thread == nullptr)
        {
            // A closed handle of a thread: its count, which the call would have seen.
            if (const auto* named = ClosedNameLocked(hThread); named != nullptr && named->first == Kind::Thread)
                self.world->Touch(self, {Kind::Thread, SuspensionKey(static_cast<int>(named->second)), false});
            Fail(ERROR_INVALID_HANDLE);
        }
        else
        {
            const unsigned count = thread->suspendCount.load();
            const bool refused = op == ExploreOp::Suspend && count >= MAXIMUM_SUSPEND_COUNT;
            const bool changes = !refused && (op == ExploreOp::Suspend || count > 0);
            // The count each call returns is seen by the next: every change of it is a write,
            // not only those that stop or free the thread.
            self.world->Touch(self, {Kind::Thread, SuspensionKey(IndexOf(thread->threadId)), changes});
            if (refused)
            {
                Fail(ERROR_SIGNAL_REFUSED);
            }
            else
            {
                previous = count;
                changed.other = thread->WaitedThreadLocked();
                if (changes)
                {
                    thread->suspendCount = op == ExploreOp::Suspend ? count + 1 : count - 1;
                    ChangedLocked();
                }
            }
        }
    }
    changed.value = previous;
    self.world->Record(self, std::move(changed));
    return previous;
}

} // namespace

DWORD WINAPI ResumeThread(HANDLE hThread)
{
    return ChangeSuspension(ExploreOp::Resume, hThread);
}

DWORD WINAPI SuspendThread(HANDLE hThread)
{
    return ChangeSuspension(ExploreOp::Suspend, hThread);
}

void WINAPI Sleep(DWORD milliseconds)
{
    HostThread& self = Self();
    self.world->Sleep(self, milliseconds);
}

DWORD WINAPI GetTickCount()
{
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

int HostThreadNice(HANDLE hThread)
{
    Lock lock(State().lock);
    const std::shared_ptr<ThreadObject> thread = FindThreadLocked(hThread);
    if (thread == nullptr)
        return INT_MIN;
    if (thread->linuxTid != 0 && !thread->finished)
        return CurrentNice(thread->linuxTid);
    return thread->nice;
}
