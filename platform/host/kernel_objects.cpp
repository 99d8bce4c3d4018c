// Handles, mutexes, events and waiting on them (thread objects are made in threads.cpp).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/host/host_state.h"
#include "platform/host/scheduler.h"

namespace host
{

std::shared_ptr<KernelObject> FindObjectLocked(HANDLE handle)
{
    const auto found = State().handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == State().handles.end())
        return nullptr;
    return found->second;
}

HANDLE AddObjectLocked(std::shared_ptr<KernelObject> object)
{
    // Multiples of 4 like Windows' handles. As on Windows, a closed value is soon given to the
    // next object made, so a handle used after its close reaches that other object.
    std::uintptr_t value = 0;
    std::vector<std::uintptr_t>& freed = State().freeHandles;
    if (!freed.empty())
    {
        value = freed.back();
        freed.pop_back();
    }
    else
    {
        value = State().nextHandle;
        State().nextHandle += 4;
    }
    State().handles.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> RemoveHandleLocked(HANDLE handle)
{
    const auto found = State().handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == State().handles.end())
        return nullptr;
    std::shared_ptr<KernelObject> object = std::move(found->second);
    State().handles.erase(found);
    State().freeHandles.push_back(reinterpret_cast<std::uintptr_t>(handle));
    return object;
}

namespace
{

// The mutex's next owner, as Windows has it: a thread blocked on it gets it at once, so the
// releaser cannot take it straight back; with none waiting it is free.
void PassMutexLocked(KernelObject& mutex, bool abandoned)
{
    mutex.owner = 0;
    mutex.recursion = 0;
    mutex.abandoned = abandoned;
    if (!mutex.waiters.empty())
    {
        mutex.owner = mutex.waiters.front();
        mutex.waiters.pop_front();
        mutex.recursion = 1;
    }
    State().kernelChanged.notify_all();
}

} // namespace

void AbandonMutexesLocked(DWORD threadId)
{
    for (auto& entry : State().handles)
    {
        KernelObject& object = *entry.second;
        if (object.kind == ObjectKind::Mutex && object.owner == threadId)
        {
            explore::Touch(explore::Resource::Mutex, entry.first, true);
            PassMutexLocked(object, true);
        }
    }
}

namespace
{

// Whether the object is signalled for the calling thread: a wait on it would return now.
bool SignalledForLocked(const KernelObject& object, DWORD self)
{
    switch (object.kind)
    {
    case ObjectKind::Mutex:
        return object.owner == 0 || object.owner == self;
    case ObjectKind::Event:
        return object.signalled;
    case ObjectKind::Thread:
        return object.finished;
    }
    return false;
}

// Takes the object for the calling thread if it is signalled: WAIT_OBJECT_0, WAIT_ABANDONED,
// or WAIT_TIMEOUT when it is not.
DWORD TryTakeLocked(KernelObject& object, DWORD self)
{
    if (!SignalledForLocked(object, self))
        return WAIT_TIMEOUT;
    switch (object.kind)
    {
    case ObjectKind::Mutex:
    {
        const bool abandoned = object.owner == 0 && object.abandoned;
        object.recursion = object.owner == self ? object.recursion + 1 : 1;
        object.owner = self;
        object.abandoned = false;
        return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }
    case ObjectKind::Event:
        if (!object.manualReset)
            object.signalled = false;
        return WAIT_OBJECT_0;
    case ObjectKind::Thread:
        return WAIT_OBJECT_0;
    }
    return WAIT_TIMEOUT;
}

// One wait of the calling thread. It takes the object if it can; a mutex it cannot take has it
// queued as a waiter, to which a release hands the mutex (already owned when the wait returns),
// unless it waits `inTheOpen`: then a released mutex is free until some thread takes it.
class Waiter
{
public:
    Waiter(KernelObject& object, DWORD self, bool inTheOpen = false) : object(object), self(self), inTheOpen(inTheOpen)
    {
    }

