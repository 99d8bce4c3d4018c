// Messages sent to a window of another thread, as Windows delivers them: on the window's own
// thread, only when that thread retrieves messages (GetMessageA, PeekMessageA) or waits in a send
// of its own, and before anything posted; the sender waits for the reply. GetWindowTextA,
// SetWindowTextA and BM_CLICK are sends too.
#include <gtest/gtest.h>

#include <vector>

#include "recording_window.h"

namespace
{

struct Handled
{
    UINT message;
    DWORD thread;

    bool operator==(const Handled&) const = default;
};

// What AnswerProc handled, on which thread. Written by one thread at a time, each step of the
// tests handing over to the next through a wait.
std::vector<Handled> g_handled;
// Where the window on the other end of a chain of sends is.
HWND g_hwndBack = nullptr;

constexpr UINT WM_ASK = WM_USER + 1;
constexpr UINT WM_NOTE = WM_USER + 2;
constexpr UINT WM_ASK_BACK = WM_USER + 3;

LRESULT CALLBACK AnswerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_ASK:
    case WM_NOTE:
        g_handled.push_back({message, GetCurrentThreadId()});
        return 100 + static_cast<LRESULT>(wParam);
    case WM_ASK_BACK:
        // Asks the thread that is waiting for this very reply.
        g_handled.push_back({message, GetCurrentThreadId()});
        return 1000 + SendMessageA(g_hwndBack, WM_ASK, 7, 0);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Until a message sent by another thread waits for the calling thread, without handling it.
bool WaitForIncomingSend()
{
    const DWORD start = GetTickCount();
    while ((HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) == 0)
    {
        if (GetTickCount() - start > kPatience)
            return false;
        Sleep(1);
    }
    return true;
}

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

class SentMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(testClass.atom, 0);
        g_handled.clear();
        hwnd = CreateTopLevel("SentMessagesTest");
        ASSERT_NE(hwnd, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(hwnd);
        Pump();
    }

    const TestClass testClass{"SentMessagesTest", AnswerProc};
    HWND hwnd = nullptr;
};

struct Retrieval
{
    const char* name;
    // Retrieves this thread's messages once, and dispatches what it takes.
    void (*retrieve)();
};

const Retrieval kRetrievals[] = {
    {"GetMessageA",
     [] {
         MSG msg;
         if (GetMessageA(&msg, nullptr, 0, 0) > 0)
             DispatchMessageA(&msg);
     }},
    // Sent messages are handled whatever the filter and the options: this one takes nothing.
    {"PeekMessageA",
     [] {
         MSG msg;
         PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE);
     }},
};

class SentMessagesRetrievalTest : public SentMessagesTest, public ::testing::WithParamInterface<Retrieval>
{
};

