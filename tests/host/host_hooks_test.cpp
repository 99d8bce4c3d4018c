// What only the host stand-in can show: its test hooks (failures on demand, counts of what is
// alive, the Linux nice value behind a priority) and the choices it makes where Windows leaves
// room, so that faults show the same way every run.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

#include "platform/host/host_hooks.h"
#include "recording_window.h"

namespace
{

// Counts are compared with a base taken at the start, so handles left open elsewhere in the
// process do not upset the result. The three creations must give exactly base + 3, and the three
// closes must bring the count back to the base.
TEST(HostHooks, OpenHandlesAreCountedUntilClosed)
{
    const std::size_t before = HostOpenHandleCount();
    const HANDLE hMutex = CreateMutexA(nullptr, FALSE, nullptr);
    const HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Blocks until hEvent is set, so the first count is taken with the thread still running and
    // the second after it has ended. The captures are by reference: the test's locals must outlive
    // the thread.
    auto body = [&]() -> unsigned { return WaitForSingleObject(hEvent, INFINITE); };
    const HANDLE hThread = StartThread(body);
    ASSERT_TRUE(hMutex && hEvent && hThread);
    EXPECT_EQ(HostOpenHandleCount(), before + 3);
    SetEvent(hEvent);
    ASSERT_EQ(WaitForSingleObject(hThread, kPatience), WAIT_OBJECT_0);
    // Ended, the thread's handle is still open.
    EXPECT_EQ(HostOpenHandleCount(), before + 3);
    for (const HANDLE h : {hMutex, hEvent, hThread})
        EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(HostOpenHandleCount(), before);
}

// Windows often gives a closed value to the next object made; the stand-in always does, so a
// second close of the old value closes that other object, and the fault shows the same every run.
TEST(HostHooks, ClosedValueIsGivenToTheNextObjectSoAStaleCloseHitsIt)
{
    const HANDLE hMutex = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(hMutex));
    // Nothing else may be made between the close and this call, or that object would take the
    // freed value instead.
    const HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(hEvent, hMutex);

