// Mutexes. Signalled for a thread when free or already its own; a wait that gets it owns it, once
// more if it owned it already; a thread that ends holding it leaves it abandoned, and the next
// wait to get it is told so (WAIT_ABANDONED). As Windows documents, no order of waiters is kept:
// a release leaves the mutex free, and whichever thread tries first takes it, the releaser or a
// newcomer included ("Do not assume a first-in, first-out (FIFO) order", Mutex Objects).
//
// What its operations touch (Kind::Mutex, by handle): a wait that gets it changes it, one that
// finds it held only looks; a release changes it, a release that fails (not the owner) looks; an
// abandonment and a close change it; making it names it.
#include "explorer/world.h"

namespace host
{

namespace
{

class Mutex : public KernelObject
{
public:
    Mutex() : KernelObject(Kind::Mutex) {}

    bool SignalledForLocked(DWORD self) const override { return owner == 0 || owner == self; }

    DWORD TakeLocked(DWORD self) override
    {
        recursion = owner == self ? recursion + 1 : 1;
        owner = self;
        const bool wasAbandoned = abandoned;
        abandoned = false;
        return wasAbandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }

    bool TakenByAWaitLocked() const override { return true; }
    bool SeenByAWaitThatWaitsLocked() const override { return true; }
    std::uintptr_t KeyLocked(HANDLE handle) const override { return KeyOf(handle); }
    int WaitedThreadLocked() const override { return owner != 0 ? IndexOf(owner) : -1; }

    bool SignalLocked(DWORD self, ExploreOp& op) override
    {
        op = ExploreOp::ReleaseMutex;
        return ReleaseLocked(self);
    }

    bool ReleaseLocked(DWORD self)
    {
        if (owner != self)
            return Fail(ERROR_NOT_OWNER);
        if (--recursion == 0)
        {
            owner = 0;
            ChangedLocked();
        }
        return true;
    }

    void AbandonLocked()
    {
        owner = 0;
        recursion = 0;
        abandoned = true;
        ChangedLocked();
    }

    // The owning thread (0: free), and how many times it has taken the mutex.
    DWORD owner = 0;
    unsigned recursion = 0;
    bool abandoned = false;
};

} // namespace

void AbandonMutexesLocked(DWORD threadId)
{
    for (auto& entry : State().handles)
    {
        auto* mutex = dynamic_cast<Mutex*>(entry.second.get());
        if (mutex != nullptr && mutex->owner == threadId)
        {
            TouchBySelf(Kind::Mutex, entry.first, true);
            mutex->AbandonLocked();
        }
    }
}

} // namespace host

using namespace host;

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL initialOwner, LPCSTR name)
{
    // A handle value closed is the next one made: a thread still holding the old value can tell
    // before from after (handles.cpp).
    VisibleStep step(ExploreOp::MakeHandle);
    step.event.object = Kind::Mutex;
    step.keep = false;
    const DWORD self = step.self.id;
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
    auto mutex = std::make_shared<Mutex>();
    if (initialOwner)
    {
        mutex->owner = self;
        mutex->recursion = 1;
    }
    SetLastError(ERROR_SUCCESS);
    const HANDLE hMutex = AddObjectLocked(std::move(mutex));
    TouchBySelf(Kind::Mutex, KeyOf(hMutex), true);
    step.event.address = hMutex;
    step.keep = true;
    return hMutex;
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex)
{
    VisibleStep step(ExploreOp::ReleaseMutex);
    step.event.address = hMutex;
    step.event.object = Kind::Mutex;
    Lock lock(State().lock);
    step.Touch(Kind::Handle, KeyOf(hMutex), false);
    const std::shared_ptr<KernelObject> found = FindKindLocked(hMutex, Kind::Mutex);
    if (found == nullptr)
    {
        step.TouchWhatItNamedLocked(hMutex);
        return Fail(ERROR_INVALID_HANDLE);
    }
    const bool released = static_cast<Mutex&>(*found).ReleaseLocked(step.self.id);
    step.Touch(Kind::Mutex, KeyOf(hMutex), released);
    step.event.value = released;
    return released;
}
