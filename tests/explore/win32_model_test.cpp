// The explorer's model where it must do as Windows does: a mutex released while threads wait for
// it may go to any of them or, since Windows promises no order, to a thread that comes first (the
// releaser itself): every one of these is explored; a message sent to a window of another thread
// waits until that thread retrieves messages, and its sender waits too.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "explorer/explorer.h"

namespace
{

// The index of the first event of `thread` with that op, or -1.
long FirstEvent(const ExploreReplay& replay, int thread, ExploreOp op)
{
    for (std::size_t i = 0; i < replay.events.size(); ++i)
    {
        if (replay.events[i].thread == thread && replay.events[i].op == op)
            return static_cast<long>(i);
    }
    return -1;
}

HANDLE g_hMutex = nullptr;
DWORD g_retaken = WAIT_FAILED;
int g_firstTaker = 0;

unsigned WINAPI TakeAndRelease(void* index)
{
    WaitForSingleObject(g_hMutex, INFINITE);
    if (g_firstTaker == 0)
        g_firstTaker = static_cast<int>(reinterpret_cast<INT_PTR>(index));
    ReleaseMutex(g_hMutex);
    return 0;
}

// The UI thread owns the mutex, starts `waiters` threads that wait for it, releases it and at
// once tries to take it back.
void ReleaseAndTryToTakeBack(int waiters)
{
    g_hMutex = CreateMutexA(nullptr, TRUE, nullptr);
    g_firstTaker = 0;
    HANDLE handles[2] = {};
    for (int i = 0; i < waiters; ++i)
    {
        unsigned threadId = 0;
        handles[i] = reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, TakeAndRelease, reinterpret_cast<void*>(static_cast<INT_PTR>(i + 1)), 0, &threadId));
    }
    ReleaseMutex(g_hMutex);
    g_retaken = WaitForSingleObject(g_hMutex, 0);
    if (g_retaken == WAIT_OBJECT_0)
    {
        if (g_firstTaker == 0)
            g_firstTaker = -1;
        ReleaseMutex(g_hMutex);
    }
    for (int i = 0; i < waiters; ++i)
    {
        WaitForSingleObject(handles[i], INFINITE);
        CloseHandle(handles[i]);
    }
    CloseHandle(g_hMutex);
}

// Whether every thread started was blocked on the mutex when the UI thread released it.
bool AllBlockedAtTheRelease(const ExploreReplay& replay, int waiters)
{
    const long released = FirstEvent(replay, 0, ExploreOp::ReleaseMutex);
    for (int thread = 1; thread <= waiters; ++thread)
    {
        const long blocked = FirstEvent(replay, thread, ExploreOp::WaitBlocked);
        if (blocked < 0 || blocked > released)
            return false;
    }
    return true;
}

TEST(Win32Model, AReleasedMutexMayGoToAnyWaiterOrBackToTheReleaser)
{
    // "Do not assume a first-in, first-out (FIFO) order": each waiter may come first, and so may
    // the releaser taking it back at once (Wine 8 lets it, now and then).
    for (const int waiters : {1, 2})
    {
        for (const int bound : {3, kNoPreemptionBound})
        {
            SCOPED_TRACE(std::to_string(waiters) + " waiters, bound " + std::to_string(bound));
            ExploreSettings settings;
            settings.preemptionBound = bound;
            std::set<int> firstTakers;
            const ExploreSummary summary = HostExplore(
                settings, [waiters] { ReleaseAndTryToTakeBack(waiters); },
                [&](const ExploreReplay& replay) {
                    EXPECT_EQ(replay.outcome, ReplayOutcome::Completed) << "schedule '" << replay.schedule << "'";
                    if (AllBlockedAtTheRelease(replay, waiters))
                        firstTakers.insert(g_firstTaker);
                    return true;
                });
            EXPECT_TRUE(summary.exhausted);
            std::set<int> expected{-1};
            for (int i = 1; i <= waiters; ++i)
                expected.insert(i);
            EXPECT_EQ(firstTakers, expected) << "-1: the releaser took it back; i: waiter i had it first";
        }
    }
}

const char kMainClass[] = "Win32ModelMain";
HWND g_hwndMain = nullptr;
HWND g_hwndLabel = nullptr;
std::string g_read;
LONG g_busy = 0;

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