TEST_P(SentMessagesRetrievalTest, HandledOnTheWindowsThreadWhenItRetrievesMessagesBeforeWhatWasPosted)
{
    const DWORD self = GetCurrentThreadId();
    ASSERT_TRUE(PostMessageA(hwnd, WM_NOTE, 1, 0));
    LRESULT answer = 0;
    DWORD senderThread = 0;
    auto sender = [&]() -> unsigned {
        senderThread = GetCurrentThreadId();
        answer = SendMessageA(hwnd, WM_ASK, 5, 0);
        return 0;
    };
    const HANDLE hSender = StartThread(sender);
    ASSERT_TRUE(WaitForIncomingSend()) << "the send never came";
    // Neither time nor a wait hands the message over: WaitForSingleObject retrieves no messages.
    EXPECT_EQ(WaitForSingleObject(hSender, 100), WAIT_TIMEOUT) << "the send returned before it was handled";
    EXPECT_TRUE(g_handled.empty());

    GetParam().retrieve();
    ASSERT_EQ(WaitForSingleObject(hSender, kPatience), WAIT_OBJECT_0) << "the sender still waits for its reply";
    Pump();
    const Handled expected[] = {{WM_ASK, self}, {WM_NOTE, self}};
    EXPECT_EQ(g_handled, std::vector<Handled>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(answer, 105);
    EXPECT_NE(senderThread, self);
    CloseHandle(hSender);
}

INSTANTIATE_TEST_SUITE_P(Retrieval, SentMessagesRetrievalTest, ::testing::ValuesIn(kRetrievals),
                         [](const auto& info) { return std::string(info.param.name); });

// A thread with a window of AnswerProc's class and a message loop, until it is told to quit.
struct LoopThread
{
    HANDLE hReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND hwnd = nullptr;
    DWORD threadId = 0;

    unsigned operator()()
    {
        threadId = GetCurrentThreadId();
        hwnd = CreateTopLevel("SentMessagesTest");
        SetEvent(hReady);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        DestroyWindow(hwnd);
        return 0;
    }
};

TEST_F(SentMessagesTest, WhileItWaitsForItsReplyTheSenderHandlesWhatIsSentToIt)
{
    LoopThread other;
    const HANDLE hOther = StartThread(other);
    ASSERT_EQ(WaitForSingleObject(other.hReady, kPatience), WAIT_OBJECT_0);
    g_hwndBack = hwnd;

    // The other thread's procedure sends back to this thread, which is inside its own send.
    EXPECT_EQ(SendMessageA(other.hwnd, WM_ASK_BACK, 0, 0), 1107);
    const Handled expected[] = {{WM_ASK_BACK, other.threadId}, {WM_ASK, GetCurrentThreadId()}};
    EXPECT_EQ(g_handled, std::vector<Handled>(std::begin(expected), std::end(expected)));

    PostThreadMessageA(other.threadId, WM_QUIT, 0, 0);
    EXPECT_EQ(WaitForSingleObject(hOther, kPatience), WAIT_OBJECT_0);
    CloseHandle(hOther);
    CloseHandle(other.hReady);
}

struct Ending
{
    const char* name;
    // Once the send waits for it, the window's thread destroys the window and goes on
    // retrieving messages; or it ends.
    bool destroyWindow;
};

const Ending kEndings[] = {
    {"TheWindowIsDestroyed", true},
    {"ItsThreadEnds", false},
};

class SentMessagesEndingTest : public ::testing::TestWithParam<Ending>
{
};

TEST_P(SentMessagesEndingTest, TheSendReturnsZeroUnhandled)
{
    const TestClass testClass("SentMessagesEndingTest", AnswerProc);
    ASSERT_NE(testClass.atom, 0);
    g_handled.clear();
    HWND hwndTarget = nullptr;
    const HANDLE hCreated = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE hEnd = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool sawTheSend = false;
    auto owner = [&]() -> unsigned {
        hwndTarget = CreateTopLevel("SentMessagesEndingTest");
        SetEvent(hCreated);
        sawTheSend = WaitForIncomingSend();
        if (GetParam().destroyWindow)
        {
            DestroyWindow(hwndTarget);
            Pump();
        }
        // Still alive until told: only the window's end can have answered the send.
        WaitForSingleObject(hEnd, INFINITE);
        return 0;
    };
    const HANDLE hOwner = StartThread(owner);
    ASSERT_EQ(WaitForSingleObject(hCreated, kPatience), WAIT_OBJECT_0);
    LRESULT answer = -1;
    auto sender = [&]() -> unsigned {
        answer = SendMessageA(hwndTarget, WM_ASK, 5, 0);
        return 0;
    };
    const HANDLE hSender = StartThread(sender);
    if (!GetParam().destroyWindow)
        SetEvent(hEnd);
    EXPECT_EQ(WaitForSingleObject(hSender, kPatience), WAIT_OBJECT_0) << "the sender still waits";
    SetEvent(hEnd);
    EXPECT_EQ(WaitForSingleObject(hOwner, kPatience), WAIT_OBJECT_0);
    EXPECT_TRUE(sawTheSend);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(g_handled.empty()) << "the message reached the window procedure";

    // To a window that is gone already, the send fails at once.
    SetLastError(0);
    EXPECT_EQ(SendMessageA(hwndTarget, WM_ASK, 5, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    for (const HANDLE h : {hSender, hOwner, hCreated, hEnd})
        CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Target, SentMessagesEndingTest, ::testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

// The calls built on a send: a peer thread reads and writes a label and clicks a button of the
// UI thread's window, and each waits for the UI thread to be done being busy.
std::vector<Handled> g_commands;

LRESULT CALLBACK CommandProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        g_commands.push_back({LOWORD(wParam), GetCurrentThreadId()});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(SentMessages, APeerReadsWritesAndClicksOnlyWhenTheUiThreadRetrievesMessages)
{
    const TestClass testClass("PeerLabelTest", CommandProc);
    ASSERT_NE(testClass.atom, 0);
    g_commands.clear();
    const HWND hwndMain = CreateTopLevel("PeerLabelTest");
    const HWND hwndLabel = CreateChild(hwndMain, "Static", 1, "before");
    const HWND hwndButton = CreateChild(hwndMain, "Button", 2, "press");
    ASSERT_TRUE(hwndMain && hwndLabel && hwndButton);

    std::string read;
    int length = 0;
    BOOL written = FALSE;
    auto peer = [&]() -> unsigned {
        read = WindowText(hwndLabel);
        length = GetWindowTextLengthA(hwndLabel);
        written = SetWindowTextA(hwndLabel, "from the peer");
        SendMessageA(hwndButton, BM_CLICK, 0, 0);
        return 0;
    };
    const HANDLE hPeer = StartThread(peer);
    ASSERT_TRUE(WaitForIncomingSend());
    // The UI thread is busy, the peer's read waits; the text it gets is the one at the handling.
    EXPECT_EQ(WaitForSingleObject(hPeer, 100), WAIT_TIMEOUT) << "the peer read the label without the UI thread";
    EXPECT_TRUE(SetWindowTextA(hwndLabel, "after"));

    // The UI thread's message loop, until the peer is done.
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(hPeer, 0) == WAIT_TIMEOUT && GetTickCount() - start < kPatience)
    {
        Pump();
        Sleep(1);
    }
    ASSERT_EQ(WaitForSingleObject(hPeer, 0), WAIT_OBJECT_0) << "the peer never got its answers";
    EXPECT_EQ(read, "after");
    EXPECT_GE(length, 5);
    EXPECT_TRUE(written);
    EXPECT_EQ(WindowText(hwndLabel), "from the peer");
    const Handled clicked[] = {{2, GetCurrentThreadId()}};
    EXPECT_EQ(g_commands, std::vector<Handled>(std::begin(clicked), std::end(clicked)));
    CloseHandle(hPeer);
    DestroyWindow(hwndMain);
}

} // namespace