    // The wait's result if it is over, else WAIT_TIMEOUT (after which the caller waits).
    DWORD TryLocked()
    {
        if (!queued)
        {
            const DWORD result = TryTakeLocked(object, self);
            if (result == WAIT_TIMEOUT && object.kind == ObjectKind::Mutex && !inTheOpen)
            {
                object.waiters.push_back(self);
                queued = true;
            }
            return result;
        }
        if (object.owner != self)
            return WAIT_TIMEOUT;
        queued = false;
        const bool abandoned = object.abandoned;
        object.abandoned = false;
        return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }

    // Whether TryLocked would end the wait now.
    bool CanGoLocked() const { return queued ? object.owner == self : SignalledForLocked(object, self); }

    // A wait that gives up: no longer a waiter, unless the mutex came just now.
    DWORD GiveUpLocked()
    {
        const DWORD result = TryLocked();
        if (queued)
        {
            std::deque<DWORD>& waiters = object.waiters;
            waiters.erase(std::find(waiters.begin(), waiters.end(), self));
            queued = false;
        }
        return result;
    }

private:
    KernelObject& object;
    const DWORD self;
    const bool inTheOpen;
    bool queued = false;
};

ExploreObject ExploreKind(ObjectKind kind)
{
    switch (kind)
    {
    case ObjectKind::Mutex:
        return ExploreObject::Mutex;
    case ObjectKind::Event:
        return ExploreObject::Event;
    case ObjectKind::Thread:
        return ExploreObject::Thread;
    }
    return ExploreObject::None;
}

// The thread a wait depends on, in the replay's numbering: a mutex's owner, or the thread itself.
int WaitedThreadLocked(const KernelObject& object)
{
    if (object.kind == ObjectKind::Mutex)
        return object.owner != 0 ? explore::IndexOf(object.owner) : -1;
    if (object.kind == ObjectKind::Thread)
        return explore::IndexOf(object.threadId);
    return -1;
}

// WaitForSingleObject under the explorer, after its scheduling point (and, for
// SignalObjectAndWait, its signal): a wait that cannot be met makes the thread not runnable
// until it can be. Windows promises no order among the waiters of a mutex and lets a thread that
// did not wait take it first, so no line of waiters is kept: a released mutex is free until the
// first thread that runs takes it, the releaser and a newcomer included, and which one that is
// the explorer chooses. Time is not modelled: a wait with a finite time-out that cannot be met
// yet may run out whenever its thread is chosen, before or after what it waits for happens.
DWORD ExploredWait(Lock& lock, HANDLE hObject, DWORD milliseconds, DWORD self)
{
    ExploreEvent event;
    event.op = ExploreOp::Wait;
    event.address = hObject;
    event.timeout = milliseconds;
    const std::shared_ptr<KernelObject> object = FindObjectLocked(hObject);
    if (object == nullptr)
    {
        Fail(ERROR_INVALID_HANDLE);
        lock.unlock();
        event.value = WAIT_FAILED;
        explore::Record(std::move(event));
        return WAIT_FAILED;
    }
    event.object = ExploreKind(object->kind);
    event.takes = object->kind == ObjectKind::Mutex || (object->kind == ObjectKind::Event && !object->manualReset);
    const bool timed = milliseconds != INFINITE;
    // Kept alive by `object` while the thread is blocked.
    auto waiter = std::make_shared<Waiter>(*object, self, true);
    bool waited = false;
    for (;;)
    {
        const bool giveUp = milliseconds == 0 || (timed && waited);
        const DWORD result = giveUp ? waiter->GiveUpLocked() : waiter->TryLocked();
        if (result != WAIT_TIMEOUT || giveUp)
        {
            event.value = result;
            event.other = object->kind == ObjectKind::Thread ? WaitedThreadLocked(*object) : -1;
            lock.unlock();
            explore::Record(std::move(event));
            return result;
        }
        ExploreEvent blocked = event;
        blocked.op = ExploreOp::WaitBlocked;
        blocked.other = WaitedThreadLocked(*object);
        lock.unlock();
        explore::Block(
            [object, waiter, timed] {
                if (timed)
                    return true;
                Lock hold(State().lock);
                return waiter->CanGoLocked();
            },
            std::move(blocked));
        waited = true;
        lock.lock();
    }
}

// The wait itself on real threads, with the lock held from the caller's first look at the
// object, so that SignalObjectAndWait's signal and the start of its wait are one step.
DWORD WaitLocked(Lock& lock, KernelObject& object, DWORD milliseconds, DWORD self)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    Waiter waiter(object, self);
    for (;;)
    {
        const DWORD result = milliseconds == 0 ? waiter.GiveUpLocked() : waiter.TryLocked();
        if (result != WAIT_TIMEOUT || milliseconds == 0)
            return result;
        if (milliseconds == INFINITE)
            State().kernelChanged.wait(lock);
        else if (State().kernelChanged.wait_until(lock, deadline) == std::cv_status::timeout)
            return waiter.GiveUpLocked();
    }
}

