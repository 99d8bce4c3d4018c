// Handles, mutexes, events and waiting on them (thread objects are made in threads.cpp).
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

void AbandonMutexesLocked(DWORD threadId)
{
    bool any = false;
    for (auto& entry : State().handles)
    {
        KernelObject& object = *entry.second;
        if (object.kind == ObjectKind::Mutex && object.owner == threadId)
        {
            explore::Touch(explore::Resource::Mutex, entry.first, true);
            object.owner = 0;
            object.recursion = 0;
            object.abandoned = true;
            any = true;
        }
    }
    if (any)
        State().kernelChanged.notify_all();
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

// WaitForSingleObject under the explorer: a scheduling point, and a wait that cannot be met
// makes the thread not runnable until it can be. Time is not modelled, so only a zero time-out
// returns WAIT_TIMEOUT.
DWORD ExploredWait(HANDLE hObject, DWORD milliseconds, DWORD self)
{
    explore::Point();
    ExploreEvent event;
    event.op = ExploreOp::Wait;
    event.address = hObject;
    Lock lock(State().lock);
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
    for (;;)
    {
        const DWORD result = TryTakeLocked(*object, self);
        if (result != WAIT_TIMEOUT || milliseconds == 0)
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
            [object, self] {
                Lock hold(State().lock);
                return SignalledForLocked(*object, self);
            },
            std::move(blocked));
        lock.lock();
    }
}

std::shared_ptr<KernelObject> FindKindLocked(HANDLE handle, ObjectKind kind)
{
    std::shared_ptr<KernelObject> object = FindObjectLocked(handle);
    if (object == nullptr || object->kind != kind)
        return nullptr;
    return object;
}

} // namespace

} // namespace host

using namespace host;

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    Lock lock(State().lock);
    // The object itself may outlive the handle (a running thread keeps its own); it is
    // released after the lock, whichever reference was the last.
    std::shared_ptr<KernelObject> released = RemoveHandleLocked(hObject);
    if (released == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    lock.unlock();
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
    if (mutex->owner != self)
        return Fail(ERROR_NOT_OWNER);
    if (--mutex->recursion == 0)
    {
        mutex->owner = 0;
        State().kernelChanged.notify_all();
    }
    return TRUE;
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

BOOL WINAPI SetEvent(HANDLE hEvent)
{
    Lock lock(State().lock);
    const std::shared_ptr<KernelObject> event = FindKindLocked(hEvent, ObjectKind::Event);
    if (event == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    event->signalled = true;
    State().kernelChanged.notify_all();
    explore::Touch(explore::Resource::Event, reinterpret_cast<std::uintptr_t>(hEvent), true);
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    Lock lock(State().lock);
    const std::shared_ptr<KernelObject> event = FindKindLocked(hEvent, ObjectKind::Event);
    if (event == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    event->signalled = false;
    explore::Touch(explore::Resource::Event, reinterpret_cast<std::uintptr_t>(hEvent), true);
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hObject, DWORD milliseconds)
{
    const DWORD self = CurrentThreadId();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    Lock lock(State().lock);
    // Held here, the object stays alive even if another thread closes the handle meanwhile.
    const std::shared_ptr<KernelObject> object = FindObjectLocked(hObject);
    if (object != nullptr && object->kind == ObjectKind::Thread && object->threadId == self &&
        milliseconds == INFINITE)
    {
        // Windows would hang here for ever; say so and end, so that the fault (most often a
        // stale handle whose value now names the caller's own thread) fails at once.
        std::fprintf(stderr, "win32 host: thread %lu waits without end for its own thread handle %p\n",
                     static_cast<unsigned long>(self), hObject);
        std::abort();
    }
    if (explore::Active())
    {
        lock.unlock();
        return ExploredWait(hObject, milliseconds, self);
    }
    if (object == nullptr)
    {
        Fail(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    for (;;)
    {
        const DWORD result = TryTakeLocked(*object, self);
        if (result != WAIT_TIMEOUT)
            return result;
        if (milliseconds == INFINITE)
        {
            State().kernelChanged.wait(lock);
        }
        else if (State().kernelChanged.wait_until(lock, deadline) == std::cv_status::timeout)
        {
            return TryTakeLocked(*object, self);
        }
    }
}
