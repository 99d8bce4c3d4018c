#include <gtest/gtest.h>

#include "platform/platform.h"
#include "race/shared_state.h"
#include "tests/support/wait_until.h"

namespace
{

// Read while the test program initialises, before any test can have touched them: what the
// program finds when WinMain starts.
const LONG kCounterAtLoad = g_counter;
const LONG kGuardedAtLoad = g_guarded;
const MutexLock* const kMutexAtLoad = g_mutex;

TEST(SharedState, StartsAtRestInGuardedModeWithNoMutex)
{
    EXPECT_EQ(kCounterAtLoad, 10);
    EXPECT_EQ(kGuardedAtLoad, 1);
    EXPECT_EQ(kMutexAtLoad, nullptr);
}

TEST(MutexLock, LockHoldsTheMutexUntilUnlock)
{
    MutexLock lock;
    EXPECT_EQ(lock.Lock(), WAIT_OBJECT_0);
    EXPECT_NE(lock.Unlock(), FALSE);
    // Released for real: a thread that no longer owns it cannot release it again.
    EXPECT_EQ(lock.Unlock(), FALSE);
}

struct LockingThread
{
    MutexLock* lock;
    HANDLE hStarted;
    DWORD result;
};

unsigned WINAPI LockOnce(void* argument)
{
    LockingThread* self = static_cast<LockingThread*>(argument);
    SetEvent(self->hStarted);
    self->result = self->lock->Lock();
    if (self->result == WAIT_OBJECT_0)
        self->lock->Unlock();
    return 0;
}

TEST(MutexLock, OtherThreadGetsItOnlyAfterUnlock)
{
    MutexLock lock;
    ASSERT_EQ(lock.Lock(), WAIT_OBJECT_0);

    LockingThread other = {&lock, CreateEventA(nullptr, TRUE, FALSE, nullptr), WAIT_FAILED};
    unsigned threadId = 0;
    HANDLE hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LockOnce, &other, 0, &threadId));
    ASSERT_NE(hThread, nullptr);
    ASSERT_EQ(WaitForSingleObject(other.hStarted, kGenerousWaitMs), WAIT_OBJECT_0)
        << "the other thread did not start within the bound";

    // While this thread holds the mutex the other cannot have got past its Lock.
    EXPECT_EQ(WaitForSingleObject(hThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    lock.Unlock();
    EXPECT_EQ(WaitForSingleObject(hThread, kGenerousWaitMs), WAIT_OBJECT_0)
        << "the other thread did not take the mutex and end within the bound after Unlock";
    EXPECT_EQ(other.result, WAIT_OBJECT_0);

    CloseHandle(hThread);
    CloseHandle(other.hStarted);
}

TEST(MutexLock, CloseFreesTheMutexOnceAndLockThenFailsAtOnce)
{
    MutexLock lock;
    EXPECT_NE(lock.Close(), FALSE);
    // The handle is forgotten, so neither this nor the destructor closes anything again.
    EXPECT_EQ(lock.Close(), FALSE);
    EXPECT_NE(lock.Lock(), WAIT_OBJECT_0);
}

} // namespace