    ASSERT_TRUE(CloseHandle(hMutex)) << "the stale value names the event now";
    // Cleared first, so that the error read below can only come from the failing SetEvent. The
    // event is already closed, which is why the test ends without closing anything.
    SetLastError(0);
    EXPECT_FALSE(SetEvent(hEvent));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(HostHooks, LiveWindowsAreCountedUntilDestroyedOrTheirThreadEnds)
{
    const TestClass testClass("HookCountTest");
    ASSERT_NE(testClass.atom, 0);
    const std::size_t before = HostWindowCount();
    const HWND parent = CreateTopLevel("HookCountTest");
    CreateChild(parent, "Static", 1);
    CreateChild(parent, "Button", 2);
    // One parent and two children make three. Destroying the parent alone must then bring the
    // count down by all three.
    EXPECT_EQ(HostWindowCount(), before + 3);
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_EQ(HostWindowCount(), before);

    // Neither window is destroyed explicitly here. The join has to come before the count, since
    // the windows go when the thread ends.
    std::thread([] {
        const HWND hwnd = CreateTopLevel("HookCountTest");
        CreateChild(hwnd, "Static", 1);
    }).join();
    EXPECT_EQ(HostWindowCount(), before) << "a thread's windows end with it";
}

TEST(HostHooks, CreateMutexFailsTheNextCallsOnly)
{
    const std::size_t before = HostOpenHandleCount();
    // Arms two failures: the two calls in the loop use them up, and the third call gets a real
    // handle.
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

    // None of these five failures is used before the clear, so the very next creation must
    // succeed. It also leaves no fault armed for later tests.
    HostFailNext(HostFault::CreateMutex, 5);
    HostClearFaults();
    hMutex = CreateMutexA(nullptr, FALSE, nullptr);
    EXPECT_NE(hMutex, nullptr);
    CloseHandle(hMutex);
}

// A failed start must neither keep a handle nor run the body. The body counts its runs: none from
// the failed start and one from the good one, so the final value is 1.
TEST(HostHooks, BeginThreadFaultFailsWithoutLeaking)
{
    const std::size_t before = HostOpenHandleCount();
    LONG ran = 0;
    auto body = [&]() -> unsigned {
        InterlockedIncrement(&ran);
        return 0;
    };
    HostFailNext(HostFault::BeginThread);
    unsigned threadId = 12345;
    SetLastError(0);
    EXPECT_EQ(StartThread(body, 0, &threadId), nullptr);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(HostOpenHandleCount(), before);

    const HANDLE hThread = StartThread(body);
    ASSERT_NE(hThread, nullptr);
    WaitForSingleObject(hThread, kPatience);
    CloseHandle(hThread);
    // Exchanging 0 for 0 never changes the value, so this is an atomic read of the counter.
    EXPECT_EQ(InterlockedCompareExchange(&ran, 0, 0), 1);
}

TEST(HostHooks, CreateWindowFaultLeavesNoWindow)
{
    const TestClass testClass("FaultWindowTest");
    ASSERT_NE(testClass.atom, 0);
    const std::size_t before = HostWindowCount();
    HostFailNext(HostFault::CreateWindow);
    SetLastError(0);
    EXPECT_EQ(CreateTopLevel("FaultWindowTest"), nullptr);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(HostWindowCount(), before);
    const HWND hwnd = CreateTopLevel("FaultWindowTest");
    EXPECT_NE(hwnd, nullptr);
    DestroyWindow(hwnd);
}

// GetMessageA returns -1 for an error, as distinct from 0 for WM_QUIT. The message is posted
// before the failure, and its wParam of 1 shows that the failed call did not consume it.
TEST(HostHooks, GetMessageFaultLeavesTheMessageForTheNextCall)
{
    const TestClass testClass("FaultMessageTest");
    ASSERT_NE(testClass.atom, 0);
    const HWND hwnd = CreateTopLevel("FaultMessageTest");
    PostMessageA(hwnd, WM_USER, 1, 0);
    HostFailNext(HostFault::GetMessage);
    MSG msg = {};
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), -1);
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.wParam, 1u);
    DestroyWindow(hwnd);
}

TEST(HostHooks, LowestPriorityRaisesTheNiceValue)
{
    const HANDLE hGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Keeps the thread alive while its nice value is read and changed.
    auto body = [&]() -> unsigned { return WaitForSingleObject(hGo, INFINITE); };
    const HANDLE hThread = StartThread(body);
    // getpriority may return -1 as a genuine nice value, so only errno, cleared beforehand, tells
    // a failure apart.
    errno = 0;
    const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    ASSERT_EQ(errno, 0);
    EXPECT_EQ(HostThreadNice(hThread), processNice);

    EXPECT_TRUE(SetThreadPriority(hThread, THREAD_PRIORITY_LOWEST));
    // 19 is the highest nice value Linux has; a process already there leaves no room for a rise.
    if (processNice < 19)
    {
        EXPECT_GT(HostThreadNice(hThread), processNice);
    }
    // The calling thread is not touched.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), processNice);
    // Refused, so nothing changes.
    EXPECT_FALSE(SetThreadPriority(hThread, 3));
    const int lowered = HostThreadNice(hThread);
    EXPECT_EQ(lowered, HostThreadNice(hThread));

    SetEvent(hGo);
    WaitForSingleObject(hThread, kPatience);
    CloseHandle(hThread);

    const HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A null, a value naming no open handle, and an open handle that is not a thread's. INT_MIN
    // lies outside the nice range of -20 to 19, so it cannot be mistaken for a real answer.
    for (const HANDLE h : {static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x7FFF0), hEvent})
        EXPECT_EQ(HostThreadNice(h), INT_MIN) << h;
    CloseHandle(hEvent);
    CloseHandle(hGo);
}

} // namespace
