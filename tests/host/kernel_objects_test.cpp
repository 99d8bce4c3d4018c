// Handles, mutexes (their hand-off to a waiting thread too) and events, as Windows has them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "recording_window.h"

namespace
{

TEST(HandleTable, HandlesAreDistinctMultiplesOfFour)
{
    std::set<HANDLE> seen;
    std::vector<HANDLE> handles;
    for (int i = 0; i < 8; ++i)
    {
        const HANDLE h = (i % 2 == 0) ? CreateMutexA(nullptr, FALSE, nullptr) : CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h) % 4, 0u);
        EXPECT_TRUE(seen.insert(h).second);
        handles.push_back(h);
    }
    for (const HANDLE h : handles)
        EXPECT_TRUE(CloseHandle(h));
}

TEST(HandleTable, CloseOfNullUnknownOrClosedHandleFails)
{
    const HANDLE hMutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(hMutex));
    // Not (HANDLE)-1: that is the process's own pseudo handle, whose close "has no effect".
    const HANDLE invalid[] = {nullptr, hMutex, reinterpret_cast<HANDLE>(0x7FFF0)};
    for (const HANDLE h : invalid)
    {
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(h)) << h;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << h;
    }
}

TEST(Mutex, RecursiveForItsOwnerAndReleasedOnlyByIt)
{
    const HANDLE hMutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_NE(hMutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(hMutex, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(hMutex, 0), WAIT_OBJECT_0);

    // Another thread can neither take nor release it while it is held twice, nor after one release.
    DWORD otherWait = 0;
    BOOL otherRelease = TRUE;
    DWORD otherError = 0;
    auto other = [&]() -> unsigned {
        otherWait = WaitForSingleObject(hMutex, 0);
        otherRelease = ReleaseMutex(hMutex);
        otherError = GetLastError();
        return 0;
    };
    const HANDLE hThread = StartThread(other);
    ASSERT_EQ(WaitForSingleObject(hThread, kPatience), WAIT_OBJECT_0);
    CloseHandle(hThread);
    EXPECT_EQ(otherWait, WAIT_TIMEOUT);
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(otherError, ERROR_NOT_OWNER);

    EXPECT_TRUE(ReleaseMutex(hMutex));
    EXPECT_TRUE(ReleaseMutex(hMutex));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(hMutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    CloseHandle(hMutex);
}

TEST(Mutex, ReleaseHandsItToTheWaitingThread)
{
    const HANDLE hMutex = CreateMutexA(nullptr, TRUE, nullptr);
    const HANDLE hWaiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD result = WAIT_FAILED;
    auto waiter = [&]() -> unsigned {
        SetEvent(hWaiting);
        result = WaitForSingleObject(hMutex, INFINITE);
        ReleaseMutex(hMutex);
        return 0;
    };
    const HANDLE hThread = StartThread(waiter);
    ASSERT_EQ(WaitForSingleObject(hWaiting, kPatience), WAIT_OBJECT_0);
    // Owned from creation: the waiter cannot have it yet.
    EXPECT_EQ(WaitForSingleObject(hThread, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(hMutex));
    ASSERT_EQ(WaitForSingleObject(hThread, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(result, WAIT_OBJECT_0);
    CloseHandle(hThread);
    CloseHandle(hWaiting);
    CloseHandle(hMutex);
}

// A release, or the end of the owner thread, with a thread blocked on the mutex: Windows
// promises no order, so the mutex goes to that thread at once (the stand-in on real threads), or
// is free for a moment and the releaser may take it straight back (Wine, now and then); either
// way the waiter has it once the releaser lets it go. SignalObjectAndWait makes the waiter's "I am
// waiting" and its wait one step, so the waiter is blocked at the release, not by luck.
struct HandOff
{
    const char* name;
    // The mutex's first owner ends holding it, instead of this thread releasing it.
    bool ownerEnds;
    DWORD waiterGets;
};

const HandOff kHandOffs[] = {
    {"ReleaseMutex", false, WAIT_OBJECT_0},
    {"TheOwnerEnds", true, WAIT_ABANDONED},
};

class MutexHandOff : public ::testing::TestWithParam<HandOff>
{
};

TEST_P(MutexHandOff, GoesToTheBlockedWaiterOrBackToTheReleaser)
{
    const HandOff& c = GetParam();
    const HANDLE hMutex = CreateMutexA(nullptr, c.ownerEnds ? FALSE : TRUE, nullptr);
    const HANDLE hOwned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE hEndOwner = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE hBlocked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE hRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto owner = [&]() -> unsigned {
        WaitForSingleObject(hMutex, INFINITE);
        SetEvent(hOwned);
        WaitForSingleObject(hEndOwner, INFINITE);
        return 0;
    };
    HANDLE hOwner = nullptr;
    if (c.ownerEnds)
    {
        hOwner = StartThread(owner);
        ASSERT_EQ(WaitForSingleObject(hOwned, kPatience), WAIT_OBJECT_0);
    }
    DWORD waited = WAIT_FAILED;
    auto waiter = [&]() -> unsigned {
        waited = SignalObjectAndWait(hBlocked, hMutex, INFINITE, FALSE);
        WaitForSingleObject(hRelease, INFINITE);
        ReleaseMutex(hMutex);
        return 0;
    };
    const HANDLE hWaiter = StartThread(waiter);
    ASSERT_EQ(WaitForSingleObject(hBlocked, kPatience), WAIT_OBJECT_0);

    if (c.ownerEnds)
    {
        SetEvent(hEndOwner);
        ASSERT_EQ(WaitForSingleObject(hOwner, kPatience), WAIT_OBJECT_0);
    }
    else
    {
        ASSERT_TRUE(ReleaseMutex(hMutex));
    }
    const DWORD retaken = WaitForSingleObject(hMutex, 0);
    if (retaken == WAIT_TIMEOUT)
    {
        // Handed to the waiter: not the releaser's any more.
        SetLastError(0);
        EXPECT_FALSE(ReleaseMutex(hMutex));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    }
    else
    {
        // Left free, and taken back first: the abandonment, if any, is told to whoever takes it.
        EXPECT_EQ(retaken, c.waiterGets);
        EXPECT_TRUE(ReleaseMutex(hMutex));
    }

    SetEvent(hRelease);
    ASSERT_EQ(WaitForSingleObject(hWaiter, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(waited, retaken == WAIT_TIMEOUT ? c.waiterGets : WAIT_OBJECT_0);
    // Released by the waiter, with nobody waiting: free for the next taker.
    EXPECT_EQ(WaitForSingleObject(hMutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(hMutex));
    for (const HANDLE h : {hWaiter, hOwner, hMutex, hOwned, hEndOwner, hBlocked, hRelease})
    {
        if (h != nullptr)
            CloseHandle(h);
    }
}

INSTANTIATE_TEST_SUITE_P(Mutex, MutexHandOff, ::testing::ValuesIn(kHandOffs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mutex, OwnerThreadEndingAbandonsIt)
{
    const HANDLE hMutex = CreateMutexA(nullptr, FALSE, nullptr);
    auto owner = [&]() -> unsigned { return WaitForSingleObject(hMutex, INFINITE); };
    const HANDLE hThread = StartThread(owner);
    ASSERT_EQ(WaitForSingleObject(hThread, kPatience), WAIT_OBJECT_0);
    CloseHandle(hThread);
    EXPECT_EQ(WaitForSingleObject(hMutex, 0), WAIT_ABANDONED);
    // Only the first taker hears of it.
    EXPECT_TRUE(ReleaseMutex(hMutex));
    EXPECT_EQ(WaitForSingleObject(hMutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(hMutex));
    CloseHandle(hMutex);
}

TEST(Wait, InvalidHandlesFailAtOnce)
{
    const HANDLE hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(hEvent);
    for (const HANDLE h : {static_cast<HANDLE>(nullptr), hEvent})
    {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_FALSE(ReleaseMutex(nullptr));
    EXPECT_FALSE(SetEvent(hEvent));
}

TEST(Event, AutoResetReleasesOneWaitManualResetStaysSet)
{
    const HANDLE hAuto = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(hAuto, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(hAuto, 1), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(hAuto));
    EXPECT_EQ(WaitForSingleObject(hAuto, 0), WAIT_OBJECT_0);

    const HANDLE hManual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(hManual, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(hManual));
    EXPECT_EQ(WaitForSingleObject(hManual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(hManual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(hManual));
    EXPECT_EQ(WaitForSingleObject(hManual, 0), WAIT_TIMEOUT);

    // An event is not a mutex.
    EXPECT_FALSE(ReleaseMutex(hManual));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(hAuto);
    CloseHandle(hManual);
}

TEST(Event, SetFromAnotherThreadWakesAnInfiniteWait)
{
    const HANDLE hGo = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    auto setter = [&]() -> unsigned { return SetEvent(hGo) ? 0 : 1; };
    const HANDLE hThread = StartThread(setter);
    EXPECT_EQ(WaitForSingleObject(hGo, INFINITE), WAIT_OBJECT_0);
    WaitForSingleObject(hThread, kPatience);
    CloseHandle(hThread);
    CloseHandle(hGo);
}

} // namespace
