// The real world: each Win32 thread a system thread, waits that sleep until a change or a
// deadline, Sleep that sleeps. Nothing here is a scheduling point, and nothing is recorded.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "explorer/world.h"

namespace host
{

namespace
{

std::atomic<DWORD> g_nextThreadId{0x104};

thread_local HostThread* t_self = nullptr;

class SystemThreads : public World
{
public:
    // A thread that another suspended stops at its next visible operation, until it is resumed:
    // as near as a stand-in can come to stopping a system thread where it stands.
    void Point(HostThread& self) override
    {
        if (self.object == nullptr || self.object->suspendCount.load() == 0)
            return;
        ThreadObject& thread = *self.object;
        Lock lock(State().lock);
        State().changed.wait(lock.Held(), [&thread] { return thread.suspendCount.load() == 0; });
    }
    void Record(HostThread&, ExploreEvent&&) override {}
    void Touch(HostThread&, const explore::Access&) override {}

    bool WaitUntil(HostThread&, Lock& lock, const std::function<bool()>& ready, DWORD milliseconds,
                   std::vector<ExploreEvent>&) override
    {
        if (milliseconds == INFINITE)
        {
            State().changed.wait(lock.Held(), ready);
            return true;
        }
        return State().changed.wait_for(lock.Held(), std::chrono::milliseconds(milliseconds), ready);
    }

    void Sleep(HostThread&, DWORD milliseconds) override
    {
        if (milliseconds == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    bool Start(HostThread&, std::unique_ptr<StartBlock> block) override;

    int IndexOf(DWORD) const override { return -1; }
    // Looked at again every millisecond: a condition on the windows has nobody to tell it.
    void WaitForCondition(HostThread& self, const std::function<bool()>& condition, const std::string&) override
    {
        while (!condition())
            Sleep(self, 1);
    }
    // Bounded workers and the trace are the explorer's.
    void WaitUntilWorkersParked(HostThread&) override {}
    void Note(int, std::string) override {}
};

// Made on first use and never destroyed, like State(): threads still running while the process
// exits find it intact.
SystemThreads& Threads()
{
    static auto* const world = new SystemThreads;
    return *world;
}

// Every thread that uses the stand-in without having been started by it gets one of these; its
// end is the thread's.
struct ForeignThread
{
    ForeignThread()
    {
        record.id = g_nextThreadId.fetch_add(4);
        record.world = &Threads();
    }
    ~ForeignThread()
    {
        if (t_self == &record)
        {
            EndOfThread(record);
            t_self = nullptr;
        }
    }

    ForeignThread(const ForeignThread&) = delete;
    ForeignThread& operator=(const ForeignThread&) = delete;

    HostThread record;
};

void* ThreadMain(void* argument)
{
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(argument));
    HostThread self;
    self.id = block->thread->threadId;
    self.world = &Threads();
    self.object = block->thread.get();
    t_self = &self;
    OnSystemThread(*block->thread);
    RunThread(self, std::move(block));
    t_self = nullptr;
    return nullptr;
}

bool SystemThreads::Start(HostThread&, std::unique_ptr<StartBlock> block)
{
    const std::shared_ptr<ThreadObject> thread = block->thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (block->stackSize != 0)
        pthread_attr_setstacksize(&attributes,
                                  block->stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : block->stackSize);
    pthread_t pthread;
    StartBlock* handed = block.release();
    const int created = pthread_create(&pthread, &attributes, ThreadMain, handed);
    pthread_attr_destroy(&attributes);
    if (created != 0)
    {
        delete handed;
        return false;
    }
    // Once the thread knows its Linux id, a priority set right after the start reaches it at once.
    Lock lock(State().lock);
    State().changed.wait(lock.Held(), [&thread] { return thread->started; });
    return true;
}

} // namespace

void QuietWorld::Touch(HostThread&, const explore::Access& access)
{
    if (!access.write)
        return;
    std::fprintf(stderr, "win32 host: the explorer's own look at the program (a condition, an observer) changed a %s "
                         "that another thread can see; it may only look\n",
                 KindName(access.resource));
    std::abort();
}

bool QuietWorld::WaitUntil(HostThread&, Lock&, const std::function<bool()>& ready, DWORD milliseconds,
                           std::vector<ExploreEvent>&)
{
    if (ready() || milliseconds == 0)
        return ready();
    std::fprintf(stderr, "win32 host: the explorer's own look at the program (a condition, an observer) would wait; "
                         "it may only look\n");
    std::abort();
}

void QuietWorld::WaitForCondition(HostThread&, const std::function<bool()>& condition, const std::string& what)
{
    if (condition())
        return;
    std::fprintf(stderr, "win32 host: the explorer's own look at the program would wait until %s; it may only look\n",
                 what.c_str());
    std::abort();
}

bool QuietWorld::Start(HostThread&, std::unique_ptr<StartBlock>)
{
    std::fprintf(stderr, "win32 host: the explorer's own look at the program would start a thread; it may only look\n");
    std::abort();
}

DWORD NewThreadId()
{
    return g_nextThreadId.fetch_add(4);
}

HostThread& Self()
{
    if (t_self != nullptr)
        return *t_self;
    thread_local ForeignThread foreign;
    t_self = &foreign.record;
    return *t_self;
}

void BecomeSelf(HostThread* thread)
{
    t_self = thread;
}

World& RealWorld()
{
    return Threads();
}

} // namespace host