std::shared_ptr<KernelObject> FindKindLocked(HANDLE handle, ObjectKind kind)
{
    std::shared_ptr<KernelObject> object = FindObjectLocked(handle);
    if (object == nullptr || object->kind != kind)
        return nullptr;
    return object;
}

BOOL ReleaseMutexLocked(KernelObject& mutex, DWORD self)
{
    if (mutex.owner != self)
        return Fail(ERROR_NOT_OWNER);
    if (--mutex.recursion == 0)
        PassMutexLocked(mutex, false);
    return TRUE;
}

// What SignalObjectAndWait may signal: an event is set, a mutex released.
BOOL SignalLocked(HANDLE hObject, DWORD self)
{
    const std::shared_ptr<KernelObject> object = FindObjectLocked(hObject);
    if (object == nullptr || object->kind == ObjectKind::Thread)
        return Fail(ERROR_INVALID_HANDLE);
    if (object->kind == ObjectKind::Mutex)
        return ReleaseMutexLocked(*object, self);
    object->signalled = true;
    State().kernelChanged.notify_all();
    return TRUE;
}

} // namespace

} // namespace host

using namespace host;

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    // A wait on the handle fails once it is closed: another thread can tell before from after.
    if (explore::Active())
        explore::Point();
    Lock lock(State().lock);
    // The object itself may outlive the handle (a running thread keeps its own); it is
    // released after the lock, whichever reference was the last.
    std::shared_ptr<KernelObject> released = RemoveHandleLocked(hObject);
    if (released == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    // A wait on the handle fails from now on.
    ExploreEvent event;
    event.op = ExploreOp::CloseHandle;
    event.address = hObject;
    event.object = ExploreKind(released->kind);
    event.other = released->kind == ObjectKind::Thread ? explore::IndexOf(released->threadId) : -1;
    event.value = TRUE;
    lock.unlock();
    if (explore::Active())
        explore::Record(std::move(event));
    return TRUE;
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL initialOwner, LPCSTR name)
{
    const DWORD self = CurrentThreadId();
    Lock lock(State().lock);
    if (TakeFaultLocked(HostFault::CreateMutex))
    {
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (name != nullptr)
    {
        // Named objects are shared between processes; nothing here needs them.
        Fail(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto mutex = std::make_shared<KernelObject>(ObjectKind::Mutex);
    if (initialOwner)
    {
        mutex->owner = self;
        mutex->recursion = 1;
    }
    SetLastError(ERROR_SUCCESS);
    const HANDLE hMutex = AddObjectLocked(std::move(mutex));
    // Made here, named here: a replay numbers its mutexes as it makes them.
    explore::Touch(explore::Resource::Mutex, reinterpret_cast<std::uintptr_t>(hMutex), true);
    return hMutex;
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex)
{
    if (explore::Active())
    {
        explore::Point();
        const BOOL released = host::ReleaseMutexNow(hMutex);
        ExploreEvent event;
        event.op = ExploreOp::ReleaseMutex;
        event.address = hMutex;
        event.object = ExploreObject::Mutex;
        event.value = released;
        explore::Record(std::move(event));
        return released;
    }
    return host::ReleaseMutexNow(hMutex);
}

BOOL host::ReleaseMutexNow(HANDLE hMutex)
{
    const DWORD self = CurrentThreadId();
    Lock lock(State().lock);
    const std::shared_ptr<KernelObject> mutex = FindKindLocked(hMutex, ObjectKind::Mutex);
    if (mutex == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    return ReleaseMutexLocked(*mutex, self);
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    Lock lock(State().lock);
    if (name != nullptr)
    {
        Fail(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto event = std::make_shared<KernelObject>(ObjectKind::Event);
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    SetLastError(ERROR_SUCCESS);
    const HANDLE hEvent = AddObjectLocked(std::move(event));
    explore::Touch(explore::Resource::Event, reinterpret_cast<std::uintptr_t>(hEvent), true);
    return hEvent;
}

namespace
{

// SetEvent and ResetEvent: under the explorer a scheduling point of their own, kept in the trace.
BOOL ChangeEvent(ExploreOp op, HANDLE hEvent, bool signalled)
{
    if (explore::Active())
        explore::Point();
    BOOL changed = FALSE;
    {
        Lock lock(State().lock);
        const std::shared_ptr<KernelObject> event = FindKindLocked(hEvent, ObjectKind::Event);
        if (event == nullptr)
        {
            Fail(ERROR_INVALID_HANDLE);
        }
        else
        {
            event->signalled = signalled;
            if (signalled)
                State().kernelChanged.notify_all();
            changed = TRUE;
        }
    }
    if (explore::Active())
    {
        ExploreEvent event;
        event.op = op;
        event.address = hEvent;
        event.object = ExploreObject::Event;
        event.value = changed;
        explore::Record(std::move(event));
    }
    return changed;
}

} // namespace

BOOL WINAPI SetEvent(HANDLE hEvent)
{
    return ChangeEvent(ExploreOp::SetEvent, hEvent, true);
}

BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    return ChangeEvent(ExploreOp::ResetEvent, hEvent, false);
}

namespace
{

// A wait without end for the caller's own thread handle would hang for ever on Windows: say so
// and end, so that the fault (most often a stale handle whose value now names the caller's own
// thread) fails at once.
void StopOnWaitForItselfLocked(HANDLE hObject, DWORD milliseconds, DWORD self)
{
    const std::shared_ptr<KernelObject> object = FindObjectLocked(hObject);
    if (object != nullptr && object->kind == ObjectKind::Thread && object->threadId == self &&
        milliseconds == INFINITE)
    {
        std::fprintf(stderr, "win32 host: thread %lu waits without end for its own thread handle %p\n",
                     static_cast<unsigned long>(self), hObject);
        std::abort();
    }
}

} // namespace

namespace
{

// Both waits; with `signal`, SignalObjectAndWait's, whose signal and the start of its wait are one
// step.
DWORD SignalAndWait(bool signal, HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD milliseconds)
{
    const DWORD self = CurrentThreadId();
    {
        Lock lock(State().lock);
        StopOnWaitForItselfLocked(hObjectToWaitOn, milliseconds, self);
    }
    if (explore::Active())
        explore::Point();
    Lock lock(State().lock);
    // Held here, the object stays alive even if another thread closes the handle meanwhile.
    const std::shared_ptr<KernelObject> object = FindObjectLocked(hObjectToWaitOn);
    if (signal)
    {
        if (object == nullptr)
        {
            Fail(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (!SignalLocked(hObjectToSignal, self))
            return WAIT_FAILED;
    }
    if (explore::Active())
        return ExploredWait(lock, hObjectToWaitOn, milliseconds, self);
    if (object == nullptr)
    {
        Fail(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return WaitLocked(lock, *object, milliseconds, self);
}

} // namespace

DWORD WINAPI WaitForSingleObject(HANDLE hObject, DWORD milliseconds)
{
    return SignalAndWait(false, nullptr, hObject, milliseconds);
}

DWORD WINAPI SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD milliseconds, BOOL /*alertable*/)
{
    return SignalAndWait(true, hObjectToSignal, hObjectToWaitOn, milliseconds);
}
