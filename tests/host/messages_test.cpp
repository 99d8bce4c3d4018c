// Message queues: order, filters, WM_QUIT, the posted-message quota, blocking and dispatching.
#include <gtest/gtest.h>

#include <thread>

#include "known_difference.h"
#include "recording_window.h"

namespace
{

// What the tests compare of a MSG. The time and cursor position are left out, since they differ
// from run to run.
struct Posted
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;

    bool operator==(const Posted&) const = default;
};

// Takes without dispatching, so no window procedure gets the posted messages. PeekMessageA is also
// true for WM_QUIT, so a pending quit would appear in the list. Two zero bounds mean no range
// limit.
std::vector<Posted> TakeAll(HWND filter = nullptr, UINT filterMin = 0, UINT filterMax = 0)
{
    std::vector<Posted> taken;
    MSG msg = {};
    while (PeekMessageA(&msg, filter, filterMin, filterMax, PM_REMOVE))
        taken.push_back({msg.hwnd, msg.message, msg.wParam});
    return taken;
}

class MessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(testClass.atom, 0);
        hwndA = CreateTopLevel("MessagesTest", "A");
        hwndB = CreateTopLevel("MessagesTest", "B");
        hwndChild = CreateChild(hwndA, "MessagesTest", 1);
        ASSERT_TRUE(hwndA && hwndB && hwndChild);
        // Drops whatever creating the windows left in the queue; the quota test needs all 10000
        // places free.
        TakeAll();
    }
    void TearDown() override
    {
        // This destroys hwndChild too, as a child goes with its parent.
        DestroyWindow(hwndA);
        DestroyWindow(hwndB);
        TakeAll();
    }

    // Built before SetUp and destroyed after TearDown, so the class outlasts its windows;
    // UnregisterClassA fails while one of them exists.
    const TestClass testClass{"MessagesTest"};
    HWND hwndA = nullptr;
    HWND hwndB = nullptr;
    HWND hwndChild = nullptr;
};

