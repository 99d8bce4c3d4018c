// Threads: ids for every thread, _beginthreadex, priorities, the end of a thread, and time.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/host_state.h"
#include "platform/host/scheduler.h"

namespace host
{

namespace
{

std::atomic<DWORD> g_nextThreadId{0x104};

// Set by a thread started here before it first asks for its id, so that the id
// _beginthreadex handed out is the one the thread itself sees.
thread_local DWORD t_assignedId = 0;
// The id of the thread of a replay that a pooled system thread runs now (see ThreadPool).
thread_local DWORD t_runningId = 0;

// What Windows does when a thread ends: its windows go, its queue goes, and the mutexes
// it still holds are abandoned. Idempotent, since it runs both when a started thread's
// procedure returns and when the thread's storage is torn down.
void EndOfThread(DWORD threadId)
{
    Lock lock(State().lock);
    ForgetThreadWindowsLocked(threadId);
    ForgetQueueLocked(threadId);
    AbandonMutexesLocked(threadId);
}

// Every thread that uses the stand-in, however it was started, gets one of these.
struct ThreadRecord
{
    ThreadRecord() : id(t_assignedId != 0 ? t_assignedId : g_nextThreadId.fetch_add(4)) {}
    ~ThreadRecord() { EndOfThread(id); }

    ThreadRecord(const ThreadRecord&) = delete;
    ThreadRecord& operator=(const ThreadRecord&) = delete;

    const DWORD id;
};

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
// nice value. Going back up after a lowering may be refused without privileges as well.
void ApplyPriorityLocked(KernelObject& thread)
{
    // A replay's threads run one at a time on pooled system threads: priorities mean nothing there.
    if (thread.linuxTid == 0 || thread.finished || thread.explored)
        return;
    const int nice = NiceFor(thread.priority);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread.linuxTid), nice) == 0)
        thread.nice = nice;
}

struct StartBlock
{
    std::shared_ptr<KernelObject> thread;
    unsigned(WINAPI* start)(void*);
    void* argument;
    // The replay the thread takes part in, when schedules are being explored.
    explore::Scheduler* scheduler;
};

void* ThreadMain(void* argument)
{
    // The block holds the thread object's reference for as long as the thread runs.
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(argument));
    KernelObject& thread = *block->thread;
    // Known to the replay before its creator goes on, so every replay numbers its threads alike.
    explore::Participant* participant = nullptr;
    if (block->scheduler != nullptr)
    {
        t_runningId = thread.threadId;
        SetLastError(ERROR_SUCCESS);
        participant = &block->scheduler->Register(thread.threadId, block->start, block->argument);
    }
    else
    {
        t_assignedId = thread.threadId;
        CurrentThreadId();
    }
    {
        Lock lock(State().lock);
        thread.linuxTid = gettid();
        thread.nice = CurrentNice(thread.linuxTid);
        thread.started = true;
        if (thread.priority != THREAD_PRIORITY_NORMAL)
            ApplyPriorityLocked(thread);
        State().kernelChanged.notify_all();
        if (participant == nullptr)
            State().kernelChanged.wait(lock, [&thread] { return thread.suspendCount == 0; });
    }
    if (participant != nullptr)
    {
        participant->scheduler->FirstTurn(*participant);
        // A thread made suspended waits, not runnable, until it is resumed.
        const auto resumed = [&thread] {
            Lock lock(State().lock);
            return thread.suspendCount == 0;
        };
        if (!resumed())
        {
            ExploreEvent suspended;
            suspended.op = ExploreOp::WaitBlocked;
            suspended.object = ExploreObject::Thread;
            suspended.other = participant->index;
            explore::Block(resumed, std::move(suspended));
        }
    }

    const unsigned exitCode = block->start(block->argument);

    // The end is a step of its own: its windows, its queue and its mutexes go together, as a
    // join sees them.
    if (explore::Active())
        explore::Point();
    EndOfThread(thread.threadId);
    {
        Lock lock(State().lock);
        thread.exitCode = exitCode;
        thread.finished = true;
        State().kernelChanged.notify_all();
    }
    if (participant != nullptr)
    {
        participant->scheduler->Finish(*participant);
        t_runningId = 0;
    }
    return nullptr;
}

// A system thread that nobody joins; stack size 0 is the default.
bool StartDetached(void* (*main)(void*), void* argument, unsigned stackSize)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0)
        pthread_attr_setstacksize(&attributes, stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize);
    pthread_t pthread;
    const int created = pthread_create(&pthread, &attributes, main, argument);
    pthread_attr_destroy(&attributes);
    return created == 0;
}

// Under the explorer the threads of a replay come from here: starting a system thread costs far
// more than all the switches of a replay, above all under the sanitizers. A pooled thread runs
// one thread of a replay after another, each from its start to its end.
class ThreadPool
{
public:
    bool Start(StartBlock* block)
    {
        {
            std::unique_lock<std::mutex> hold(lock);
            if (!idle.empty())
            {
                Worker* worker = idle.back();
                idle.pop_back();
                worker->block = block;
                worker->ready.notify_one();
                return true;
            }
        }
        auto* worker = new Worker{block, {}};
        if (StartDetached(Loop, worker, 0))
            return true;
        delete worker;
        return false;
    }

private:
    struct Worker
    {
        StartBlock* block;
        std::condition_variable ready;
    };