unsigned WINAPI ReadTheLabel(void*)
{
    char text[32] = {};
    GetWindowTextA(g_hwndLabel, text, sizeof text);
    g_read = text;
    PostMessageA(g_hwndMain, WM_APP, 0, 0);
    return 0;
}

// The UI thread's window and label, and a peer that reads the label; `uiPart` is what the UI
// thread does meanwhile.
void WithAPeerReadingTheLabel(const char* className, void (*uiPart)(HANDLE hPeer))
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = className;
    ASSERT_NE(RegisterClassExA(&wc), 0);
    g_hwndMain = CreateWindowExA(0, className, "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    g_hwndLabel = CreateWindowExA(0, "Static", "before", WS_CHILD, 0, 0, 50, 20, g_hwndMain,
                                  reinterpret_cast<HMENU>(1), nullptr, nullptr);
    g_read.clear();
    unsigned threadId = 0;
    const HANDLE hPeer = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReadTheLabel, nullptr, 0, &threadId));
    uiPart(hPeer);
    CloseHandle(hPeer);
    DestroyWindow(g_hwndMain);
    UnregisterClassA(className, nullptr);
}

// Busy for a step, then a new text, then the message loop until the peer says it is done.
void BusyThenMessageLoop(HANDLE hPeer)
{
    SharedStore(g_busy, static_cast<LONG>(1));
    SetWindowTextA(g_hwndLabel, "after");
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0 && msg.message != WM_APP)
        DispatchMessageA(&msg);
    WaitForSingleObject(hPeer, INFINITE);
}

TEST(Win32Model, APeerReadsALabelOnlyWhenTheUiThreadRetrievesMessages)
{
    ExploreSettings settings;
    settings.preemptionBound = 3;
    std::size_t schedules = 0;
    const ExploreSummary summary = HostExplore(
        settings, [] { WithAPeerReadingTheLabel(kMainClass, BusyThenMessageLoop); },
        [&](const ExploreReplay& replay) {
            ++schedules;
            EXPECT_EQ(replay.outcome, ReplayOutcome::Completed) << "schedule '" << replay.schedule << "'";
            // Whenever the peer asks, the UI thread is busy or about to set the new text: it answers
            // only in GetMessageA, after the new text, and the peer waits, not runnable, till then.
            EXPECT_EQ(g_read, "after") << "schedule '" << replay.schedule << "'";
            const long waits = FirstEvent(replay, 1, ExploreOp::SendBlocked);
            const long handled = FirstEvent(replay, 0, ExploreOp::SendHandled);
            EXPECT_GE(waits, 0) << "schedule '" << replay.schedule << "': the peer's read did not wait";
            EXPECT_GT(handled, waits) << "schedule '" << replay.schedule << "'";
            return true;
        });
    EXPECT_TRUE(summary.exhausted);
    std::printf("a peer reading a label explored: %zu schedules\n", schedules);
}

// The UI thread joins the peer without retrieving messages: on Windows it hangs for ever.
void JoinWithoutMessageLoop(HANDLE hPeer)
{
    WaitForSingleObject(hPeer, INFINITE);
}

TEST(Win32Model, AUiThreadThatJoinsAPeerReadingItsLabelDeadlocks)
{
    ExploreSettings settings;
    ExploreReplay last;
    HostExplore(settings, [] { WithAPeerReadingTheLabel("Win32ModelJoin", JoinWithoutMessageLoop); },
                [&](const ExploreReplay& replay) {
                    last = replay;
                    return true;
                });
    ASSERT_EQ(last.outcome, ReplayOutcome::Deadlock);
    ASSERT_EQ(last.blockedAt.size(), 2u);
    ASSERT_GE(last.blockedAt[0], 0);
    ASSERT_GE(last.blockedAt[1], 0);
    const ExploreEvent& ui = last.events[static_cast<std::size_t>(last.blockedAt[0])];
    const ExploreEvent& peer = last.events[static_cast<std::size_t>(last.blockedAt[1])];
    EXPECT_EQ(ui.op, ExploreOp::WaitBlocked);
    EXPECT_EQ(ui.other, 1) << "the UI thread waits for the peer";
    EXPECT_EQ(peer.op, ExploreOp::SendBlocked);
    EXPECT_EQ(peer.message, static_cast<UINT>(WM_GETTEXT));
    EXPECT_EQ(peer.other, 0) << "the peer waits for the UI thread";
}

} // namespace
