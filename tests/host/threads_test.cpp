// Threads: handles, ids, priorities, suspension, and what a thread's end takes with it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "known_difference.h"
#include "recording_window.h"

namespace
{

TEST(Thread, HandleSignalledAtEndAndValidUntilClosed)
{
    const HANDLE hGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD idInside = 0;
    auto body = [&]() -> unsigned {
        // Read by the test only after the wait for the thread's end, which puts this write before
        // that read.
        idInside = GetCurrentThreadId();
        WaitForSingleObject(hGo, INFINITE);
        return 7;
    };
    unsigned threadId = 0;
    const HANDLE hThread = StartThread(body, 0, &threadId);
    ASSERT_NE(hThread, nullptr);
    EXPECT_NE(threadId, 0u);
    EXPECT_NE(threadId, GetCurrentThreadId());

    // The thread is held at hGo until the event is set, so the checks of a running thread cannot
    // race with its end.
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(hThread, &exitCode));
    EXPECT_EQ(exitCode, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(hThread, 0), WAIT_TIMEOUT);

    SetEvent(hGo);
    ASSERT_EQ(WaitForSingleObject(hThread, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(idInside, threadId);
    // Ended, but the handle still names the thread, and stays signalled.
    EXPECT_EQ(WaitForSingleObject(hThread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(hThread, &exitCode));
    EXPECT_EQ(exitCode, 7u);
    EXPECT_EQ(GetThreadPriority(hThread), THREAD_PRIORITY_NORMAL);

    // No handle is opened between this close and the failing calls below; a new one could get the
    // same value and make them succeed.
    EXPECT_TRUE(CloseHandle(hThread));
    EXPECT_FALSE(GetExitCodeThread(hThread, &exitCode));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(hThread));
    CloseHandle(hGo);
}

TEST(Thread, HandleClosedWhileRunningLeavesTheThreadRunning)
{
    const HANDLE hGo = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const HANDLE hDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    auto body = [&]() -> unsigned {
        WaitForSingleObject(hGo, INFINITE);
        SetEvent(hDone);
        return 0;
    };
    const HANDLE hThread = StartThread(body);
    // Closed before hGo is set, so the thread is certainly still running. From here only hDone can
    // tell that it went on.
    EXPECT_TRUE(CloseHandle(hThread));
    SetEvent(hGo);
    EXPECT_EQ(WaitForSingleObject(hDone, kPatience), WAIT_OBJECT_0);
    CloseHandle(hGo);
    CloseHandle(hDone);
}

TEST(Thread, EveryThreadHasItsOwnNonZeroId)
{
    const DWORD mainId = GetCurrentThreadId();
    EXPECT_NE(mainId, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mainId);
    DWORD stdThreadId = 0;
    // The main thread lives throughout, so its id cannot be given to the new thread.
    std::thread([&] { stdThreadId = GetCurrentThreadId(); }).join();
    EXPECT_NE(stdThreadId, 0u);
    EXPECT_NE(stdThreadId, mainId);
}

TEST(Thread, PriorityIsKeptAndOnlyTheSevenLevelsAreAccepted)
{
    const HANDLE hGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto body = [&]() -> unsigned { return WaitForSingleObject(hGo, INFINITE); };
    const HANDLE hThread = StartThread(body);
    EXPECT_EQ(GetThreadPriority(hThread), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(hThread, THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(GetThreadPriority(hThread), THREAD_PRIORITY_LOWEST);

    SetLastError(0);
    // 3 lies between THREAD_PRIORITY_HIGHEST (2) and THREAD_PRIORITY_TIME_CRITICAL (15) and is not
    // a level. The refusal must leave the earlier priority in place.
    EXPECT_FALSE(SetThreadPriority(hThread, 3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetThreadPriority(hThread), THREAD_PRIORITY_LOWEST);

    SetEvent(hGo);
    WaitForSingleObject(hThread, kPatience);
    CloseHandle(hThread);
    CloseHandle(hGo);
}

TEST(Thread, PriorityResumeAndSuspendOnInvalidHandlesFail)
{
    const HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The event is an open handle of the wrong kind, so the calls must check what a handle names
    // and not just whether it is open.
    const HANDLE invalid[] = {nullptr, reinterpret_cast<HANDLE>(0x7FFF0), hEvent};
    for (const HANDLE h : invalid)
    {
        SetLastError(0);
        EXPECT_FALSE(SetThreadPriority(h, THREAD_PRIORITY_LOWEST));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_ERROR_RETURN);
        // Failure is -1 because 0 is a valid answer here: the earlier count of a thread that was
        // not suspended.
        EXPECT_EQ(ResumeThread(h), static_cast<DWORD>(-1));
        EXPECT_EQ(SuspendThread(h), static_cast<DWORD>(-1));
    }
    CloseHandle(hEvent);
}

// A thread started suspended that only marks that it ran: what a suspension holds back.
struct SuspendedMarker
{
    // The order of the members matters: the thread gets the address of body, and body uses ran, so
    // both must be built before hThread starts it.
    LONG ran = 0;
    // The lambda holds this, so the object has to stay where it is for as long as the thread can
    // run.
    std::function<unsigned()> body = [this]() -> unsigned {
        InterlockedExchange(&ran, 1);
        return 0;
    };
    const HANDLE hThread = StartThread(body, CREATE_SUSPENDED);

    // Closing the handle neither resumes nor ends the thread. A test has to see the thread end
    // before the marker goes, because the thread uses its members.
    ~SuspendedMarker()
    {
        if (hThread != nullptr)
            CloseHandle(hThread);
    }
    // Swapping 0 for 0 changes nothing, which makes this an atomic read.
    LONG Ran() { return InterlockedCompareExchange(&ran, 0, 0); }
};

TEST(Thread, SuspendedThreadRunsOnlyAfterResume)
{
    SuspendedMarker marker;
    const HANDLE hThread = marker.hThread;
    ASSERT_NE(hThread, nullptr);
    EXPECT_EQ(WaitForSingleObject(hThread, 20), WAIT_TIMEOUT);
    EXPECT_EQ(marker.Ran(), 0);
    // The answer is the count before the call: 1 from CREATE_SUSPENDED. It is now 0 and the thread
    // runs.
    EXPECT_EQ(ResumeThread(hThread), 1u);
    ASSERT_EQ(WaitForSingleObject(hThread, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(marker.Ran(), 1);
    // Resuming a thread that is not suspended changes nothing.
    EXPECT_EQ(ResumeThread(hThread), 0u);
}

// Each call returns the count before it; past the most, SuspendThread fails and leaves the count.
TEST(Thread, SuspensionsAddUpToTheMostAndEachResumeTakesOneAway)
{
    SuspendedMarker marker;
    const HANDLE hThread = marker.hThread;
    ASSERT_NE(hThread, nullptr);
    // The thread starts with a count of 1. With a maximum of 127, these 126 calls answer 1 to 126
    // and bring the count to 127.
    for (DWORD count = 1; count < MAXIMUM_SUSPEND_COUNT; ++count)
        ASSERT_EQ(SuspendThread(hThread), count);
    EXPECT_EQ(SuspendThread(hThread), static_cast<DWORD>(-1));
    // A first answer of 127 shows that the refused call added nothing. The loop ends after the
    // answer 2, with one suspension left.
    for (DWORD count = MAXIMUM_SUSPEND_COUNT; count > 1; --count)
        ASSERT_EQ(ResumeThread(hThread), count);
    EXPECT_EQ(WaitForSingleObject(hThread, 20), WAIT_TIMEOUT) << "ran while still suspended once";
    EXPECT_EQ(marker.Ran(), 0);
    EXPECT_EQ(ResumeThread(hThread), 1u);
    ASSERT_EQ(WaitForSingleObject(hThread, kPatience), WAIT_OBJECT_0);
    EXPECT_EQ(marker.Ran(), 1);
}

TEST(Thread, SleepWaitsAtLeastItsTime)
{
    // GetTickCount moves in steps of the system timer, 10 to 16 ms on Windows.
    constexpr DWORD kTickStep = 16;
    const auto start = std::chrono::steady_clock::now();
    const DWORD startTicks = GetTickCount();
    Sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    // The tick count can lag by up to a step, so one is added: a difference of 4 passes (4 + 16 =
    // 20), 3 does not. Unsigned subtraction stays right when the counter wraps.
    EXPECT_GE(GetTickCount() - startTicks + kTickStep, 20u);
}

// What a thread leaves behind when it ends, however it was started: nothing.
TEST(ThreadEnd, DestroysItsWindowsAndFreesItsQueue)
{
    const TestClass testClass("ThreadEndClass");
    ASSERT_NE(testClass.atom, 0);
    HWND hwndTop = nullptr;
    HWND hwndChild = nullptr;
    DWORD threadId = 0;
    std::thread([&] {
        threadId = GetCurrentThreadId();
        hwndTop = CreateTopLevel("ThreadEndClass", "left behind");
        hwndChild = CreateChild(hwndTop, "Static", 1, "child");
        // Never retrieved, so the thread ends with a message still in its queue.
        PostMessageA(hwndTop, WM_USER, 0, 0);
    }).join();
    ASSERT_NE(hwndTop, nullptr);
    ASSERT_NE(hwndChild, nullptr);
    EXPECT_FALSE(IsWindow(hwndTop));
    EXPECT_FALSE(IsWindow(hwndChild));
    EXPECT_EQ(FindWindowA(nullptr, "left behind"), nullptr);
    EXPECT_FALSE(PostThreadMessageA(threadId, WM_USER, 0, 0));
    {
        // The block ends the mark right after this one check, so the check that follows counts in
        // full under Wine.
        const KnownWineDifference wine("Wine answers ERROR_INVALID_PARAMETER (87) for the id of a thread that ended");
        EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    }
    // Succeeds only when no window of the class is left. The destructor of testClass then tries
    // again, and its result is ignored.
    EXPECT_TRUE(UnregisterClassA("ThreadEndClass", GetModuleHandleA(nullptr)));
}

TEST(ThreadEnd, WindowsAreGoneWhenTheThreadHandleIsSignalled)
{
    const TestClass testClass("ThreadEndClass2");
    ASSERT_NE(testClass.atom, 0);
    HWND hwnd = nullptr;
    auto body = [&]() -> unsigned {
        hwnd = CreateTopLevel("ThreadEndClass2");
        return 0;
    };
    const HANDLE hThread = StartThread(body);
    // There is no further wait before IsWindow: the window must be gone by the time the handle is
    // signalled, not some time later.
    ASSERT_EQ(WaitForSingleObject(hThread, kPatience), WAIT_OBJECT_0);
    // Shows that the window did exist; IsWindow would also be false for a null handle.
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
    CloseHandle(hThread);
}

} // namespace
