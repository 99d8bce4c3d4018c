// Events. Signalled while set; a wait that gets an auto-reset event resets it, so that a set lets
// one waiter through, and which one, when several wait, Windows does not say (under the explorer,
// whichever runs first); a manual-reset event stays set for every waiter until it is reset.
//
// What its operations touch (Kind::Event, by handle): a set and a reset change it; a
// wait that gets an auto-reset event changes it, every other wait only looks; making it names it
// (a close changes its handle, handles.cpp).
#include "explorer/world.h"

namespace host
{

namespace
{

class Event : public KernelObject
{
public:
    Event(bool manualReset, bool signalled) : KernelObject(Kind::Event), manualReset(manualReset), signalled(signalled)
    {
    }

    bool SignalledForLocked(DWORD) const override { return signalled; }

    DWORD TakeLocked(DWORD) override
    {
        if (!manualReset)
            signalled = false;
        return WAIT_OBJECT_0;
    }

    bool TakenByAWaitLocked() const override { return !manualReset; }
    bool SeenByAWaitThatWaitsLocked() const override { return true; }
    std::uintptr_t KeyLocked(HANDLE handle) const override { return KeyOf(handle); }
    int WaitedThreadLocked() const override { return -1; }

    bool SignalLocked(DWORD, ExploreOp& op) override
    {
        op = ExploreOp::SetEvent;
        SetLocked(true);
        return true;
    }

    void SetLocked(bool set)
    {
        signalled = set;
        if (set)
            ChangedLocked();
    }

    const bool manualReset;
    bool signalled;
};

// SetEvent and ResetEvent.
BOOL Change(ExploreOp op, HANDLE hEvent, bool set)
{
    VisibleStep step(op);
    step.event.address = hEvent;
    step.event.object = Kind::Event;
    Lock lock(State().lock);
    step.Touch(Kind::Handle, KeyOf(hEvent), false);
    const std::shared_ptr<KernelObject> found = FindKindLocked(hEvent, Kind::Event);
    if (found == nullptr)
    {
        step.TouchWhatItNamedLocked(hEvent);
        return Fail(ERROR_INVALID_HANDLE);
    }
    static_cast<Event&>(*found).SetLocked(set);
    step.Touch(Kind::Event, KeyOf(hEvent), true);
    step.event.value = TRUE;
    return TRUE;
}

} // namespace

} // namespace host

using namespace host;

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    // A handle value closed is the next one made (handles.cpp).
    VisibleStep step(ExploreOp::MakeHandle);
    step.event.object = Kind::Event;
    step.keep = false;
    Lock lock(State().lock);
    if (name != nullptr)
    {
        Fail(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    const HANDLE hEvent = AddObjectLocked(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
    TouchBySelf(Kind::Event, KeyOf(hEvent), true);
    step.event.address = hEvent;
    step.keep = true;
    return hEvent;
}

BOOL WINAPI SetEvent(HANDLE hEvent)
{
    return Change(ExploreOp::SetEvent, hEvent, true);
}

BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    return Change(ExploreOp::ResetEvent, hEvent, false);
}
