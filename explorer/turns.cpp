/*
 * Hands the one turn of a replay from thread to thread, either by a switch of fibers or by a flag
 * and a condition variable for each system thread under one shared lock. The exploring thread's
 * turn stands for a thread already running; a started turn runs its entry only once some Pass
 * names it. On system threads a pooled worker waits for that first turn, runs the entry and then
 * goes idle for the next job. Pass casts without a check, so turns of the two kinds must not mix.
 */
#include "explorer/turns.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "explorer/fiber.h"

namespace host::explore
{

namespace
{

class FiberTurn : public Turn
{
public:
    FiberTurn() : fiber(&Fiber::OfThisThread()) {}
    FiberTurn(void (*entry)(void*), void* argument) : own(std::make_unique<Fiber>(entry, argument)), fiber(own.get()) {}

    void Pass(Turn& next, bool last) override
    {
        // Every turn of a replay is of one kind.
        static_cast<FiberTurn&>(next).fiber->SwitchFrom(*fiber, last);
    }

private:
    // Null for the exploring thread, whose fiber is only borrowed. Must stay declared before
    // `fiber`, whose initializer reads it.
    std::unique_ptr<Fiber> own;
    Fiber* fiber;
};

// The baton: one lock for every thread that takes turns this way, a flag and a wake-up for each.
std::mutex& BatonLock()
{
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

class ThreadTurn : public Turn
{
public:
    explicit ThreadTurn(bool running) : hasTurn(running) {}

    void Pass(Turn& next, bool last) override
    {
        ThreadTurn& other = static_cast<ThreadTurn&>(next);
        std::unique_lock<std::mutex> hold(BatonLock());
        hasTurn = false;
        other.hasTurn = true;
        other.wake.notify_one();
        // The wait lets go of the lock, and its test of the flag covers spurious wake-ups. With
        // `last`, nothing of this object is used after the unlock.
        if (!last)
            wake.wait(hold, [this] { return hasTurn; });
    }

    // If Pass came before the pooled thread got here, the flag is already set and this returns at
    // once.
    void WaitForFirstTurn()
    {
        std::unique_lock<std::mutex> hold(BatonLock());
        wake.wait(hold, [this] { return hasTurn; });
    }

private:
    bool hasTurn;
    std::condition_variable wake;
};

// Starting a system thread costs far more than every hand-over of a replay, above all under the
// sanitizers: a pooled thread runs one turn's entry after another.
class ThreadPool
{
public:
    struct Job
    {
        ThreadTurn* turn;
        void (*entry)(void*);
        void* argument;
    };

    void Start(Job job)
    {
        {
            std::unique_lock<std::mutex> hold(lock);
            if (!idle.empty())
            {
                Worker* worker = idle.back();
                idle.pop_back();
                worker->job = job;
                worker->has = true;
                worker->ready.notify_one();
                return;
            }
        }
        // Starts with its job in place and `has` true; the worker lives on, since Loop never
        // returns.
        auto* worker = new Worker{job, true, {}};
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        const int created = pthread_create(&thread, &attributes, Loop, worker);
        pthread_attr_destroy(&attributes);
        if (created != 0)
        {
            std::fprintf(stderr, "win32 host: the explorer could not start a system thread for a replay\n");
            std::abort();
        }
    }

private:
    struct Worker
    {
        Job job;
        bool has;
        std::condition_variable ready;
    };

    static void* Loop(void* argument);

    std::mutex lock;
    std::vector<Worker*> idle;
};

// Made on first use and never destroyed: pooled threads outlive every test.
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
        // Read without the lock: Start writes a job only before the thread exists or while the
        // worker is on the idle list.
        const Job job = worker->job;
        job.turn->WaitForFirstTurn();
        job.entry(job.argument);
        ThreadPool& pool = Pool();
        std::unique_lock<std::mutex> hold(pool.lock);
        // Cleared before the wait, or the worker would run its old job again.
        worker->has = false;
        pool.idle.push_back(worker);
        worker->ready.wait(hold, [worker] { return worker->has; });
    }
}

} // namespace

TurnTaking DefaultTurnTaking()
{
#if defined(__SANITIZE_THREAD__)
    return TurnTaking::SystemThreads;
#else
    return TurnTaking::Fibers;
#endif
}

std::unique_ptr<Turn> ExploringTurn(TurnTaking taking)
{
    if (taking == TurnTaking::Fibers)
        return std::make_unique<FiberTurn>();
    return std::make_unique<ThreadTurn>(true);
}

std::unique_ptr<Turn> StartTurn(TurnTaking taking, void (*entry)(void*), void* argument)
{
    if (taking == TurnTaking::Fibers)
        return std::make_unique<FiberTurn>(entry, argument);
    auto turn = std::make_unique<ThreadTurn>(false);
    // The pool keeps a bare pointer, so the turn must outlive its entry's last Pass.
    Pool().Start({turn.get(), entry, argument});
    return turn;
}

} // namespace host::explore
