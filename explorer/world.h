// The one seam between the stand-in and how its threads run. Each Win32 thread of the stand-in is
// a HostThread, and each HostThread runs in one World, chosen once, when it starts: the real one
// (system threads, time passing, waits that sleep), or a replay of the schedule explorer (the
// threads of a scenario one at a time, each visible operation a scheduling point). The stand-in's
// operations are written once, against this interface; none of them asks which world it is in.
// Internal to platform/host.
#pragma once

#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "explorer/dependency.h"
#include "explorer/explorer.h"
#include "platform/host/host_state.h"
#include "platform/host/thread_object.h"

namespace host
{

class World;
class ThreadObject;

// One Win32 thread as the stand-in knows it.
struct HostThread
{
    DWORD id = 0;
    DWORD lastError = ERROR_SUCCESS;
    World* world = nullptr;
    // The world's own record of the thread: the explorer's participant.
    void* place = nullptr;
    // Its kernel object, for a thread the stand-in started (null for one it did not).
    ThreadObject* object = nullptr;
};

// What a new thread runs, and the object it ends.
struct StartBlock
{
    std::shared_ptr<ThreadObject> thread;
    unsigned(WINAPI* start)(void*);
    void* argument;
    unsigned stackSize;
};

class World
{
public:
    virtual ~World() = default;

    // Comes first in every operation through which another thread can see this one, before it
    // looks at anything: under the explorer another thread may run here.
    virtual void Point(HostThread& self) = 0;
    // The step since the last point did this: a line of the trace.
    virtual void Record(HostThread& self, ExploreEvent&& event) = 0;
    // The step touched this thing, which the dependency relation compares.
    virtual void Touch(HostThread& self, const explore::Access& access) = 0;
    // Waits until `ready` holds or `milliseconds` have run out (INFINITE: never), and says which.
    // `ready` is tested with State().lock held in `lock`; it holds again on return, and between
    // a `ready` that held and the return no other thread runs. `keepIfBlocked` is what the step
    // did so far, ending with the event that says why it waits: a world that keeps a trace keeps
    // them, and empties the list, if the thread has to wait. The one implementation of waiting:
    // every wait of the stand-in (kernel objects, messages, replies, a suspended start) comes here.
    virtual bool WaitUntil(HostThread& self, Lock& lock, const std::function<bool()>& ready, DWORD milliseconds,
                           std::vector<ExploreEvent>& keepIfBlocked) = 0;
    virtual void Sleep(HostThread& self, DWORD milliseconds) = 0;
    // Runs RunThread on a new thread of this world; false if none could be made. The new thread
    // is known to the world when this returns.
    virtual bool Start(HostThread& creator, std::unique_ptr<StartBlock> block) = 0;
    // The thread's number in a replay (0 runs the scenario, the others by start), or -1.
    virtual int IndexOf(DWORD threadId) const = 0;
    // A test's wait until `condition` holds (HostWaitUntil): it may look only at the windows.
    virtual void WaitForCondition(HostThread& self, const std::function<bool()>& condition, const std::string& what) = 0;
    // Blocks until every bounded worker of the replay has run its cycles; nothing elsewhere.
    virtual void WaitUntilWorkersParked(HostThread& self) = 0;
    // A line of the trace, as a step of `thread`, from a test; nothing elsewhere.
    virtual void Note(int thread, std::string text) = 0;
};

// The calling thread's record: a thread that the stand-in did not start gets one in the real
// world on its first call, and its end cleans up after it as Windows does.
HostThread& Self();
// Makes `thread` the caller's record: the explorer, at each switch of fibers.
void BecomeSelf(HostThread* thread);
// The world of system threads.
World& RealWorld();

// What a thread's start runs on it: the procedure, then the end of the thread, as a join sees it.
void RunThread(HostThread& self, std::unique_ptr<StartBlock> block);
// What Windows does when a thread ends: its windows go, its queue goes, its mutexes are abandoned.
void EndOfThread(HostThread& self);

// One visible operation: its scheduling point when made, its event kept when it goes out of scope.
class VisibleStep
{
public:
    explicit VisibleStep(ExploreOp op) : self(Self())
    {
        self.world->Point(self);
        event.op = op;
    }
    ~VisibleStep()
    {
        for (ExploreEvent& done : earlier)
            self.world->Record(self, std::move(done));
        if (keep)
            self.world->Record(self, std::move(event));
    }

