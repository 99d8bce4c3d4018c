// Handles, mutexes and events of the host stand-in.
#include <gtest/gtest.h>

#include <set>

#include "platform/host/host_hooks.h"
#include "recording_window.h"

namespace
{

TEST(HandleTable, HandlesAreDistinctMultiplesOfFourAndCounted)
{
    const std::size_t before = HostOpenHandleCount();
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
    EXPECT_EQ(HostOpenHandleCount(), before + 8);
    for (const HANDLE h : handles)
        EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(HostOpenHandleCount(), before);
}

// As on Windows, the value of a closed handle goes to the next object made. A second close of
// the old value then closes that other object: the fault shows at once, and the same every run.
TEST(HandleTable, ClosedValueIsGivenToTheNextObjectSoAStaleCloseHitsIt)
{
    const HANDLE hMutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(hMutex));
    const HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(hEvent, hMutex);

    ASSERT_TRUE(CloseHandle(hMutex)) << "the stale value names the event now";
    SetLastError(0);
    EXPECT_FALSE(SetEvent(hEvent));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(HandleTable, CloseOfNullUnknownOrClosedHandleFails)
{
    const HANDLE hMutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(hMutex));
    const HANDLE invalid[] = {nullptr, hMutex, reinterpret_cast<HANDLE>(0x7FFF0), reinterpret_cast<HANDLE>(-1)};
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

TEST(Faults, CreateMutexFailsTheNextCallsOnly)
{
    const std::size_t before = HostOpenHandleCount();
    HostFailNext(HostFault::CreateMutex, 2);
    for (int i = 0; i < 2; ++i)
    {
        SetLastError(0);
        EXPECT_EQ(CreateMutexA(nullptr, FALSE, nullptr), nullptr);
        EXPECT_NE(GetLastError(), 0u);
    }
    EXPECT_EQ(HostOpenHandleCount(), before);
    HANDLE hMutex = CreateMutexA(nullptr, FALSE, nullptr);
    EXPECT_NE(hMutex, nullptr);
    CloseHandle(hMutex);

    HostFailNext(HostFault::CreateMutex, 5);
    HostClearFaults();
    hMutex = CreateMutexA(nullptr, FALSE, nullptr);
    EXPECT_NE(hMutex, nullptr);
    CloseHandle(hMutex);
}

} // namespace
