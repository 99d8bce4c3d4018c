/*
 * Runs worker loops that step the shared counter, post a report and take the step back. The entry
 * points differ only in the step and the variant they hand to RunVariant, which picks the guarded
 * or unguarded path afresh for each cycle. The guarded path's result decides whether the mutex is
 * released.
 */
#include "scenarios/variant_probes.h"

#include "race/shared_state.h"
#include "race/worker_thread.h"

namespace
{

enum class Variant
{
    LoadThenStore,
    ForgetsUnlockWhenSwitched,
};

void Post(const WorkerThread* self, LONG report, LONG modeTag)
{
    PostMessageA(self->TargetWindow(), WM_COUNTER_REPORT, static_cast<WPARAM>(report), static_cast<LPARAM>(modeTag));
}

void InterlockedStep(LONG step)
{
    // Only the sign counts: the counter moves by one, so -step undoes step for +1 and -1.
    if (step > 0)
        InterlockedIncrement(&g_counter);
    else
        InterlockedDecrement(&g_counter);
}

void UnguardedCycle(const WorkerThread* self, LONG step)
{
    InterlockedStep(step);
    const LONG modeTag = SharedLoad(g_guarded);
    // The worker's own step is taken out of the report. From 10, an increment to 11 and the other
    // worker's decrement to 10 give a report of 9.
    Post(self, SharedLoad(g_counter) - step, modeTag);
    InterlockedStep(-step);
}

// Returns false when the cycle gave up holding the mutex.
bool GuardedCycle(const WorkerThread* self, LONG step, Variant variant)
{
    if (variant == Variant::LoadThenStore)
    {
        // The mutex does not keep an unguarded cycle out between load and store. Load 10, the
        // other worker steps to 9, store 11; the two take-backs then give 10 and 11, where the
        // counter stays.
        SharedStore(g_counter, static_cast<LONG>(SharedLoad(g_counter) + step));
        const LONG modeTag = SharedLoad(g_guarded);
        Post(self, SharedLoad(g_counter) - step, modeTag);
        SharedStore(g_counter, static_cast<LONG>(SharedLoad(g_counter) - step));
        return true;
    }
    InterlockedStep(step);
    const LONG modeTag = SharedLoad(g_guarded);
    if (modeTag == 0)
    {
        // The counter is put right and no report is posted, but false makes the caller skip the
        // unlock.
        InterlockedStep(-step);
        return false;
    }
    Post(self, SharedLoad(g_counter) - step, modeTag);
    InterlockedStep(-step);
    return true;
}

unsigned RunVariant(void* argument, LONG step, Variant variant)
{
    const WorkerThread* self = static_cast<const WorkerThread*>(argument);
    while (self != nullptr && !self->StopRequested())
    {
        // A missing mutex or a failed lock skips both the cycle and the unlock.
        if (SharedLoad(g_guarded) == 0)
            UnguardedCycle(self, step);
        else if (MutexLock* const mutex = SharedLoad(g_mutex);
                 mutex != nullptr && mutex->Lock() == WAIT_OBJECT_0 && GuardedCycle(self, step, variant))
            mutex->Unlock();
        Sleep(1);
    }
    return 0;
}

} // namespace

unsigned WINAPI LoadThenStoreIncrementProbe(void* self)
{
    return RunVariant(self, +1, Variant::LoadThenStore);
}

unsigned WINAPI LoadThenStoreDecrementProbe(void* self)
{
    return RunVariant(self, -1, Variant::LoadThenStore);
}

unsigned WINAPI ForgetfulIncrementProbe(void* self)
{
    return RunVariant(self, +1, Variant::ForgetsUnlockWhenSwitched);
}