    static void* Loop(void* argument);

    std::mutex lock;
    std::vector<Worker*> idle;
};

// Made on first use and never destroyed, like State(): pooled threads outlive every test.
ThreadPool& Pool()
{
    static ThreadPool* const pool = new ThreadPool;
    return *pool;
}

void* ThreadPool::Loop(void* argument)
{
    Worker* worker = static_cast<Worker*>(argument);
    for (;;)
    {
        ThreadMain(worker->block);
        ThreadPool& pool = Pool();
        std::unique_lock<std::mutex> hold(pool.lock);
        worker->block = nullptr;
        pool.idle.push_back(worker);
        worker->ready.wait(hold, [worker] { return worker->block != nullptr; });
    }
}

// The end of _beginthreadex, once the system thread exists.
std::uintptr_t FinishStartLocked(Lock& lock, const std::shared_ptr<KernelObject>& thread, HANDLE hThread,
                                 unsigned* threadId)
{
    // Wait until the thread knows its Linux id, so that a priority set right after this
    // call reaches the scheduler at once.
    State().kernelChanged.wait(lock, [&thread] { return thread->started; });
    if (threadId != nullptr)
        *threadId = thread->threadId;
    lock.unlock();
    if (explore::Active())
    {
        // The new thread may run first: a scheduling point right after its start.
        ExploreEvent started;
        started.op = ExploreOp::Start;
        started.address = hThread;
        started.object = ExploreObject::Thread;
        started.other = explore::IndexOf(thread->threadId);
        explore::Record(std::move(started));
        explore::Point();
    }
    return reinterpret_cast<std::uintptr_t>(hThread);
}

std::shared_ptr<KernelObject> FindThreadLocked(HANDLE hThread)
{
    std::shared_ptr<KernelObject> thread = FindObjectLocked(hThread);
    if (thread == nullptr || thread->kind != ObjectKind::Thread)
        return nullptr;
    return thread;
}

} // namespace

DWORD CurrentThreadId()
{
    if (t_runningId != 0)
        return t_runningId;
    thread_local ThreadRecord record;
    return record.id;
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

    Lock lock(State().lock);
    if (TakeFaultLocked(HostFault::BeginThread))
    {
        errno = EAGAIN;
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }

    auto thread = std::make_shared<KernelObject>(ObjectKind::Thread);
    thread->threadId = g_nextThreadId.fetch_add(4);
    thread->suspendCount = (initFlag & CREATE_SUSPENDED) != 0 ? 1 : 0;
    const HANDLE hThread = AddObjectLocked(thread);
    auto* block = new StartBlock{thread, start, argument, explore::SchedulerForNewThread()};
    thread->explored = block->scheduler != nullptr;
    const bool running = thread->explored ? Pool().Start(block) : StartDetached(ThreadMain, block, stackSize);
    if (!running)
    {
        delete block;
        RemoveHandleLocked(hThread);
        errno = EAGAIN;
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return FinishStartLocked(lock, thread, hThread, threadId);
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
    Lock lock(State().lock);
    const std::shared_ptr<KernelObject> thread = FindThreadLocked(hThread);
    if (thread == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    if (exitCode != nullptr)
        *exitCode = thread->finished ? thread->exitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int priority)
{
    Lock lock(State().lock);
    const std::shared_ptr<KernelObject> thread = FindThreadLocked(hThread);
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
    const std::shared_ptr<KernelObject> thread = FindThreadLocked(hThread);
    if (thread == nullptr)
    {
        Fail(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return thread->priority;
}

DWORD WINAPI ResumeThread(HANDLE hThread)
{
    Lock lock(State().lock);
    const std::shared_ptr<KernelObject> thread = FindThreadLocked(hThread);
    if (thread == nullptr)
    {
        Fail(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    const DWORD previous = thread->suspendCount;
    if (previous > 0 && --thread->suspendCount == 0)
    {
        State().kernelChanged.notify_all();
        explore::Touch(explore::Resource::Thread, static_cast<std::uintptr_t>(explore::IndexOf(thread->threadId)), true);
    }
    return previous;
}

void WINAPI Sleep(DWORD milliseconds)
{
    if (explore::Active())
    {
        // A yield: time is not modelled.
        explore::Self()->scheduler->Sleep(*explore::Self());
        return;
    }
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD WINAPI GetTickCount()
{
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

int HostThreadNice(HANDLE hThread)
{
    Lock lock(State().lock);
    const std::shared_ptr<KernelObject> thread = FindThreadLocked(hThread);
    if (thread == nullptr)
        return INT_MIN;
    if (thread->linuxTid != 0 && !thread->finished)
        return CurrentNice(thread->linuxTid);
    return thread->nice;
}