    // Waits in this step, as World::WaitUntil, with `blocked` as the event that says why.
    bool WaitUntil(Lock& lock, const std::function<bool()>& ready, DWORD milliseconds, ExploreEvent blocked)
    {
        if (ready())
            return true;
        earlier.push_back(std::move(blocked));
        const bool met = self.world->WaitUntil(self, lock, ready, milliseconds, earlier);
        // Not kept: the thread did not have to wait.
        if (!earlier.empty())
            earlier.pop_back();
        return met;
    }

    VisibleStep(const VisibleStep&) = delete;
    VisibleStep& operator=(const VisibleStep&) = delete;

    // What the step touched besides its event.
    void Touch(Kind kind, std::uintptr_t key, bool write) { self.world->Touch(self, {kind, key, write}); }
    // A use that fails on a closed handle: a look at what the handle named last (host_state.h,
    // ClosedNameLocked), so that the step touches the same whether it came before the close or
    // after it. The stand-in's lock is held.
    void TouchWhatItNamedLocked(HANDLE handle)
    {
        if (const auto* named = ClosedNameLocked(handle))
            Touch(named->first, named->second, false);
    }

    HostThread& self;
    ExploreEvent event;
    // Events of the step before its own (SignalObjectAndWait's signal), kept in order.
    std::vector<ExploreEvent> earlier;
    // False for a step that turned out to show nothing worth a line (it still was a point).
    bool keep = true;
};

// The world of the explorer's own look at the program (a condition, an observer): what the
// calling thread does meanwhile is no scheduling point, leaves no trace and may not wait.
class QuietWorld : public World
{
public:
    explicit QuietWorld(World& inner) : inner(inner) {}

    void Point(HostThread&) override {}
    void Record(HostThread&, ExploreEvent&&) override {}
    // Looking is all it may do: a change another thread can see would fall between two steps.
    void Touch(HostThread& self, const explore::Access& access) override;
    bool WaitUntil(HostThread& self, Lock& lock, const std::function<bool()>& ready, DWORD milliseconds,
                   std::vector<ExploreEvent>& keepIfBlocked) override;
    void Sleep(HostThread&, DWORD) override {}
    bool Start(HostThread& creator, std::unique_ptr<StartBlock> block) override;
    int IndexOf(DWORD threadId) const override { return inner.IndexOf(threadId); }
    void WaitForCondition(HostThread& self, const std::function<bool()>& condition, const std::string& what) override;
    void WaitUntilWorkersParked(HostThread&) override {}
    void Note(int thread, std::string text) override { inner.Note(thread, std::move(text)); }

private:
    World& inner;
};

// While it lasts, the calling thread is in a QuietWorld.
class QuietLook
{
public:
    QuietLook() : self(Self()), quiet(*self.world), was(self.world) { self.world = &quiet; }
    ~QuietLook() { self.world = was; }

    QuietLook(const QuietLook&) = delete;
    QuietLook& operator=(const QuietLook&) = delete;

private:
    HostThread& self;
    QuietWorld quiet;
    World* was;
};

// The stand-in's own touches and records, by the calling thread.
inline void TouchBySelf(Kind kind, std::uintptr_t key, bool write)
{
    HostThread& self = Self();
    self.world->Touch(self, {kind, key, write});
}
inline std::uintptr_t KeyOf(const volatile void* address)
{
    return reinterpret_cast<std::uintptr_t>(address);
}
inline int IndexOf(DWORD threadId)
{
    return Self().world->IndexOf(threadId);
}
// Whether a thread may run (its suspend count) is a thing of its own, apart from its start, end
// and parking: ResumeThread on a running thread sees the count, not whether the thread has parked.
inline std::uintptr_t SuspensionKey(int index)
{
    return (std::uintptr_t{1} << (sizeof(std::uintptr_t) * 8 - 2)) | static_cast<std::uintptr_t>(index);
}

} // namespace host
