// The handle table, and the one wait on kernel objects: WaitForSingleObject and
// SignalObjectAndWait, over the rules each kind of object keeps for itself (mutex.cpp, event.cpp,
// threads.cpp), through the world's one way of waiting (world.h).
//
// What a handle's operations touch, for the dependency relation: its value is a thing of its own
// (Kind::Handle), changed when it is made to name an object and when it is closed, and looked at by
// every use. A wait on a handle that names nothing (closed, or not made yet) therefore depends on
// that close or that making, and on nothing else. A close changes what the handle names, not the
// object: every other use of the object goes through the handle, and looks at it.
#include <cstdio>
#include <cstdlib>

#include "explorer/world.h"

namespace host
{

std::shared_ptr<KernelObject> FindObjectLocked(HANDLE handle)
{
    const auto found = State().handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == State().handles.end())
        return nullptr;
    return found->second;
}

std::shared_ptr<KernelObject> FindKindLocked(HANDLE handle, Kind kind)
{
    std::shared_ptr<KernelObject> object = FindObjectLocked(handle);
    if (object == nullptr || object->kind != kind)
        return nullptr;
    return object;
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
    State().closedNames.erase(value);
    State().handles.emplace(value, std::move(object));
    // Made here, named here: a replay numbers its handles as it makes them.
    TouchBySelf(Kind::Handle, value, true);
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
    State().closedNames[reinterpret_cast<std::uintptr_t>(handle)] = {object->kind, object->KeyLocked(handle)};
    return object;
}

const std::pair<Kind, std::uintptr_t>* ClosedNameLocked(HANDLE handle)
{
    const auto found = State().closedNames.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == State().closedNames.end() ? nullptr : &found->second;
}

void ForgetClosedHandles()
{
    Lock lock(State().lock);
    State().closedNames.clear();
}

namespace
{

// A wait without end for the caller's own thread handle would hang for ever on Windows: say so
// and end, so that the fault (most often a stale handle whose value now names the caller's own
// thread) fails at once.
void StopOnWaitForItselfLocked(const KernelObject* object, HANDLE hObject, DWORD milliseconds, DWORD self)
{
    const auto* thread = dynamic_cast<const ThreadObject*>(object);
    if (thread != nullptr && thread->threadId == self && milliseconds == INFINITE)
    {
        std::fprintf(stderr, "win32 host: thread %lu waits without end for its own thread handle %p\n",
                     static_cast<unsigned long>(self), hObject);
        std::abort();
    }
}

// The wait itself, in the step that `step` began: it looks at the object, waits (as the world
// waits) until the object is signalled for the caller or the time-out runs out, and takes it.
// Windows promises no order among the waiters of a mutex, so none is kept: a released mutex is
// free until the first thread that tries takes it, and under the explorer which one that is, the
// releaser and a newcomer included, the explorer chooses.
DWORD WaitInStep(VisibleStep& step, Lock& lock, HANDLE hObject, DWORD milliseconds)
{
    HostThread& self = step.self;
    ExploreEvent& event = step.event;
    event.op = ExploreOp::Wait;
    event.address = hObject;
    event.timeout = milliseconds;
    // Held here, the object stays alive even if another thread closes the handle meanwhile.
    const std::shared_ptr<KernelObject> object = FindObjectLocked(hObject);
    if (object == nullptr)
    {
        step.Touch(Kind::Handle, KeyOf(hObject), false);
        step.TouchWhatItNamedLocked(hObject);
        Fail(ERROR_INVALID_HANDLE);
        event.object = Kind::Handle;
        event.value = WAIT_FAILED;
        return WAIT_FAILED;
    }
    StopOnWaitForItselfLocked(object.get(), hObject, milliseconds, self.id);
    event.object = object->kind;
    event.takes = object->TakenByAWaitLocked();
    const std::uintptr_t key = object->KeyLocked(hObject);
    // What a wait that has to wait has seen, if anything; the rest it touches in the step that
    // ends the wait (a handle does not change while a thread waits on it: closing it then is
    // undefined on Windows).
    if (object->SeenByAWaitThatWaitsLocked())
        step.Touch(object->kind, key, false);
    ExploreEvent blocked = event;
    blocked.op = ExploreOp::WaitBlocked;
    blocked.other = object->WaitedThreadLocked();
    const DWORD id = self.id;
    const bool signalled =
        step.WaitUntil(lock, [&object, id] { return object->SignalledForLocked(id); }, milliseconds, std::move(blocked));
    DWORD result = WAIT_TIMEOUT;
    if (signalled)
        result = object->TakeLocked(id);
    // Looked at again after a wait, and changed if taken.
    step.Touch(Kind::Handle, KeyOf(hObject), false);
    step.Touch(object->kind, key, signalled && object->TakenByAWaitLocked());
    event.value = result;
    event.other = object->kind == Kind::Thread ? object->WaitedThreadLocked() : -1;
    return result;
}

} // namespace

} // namespace host

using namespace host;

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    // A wait on the handle fails once it is closed: another thread can tell before from after.
    VisibleStep step(ExploreOp::CloseHandle);
    step.event.address = hObject;
    Lock lock(State().lock);
    // The object itself may outlive the handle (a running thread keeps its own); it is
    // released after the lock, whichever reference was the last.
    std::shared_ptr<KernelObject> released = RemoveHandleLocked(hObject);
    step.Touch(Kind::Handle, KeyOf(hObject), released != nullptr);
    if (released == nullptr)
    {
        step.event.object = Kind::Handle;
        step.event.value = FALSE;
        return Fail(ERROR_INVALID_HANDLE);
    }
    step.event.object = released->kind;
    step.event.other = released->kind == Kind::Thread ? released->WaitedThreadLocked() : -1;
    step.event.value = TRUE;
    lock.unlock();
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hObject, DWORD milliseconds)
{
    VisibleStep step(ExploreOp::Wait);
    Lock lock(State().lock);
    return WaitInStep(step, lock, hObject, milliseconds);
}

DWORD WINAPI SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD milliseconds, BOOL /*alertable*/)
{
    // The signal and the start of the wait are one step: nobody comes in between.
    VisibleStep step(ExploreOp::Wait);
    Lock lock(State().lock);
    if (FindObjectLocked(hObjectToWaitOn) == nullptr)
        return WaitInStep(step, lock, hObjectToWaitOn, milliseconds);
    step.Touch(Kind::Handle, KeyOf(hObjectToSignal), false);
    const std::shared_ptr<KernelObject> signalled = FindObjectLocked(hObjectToSignal);
    ExploreEvent signal;
    signal.address = hObjectToSignal;
    signal.op = ExploreOp::SetEvent;
    if (signalled == nullptr)
    {
        Fail(ERROR_INVALID_HANDLE);
        step.event.value = WAIT_FAILED;
        step.keep = false;
        return WAIT_FAILED;
    }
    signal.object = signalled->kind;
    const bool sent = signalled->SignalLocked(step.self.id, signal.op);
    step.Touch(signalled->kind, signalled->KeyLocked(hObjectToSignal), sent);
    signal.value = sent;
    if (!sent)
    {
        step.keep = false;
        return WAIT_FAILED;
    }
    ChangedLocked();
    // Both halves in the trace, in order, as one step.
    step.earlier.push_back(std::move(signal));
    return WaitInStep(step, lock, hObjectToWaitOn, milliseconds);
}