TEST_F(MessagesTest, PostedMessagesComeInOrderAndQuitComesLast)
{
    ASSERT_TRUE(PostMessageA(hwndA, WM_USER, 1, 0));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 2, 0)); // to this thread, like PostThreadMessageA
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP, 3, 0));
    // This sets a state of the queue rather than posting a message, which is why a later post can
    // still come before it.
    PostQuitMessage(5);
    // Posted after the quit, still taken before it.
    ASSERT_TRUE(PostMessageA(hwndB, WM_USER + 1, 4, 0));

    const Posted expected[] = {
        {hwndA, WM_USER, 1}, {nullptr, WM_USER, 2}, {nullptr, WM_APP, 3}, {hwndB, WM_USER + 1, 4}};
    for (const Posted& next : expected)
    {
        MSG msg = {};
        ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
        EXPECT_EQ((Posted{msg.hwnd, msg.message, msg.wParam}), next);
    }
    MSG msg = {};
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 5u);
    // The quit state is cleared once taken.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessagesTest, FiltersSelectByWindowChildrenAndRange)
{
    PostMessageA(hwndA, WM_USER, 1, 0);
    PostMessageA(hwndB, WM_USER, 2, 0);
    PostMessageA(hwndChild, WM_USER, 3, 0);
    PostMessageA(nullptr, WM_USER, 4, 0);
    PostMessageA(hwndB, WM_APP, 5, 0);

    // Looking without removing changes nothing.
    MSG msg = {};
    ASSERT_TRUE(PeekMessageA(&msg, hwndB, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_TRUE(PeekMessageA(&msg, hwndB, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 2u);

    struct Step
    {
        HWND filter;
        UINT filterMin, filterMax;
        Posted expected;
    };
    // The rows run in order and each removes its message: 5 goes first though it was posted last,
    // then 1 and 3. That leaves 2 and 4 for the end of the test.
    const Step steps[] = {
        {nullptr, WM_APP, WM_APP + 10, {hwndB, WM_APP, 5}},
        {hwndA, 0, 0, {hwndA, WM_USER, 1}},
        {hwndA, 0, 0, {hwndChild, WM_USER, 3}}, // a window's filter takes its children's too
    };
    for (const Step& step : steps)
    {
        ASSERT_TRUE(PeekMessageA(&msg, step.filter, step.filterMin, step.filterMax, PM_REMOVE));
        EXPECT_EQ((Posted{msg.hwnd, msg.message, msg.wParam}), step.expected);
    }
    EXPECT_FALSE(PeekMessageA(&msg, hwndA, 0, 0, PM_NOREMOVE));

    // With nothing left for the filter, the quit comes whatever the filter.
    PostQuitMessage(0);
    ASSERT_TRUE(PeekMessageA(&msg, hwndA, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);

    const Posted rest[] = {{hwndB, WM_USER, 2}, {nullptr, WM_USER, 4}};
    EXPECT_EQ(TakeAll(), std::vector<Posted>(std::begin(rest), std::end(rest)));
}

TEST_F(MessagesTest, ThreadMessagesOnlyFilter)
{
    PostMessageA(hwndA, WM_USER, 1, 0);
    PostMessageA(nullptr, WM_USER, 2, 0);
    const Posted threadOnly[] = {{nullptr, WM_USER, 2}};
    // As a filter, -1 stands for messages without a window. It takes 2 and leaves 1, which the
    // unfiltered call below then finds.
    EXPECT_EQ(TakeAll(reinterpret_cast<HWND>(-1)), std::vector<Posted>(std::begin(threadOnly), std::end(threadOnly)));
    EXPECT_EQ(TakeAll().size(), 1u);
}

// Windows' default quota; its documentation of PostMessage gives the number.
TEST_F(MessagesTest, QuotaOfTenThousandPostedMessagesPerQueue)
{
    // Covers the whole test. Where every post succeeds, the four expected refusals fail as checks,
    // and the last count is 10004 instead of 10000.
    const KnownWineDifference wine("Wine has no quota of posted messages: every post succeeds");
    for (WPARAM i = 0; i < 10000; ++i)
        ASSERT_TRUE(PostMessageA(hwndA, WM_USER, i, 0)) << i;
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(hwndB, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    EXPECT_FALSE(PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0));
    EXPECT_FALSE(PostMessageA(nullptr, WM_USER, 0, 0));

    // Another thread's queue is not full.
    BOOL postedElsewhere = FALSE;
    // A null window means the calling thread, here the new one. The join puts its write before the
    // read below.
    std::thread([&] { postedElsewhere = PostMessageA(nullptr, WM_USER, 0, 0); }).join();
    EXPECT_TRUE(postedElsewhere);

    MSG msg = {};
    // Taking the oldest message frees exactly one place: 9999 are left, the next post makes 10000
    // again, and the one after it is refused.
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_TRUE(PostMessageA(hwndB, WM_USER, 1, 0));
    EXPECT_FALSE(PostMessageA(hwndB, WM_USER, 2, 0));
    EXPECT_EQ(TakeAll().size(), 10000u);
}

TEST_F(MessagesTest, GetMessageWaitsForAPostFromAnotherThread)
{
    const HANDLE hStarted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // StartThread passes on the address of this lambda, so it has to stay in scope until the
    // thread is done with it.
    auto poster = [&]() -> unsigned {
        WaitForSingleObject(hStarted, INFINITE);
        return PostMessageA(hwndB, WM_USER, 42, 7) ? 0 : 1;
    };
    const HANDLE hThread = StartThread(poster);
    // The post may arrive before GetMessageA starts to wait or during the wait; the checks hold
    // for both.
    SetEvent(hStarted);
    MSG msg = {};
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.hwnd, hwndB);
    EXPECT_EQ(msg.wParam, 42u);
    EXPECT_EQ(msg.lParam, 7);
    WaitForSingleObject(hThread, kPatience);
    // Starts as the poster's failure code, so a failed GetExitCodeThread does not pass for
    // success.
    DWORD exitCode = 1;
    GetExitCodeThread(hThread, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(hThread);
    CloseHandle(hStarted);
}

TEST_F(MessagesTest, GetMessageFailsOnAFilterWindowThatIsGone)
{
    const HWND gone = CreateTopLevel("MessagesTest");
    DestroyWindow(gone);
    MSG msg = {};
    SetLastError(0);
    // GetMessageA has three kinds of answer: positive for a message, 0 for WM_QUIT and -1 for an
    // error. A loop that only tests for nonzero would go on after the error; PeekMessageA just
    // answers that there is nothing.
    EXPECT_EQ(GetMessageA(&msg, gone, 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PeekMessageA(&msg, gone, 0, 0, PM_REMOVE));
}

// A window procedure cannot capture a test's locals, so the count is global, and the test that
// uses it sets it to 0 first.
int g_calls = 0;

LRESULT CALLBACK CountUserMessages(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER)
    {
        ++g_calls;
        // Not 0, so that a 0 from DispatchMessageA shows the procedure was not called.
        return 1234;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(MessagesTest, DispatchCallsOnlyTheOwnersLiveWindows)
{
    int& calls = g_calls;
    calls = 0;
    const TestClass testClass("DispatchTest", CountUserMessages);
    ASSERT_NE(testClass.atom, 0);
    const HWND mine = CreateTopLevel("DispatchTest");
    HWND theirs = nullptr;
    const HANDLE hCreated = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE hDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        theirs = CreateTopLevel("DispatchTest");
        SetEvent(hCreated);
        // Keeps the thread alive, since its window would be destroyed with it. This wait retrieves
        // no messages.
        WaitForSingleObject(hDone, INFINITE);
    });
    ASSERT_EQ(WaitForSingleObject(hCreated, kPatience), WAIT_OBJECT_0);

    // These are filled in by hand and never queued, so only DispatchMessageA's own choice of
    // window is tested.
    const MSG toMine = {mine, WM_USER, 0, 0, 0, {0, 0}};
    const MSG toTheirs = {theirs, WM_USER, 0, 0, 0, {0, 0}};
    const MSG toNobody = {nullptr, WM_USER, 0, 0, 0, {0, 0}};
    EXPECT_EQ(DispatchMessageA(&toMine), 1234);
    EXPECT_EQ(DispatchMessageA(&toTheirs), 0);
    EXPECT_EQ(DispatchMessageA(&toNobody), 0);
    EXPECT_EQ(calls, 1);
    // A send to this thread's own window is a plain call.
    EXPECT_EQ(SendMessageA(mine, WM_USER, 0, 0), 1234);
    EXPECT_EQ(calls, 2);

    SetEvent(hDone);
    // The other window goes with its thread. Once mine is destroyed too, the class has no windows
    // left when testClass unregisters it.
    other.join();
    DestroyWindow(mine);
    CloseHandle(hCreated);
    CloseHandle(hDone);
}

TEST(Messages, PostThreadMessageToAThreadWithoutQueueFails)
{
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0, WM_USER, 0, 0));
    // Marked only from here on: that the post fails is required under Wine too, and just the error
    // code may differ.
    const KnownWineDifference wine("Wine answers ERROR_INVALID_PARAMETER (87) for an id no thread has");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(Messages, QuitPeekedWithoutRemovalStays)
{
    PostQuitMessage(3);
    MSG msg = {};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    // The peek left the quit state set, exit code included. GetMessageA takes and clears it, so it
    // does not leak into later tests on this thread.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

} // namespace
