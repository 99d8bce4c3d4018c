// Per-thread message queues: posting, sending across threads, the quit state, getting, peeking
// and dispatching.
//
// What their operations touch (Kind::Queue, by the thread's number in the replay; Kind::Window, by
// handle): a post changes the target's queue and looks at the window it goes to; a send to a
// window of another thread does the same (to the sender's own thread it is a plain call, and only
// looks at the window); a retrieval, a peek that removes, the handling of a sent message and a
// thread's end change the thread's own queue; a peek that finds nothing or leaves what it found,
// GetQueueStatus and a sender's look at its reply only look at it; the reply changes the sender's
// queue. A retrieval that finds nothing and a sender that waits for its reply touch nothing:
// only the thread itself takes from its queue.
#include <algorithm>

#include "explorer/world.h"

namespace host
{

namespace
{

// Windows' default limit of posted messages waiting in one queue.
constexpr std::size_t kPostedMessageQuota = 10000;

// Stands for "thread messages only" as an hwnd filter.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

std::uintptr_t QueueKey(DWORD threadId)
{
    return static_cast<std::uintptr_t>(IndexOf(threadId));
}

bool PostLocked(MessageQueue& queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (queue.posted.size() >= kPostedMessageQuota)
        return Fail(ERROR_NOT_ENOUGH_QUOTA);
    queue.posted.push_back(MSG{hwnd, message, wParam, lParam, GetTickCount(), POINT{0, 0}});
    queue.added |= QS_POSTMESSAGE;
    ChangedLocked();
    return true;
}

// Gives a sent message its result and wakes its sender.
void ReplyLocked(SentMessage& sent, LRESULT result)
{
    sent.result = result;
    sent.done = true;
    // The reply reaches the sender through its queue.
    TouchBySelf(Kind::Queue, QueueKey(sent.sender), true);
    ChangedLocked();
}

bool HasSentLocked(DWORD threadId)
{
    const MessageQueue* queue = FindQueueLocked(threadId);
    return queue != nullptr && !queue->sent.empty();
}

bool MatchesLocked(const MSG& msg, HWND filter, const Window* filterWindow, UINT filterMin, UINT filterMax)
{
    if (filter == kThreadMessagesOnly)
    {
        if (msg.hwnd != nullptr)
            return false;
    }
    else if (filter != nullptr && msg.hwnd != filter)
    {
        const Window* window = FindWindowLocked(msg.hwnd);
        if (window == nullptr || !IsDescendantLocked(filterWindow, window))
            return false;
    }
    if (filterMin == 0 && filterMax == 0)
        return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

// The first posted message that passes the filters; WM_QUIT from PostQuitMessage only
// when none is waiting, whatever the filters.
bool TakeLocked(MessageQueue& queue, MSG* msg, HWND filter, const Window* filterWindow, UINT filterMin,
                UINT filterMax, bool remove)
{
    const auto found = std::find_if(queue.posted.begin(), queue.posted.end(), [&](const MSG& posted) {
        return MatchesLocked(posted, filter, filterWindow, filterMin, filterMax);
    });
    if (found != queue.posted.end())
    {
        *msg = *found;
        if (remove)
            queue.posted.erase(found);
        return true;
    }
    if (queue.quitPosted)
    {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), POINT{0, 0}};
        if (remove)
            queue.quitPosted = false;
        return true;
    }
    return false;
}

// Resolves an hwnd filter; false (with the error set) when it names no window.
bool ResolveFilterLocked(HWND filter, const Window*& filterWindow)
{
    filterWindow = nullptr;
    if (filter == nullptr || filter == kThreadMessagesOnly)
        return true;
    filterWindow = FindWindowLocked(filter);
    if (filterWindow == nullptr)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    return true;
}

} // namespace

MessageQueue& QueueOfLocked(DWORD threadId)
{
    std::unique_ptr<MessageQueue>& queue = State().queues[threadId];
    if (queue == nullptr)
        queue = std::make_unique<MessageQueue>();
    return *queue;
}

MessageQueue* FindQueueLocked(DWORD threadId)
{
    const auto found = State().queues.find(threadId);
    return found == State().queues.end() ? nullptr : found->second.get();
}

void RemovePostedLocked(DWORD threadId, HWND hwnd)
{
    if (MessageQueue* queue = FindQueueLocked(threadId))
    {
        auto& posted = queue->posted;
        posted.erase(std::remove_if(posted.begin(), posted.end(), [hwnd](const MSG& msg) { return msg.hwnd == hwnd; }),
                     posted.end());
        auto& sent = queue->sent;
        for (auto at = sent.begin(); at != sent.end();)
        {
            if ((*at)->hwnd != hwnd)
            {
                ++at;
                continue;
            }
            ReplyLocked(**at, 0);
            at = sent.erase(at);
        }
    }
}

void ForgetQueueLocked(DWORD threadId)
{
    const auto found = State().queues.find(threadId);
    if (found == State().queues.end())
        return;
    for (const std::shared_ptr<SentMessage>& sent : found->second->sent)
        ReplyLocked(*sent, 0);
    State().queues.erase(found);
}

} // namespace host

using namespace host;

namespace
{

// Messages whose lParam is an address in the sender's memory: it says nothing in a trace, and
// differs from one replay to the next.
bool CarriesAnAddress(UINT message)
{
    return message == WM_SETTEXT || message == WM_GETTEXT || message == WM_NCCREATE || message == WM_CREATE;
}

// A window message as the explorer's trace keeps it: the window, its control id, the queue.
void DescribeMessageLocked(ExploreEvent& event, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    event.address = hwnd;
    event.object = Kind::Window;
    event.message = message;
    event.wParam = wParam;
    event.lParam = CarriesAnAddress(message) ? 0 : lParam;
    if (const Window* window = FindWindowLocked(hwnd))
    {
        event.windowId = window->parent != nullptr ? static_cast<int>(window->id) : 0;
        event.queue = IndexOf(window->ownerThread);
    }
}

// Handles the oldest message another thread sent to the calling thread, if there is one, and
// replies to it; a message whose window has gone meanwhile gets 0. True if there was one.
bool HandleOneSent(HostThread& self)
{
    std::shared_ptr<SentMessage> sent;
    WNDPROC procedure = nullptr;
    ExploreEvent handled;
    {
        Lock lock(State().lock);
        MessageQueue* queue = FindQueueLocked(self.id);
        if (queue == nullptr || queue->sent.empty())
            return false;
        sent = std::move(queue->sent.front());
        queue->sent.pop_front();
        self.world->Touch(self, {Kind::Queue, QueueKey(self.id), true});
        const Window* window = FindWindowLocked(sent->hwnd);
        if (window == nullptr || window->ownerThread != self.id)
        {
            ReplyLocked(*sent, 0);
            return true;
        }
        procedure = window->procedure;
        self.world->Touch(self, {Kind::Window, KeyOf(sent->hwnd), false});
        handled.op = ExploreOp::SendHandled;
        DescribeMessageLocked(handled, sent->hwnd, sent->message, sent->wParam, sent->lParam);
        handled.queue = -1;
        handled.other = IndexOf(sent->sender);
    }
    self.world->Record(self, std::move(handled));
    const LRESULT result = procedure(sent->hwnd, sent->message, sent->wParam, sent->lParam);
    Lock lock(State().lock);
    ReplyLocked(*sent, result);
    return true;
}

// Handles what other threads have sent to the calling thread, each as a step of its own.
void HandleEverySent(HostThread& self)
{
    while (HandleOneSent(self))
        self.world->Point(self);
}

// The sender's side of a send to another thread: it waits for the reply, and meanwhile handles
// what other threads send to it, as Windows has it, so that two threads sending to each other
// do not wait for ever.
LRESULT AwaitReply(HostThread& self, DWORD owner, const std::shared_ptr<SentMessage>& sent)
{
    for (bool first = true;; first = false)
    {
        bool waited = false;
        {
            Lock lock(State().lock);
            const DWORD id = self.id;
            if (!sent->done && !HasSentLocked(id))
            {
                waited = true;
                ExploreEvent waiting;
                waiting.op = ExploreOp::SendBlocked;
                DescribeMessageLocked(waiting, sent->hwnd, sent->message, sent->wParam, sent->lParam);
                waiting.other = IndexOf(owner);
                std::vector<ExploreEvent> keep{waiting};
                self.world->WaitUntil(
                    self, lock, [&sent, id] { return sent->done || HasSentLocked(id); }, INFINITE, keep);
            }
            if (sent->done)
            {
                self.world->Touch(self, {Kind::Queue, QueueKey(id), false});
                return sent->result;
            }
        }
        // Each handling is a step of its own: a message there already when the send began is
        // handled after a point, as one that came while this thread waited is, and only if the
        // reply has not come meanwhile.
        if (first && !waited)
        {
            self.world->Point(self);
            continue;
        }
        HandleOneSent(self);
        self.world->Point(self);
    }
}

} // namespace

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    VisibleStep step(ExploreOp::Post);
    Lock lock(State().lock);
    DescribeMessageLocked(step.event, hwnd, message, wParam, lParam);
    MessageQueue* queue = nullptr;
    if (hwnd == nullptr)
    {
        // Like PostThreadMessageA to the calling thread.
        step.event.queue = IndexOf(step.self.id);
        queue = &QueueOfLocked(step.self.id);
    }
    else
    {
        step.Touch(Kind::Window, KeyOf(hwnd), false);
        const Window* window = FindWindowLocked(hwnd);
        queue = window != nullptr ? FindQueueLocked(window->ownerThread) : nullptr;
    }
    if (step.event.queue >= 0)
        step.Touch(Kind::Queue, static_cast<std::uintptr_t>(step.event.queue), true);
    if (queue == nullptr)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    step.event.value = PostLocked(*queue, hwnd, message, wParam, lParam);
    return static_cast<BOOL>(step.event.value);
}

BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    VisibleStep step(ExploreOp::Post);
    Lock lock(State().lock);
    DescribeMessageLocked(step.event, nullptr, message, wParam, lParam);
    step.event.queue = IndexOf(threadId);
    if (step.event.queue >= 0)
        step.Touch(Kind::Queue, static_cast<std::uintptr_t>(step.event.queue), true);
    MessageQueue* queue = FindQueueLocked(threadId);
    if (queue == nullptr)
        return Fail(ERROR_INVALID_THREAD_ID);
    step.event.value = PostLocked(*queue, nullptr, message, wParam, lParam);
    return static_cast<BOOL>(step.event.value);
}

void WINAPI PostQuitMessage(int exitCode)
{
    const DWORD self = CurrentThreadId();
    Lock lock(State().lock);
    MessageQueue& queue = QueueOfLocked(self);
    queue.quitPosted = true;
    queue.quitCode = exitCode;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    // A scheduling point; messages sent from other threads are handled first, each a step of its
    // own; a queue with nothing for the caller makes it wait until a post or a send.
    VisibleStep step(ExploreOp::GetMessage);
    HostThread& self = step.self;
    {
        Lock lock(State().lock);
        if (TakeFaultLocked(HostFault::GetMessage))
        {
            step.keep = false;
            Fail(ERROR_NOT_ENOUGH_MEMORY);
            return -1;
        }
    }
    if (msg == nullptr)
    {
        step.keep = false;
        Fail(ERROR_INVALID_PARAMETER);
        return -1;
    }
    for (;;)
    {
        HandleEverySent(self);
        Lock lock(State().lock);
        if (HasSentLocked(self.id))
            continue;
        // Looked up afresh after every wait: the filter window may be gone by then.
        const Window* filterWindow = nullptr;
        if (!ResolveFilterLocked(hwnd, filterWindow))
        {
            step.keep = false;
            return -1;
        }
        MessageQueue& queue = QueueOfLocked(self.id);
        // Had the message it takes not been there, it would have waited: unless WM_QUIT was pending.
        const bool quitPending = queue.quitPosted;
        if (TakeLocked(queue, msg, hwnd, filterWindow, filterMin, filterMax, true))
        {
            queue.added = 0;
            self.world->Touch(self, {Kind::Queue, QueueKey(self.id), true});
            DescribeMessageLocked(step.event, msg->hwnd, msg->message, msg->wParam, msg->lParam);
            step.event.takes = true;
            step.event.wouldWait = !quitPending;
            return msg->message != WM_QUIT;
        }
        ExploreEvent waiting;
        waiting.op = ExploreOp::GetMessageBlocked;
        const DWORD id = self.id;
        step.WaitUntil(
            lock,
            [id, hwnd, filterMin, filterMax] {
                const Window* window = nullptr;
                if (!ResolveFilterLocked(hwnd, window) || HasSentLocked(id))
                    return true;
                MSG peeked;
                return TakeLocked(QueueOfLocked(id), &peeked, hwnd, window, filterMin, filterMax, false);
            },
            INFINITE, std::move(waiting));
    }
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage)
{
    VisibleStep step(ExploreOp::PeekMessage);
    HostThread& self = step.self;
    // Messages sent from other threads are handled first, whatever the filters and the options.
    HandleEverySent(self);
    Lock lock(State().lock);
    const Window* filterWindow = nullptr;
    if (msg == nullptr || !ResolveFilterLocked(hwnd, filterWindow))
    {
        step.keep = false;
        return FALSE;
    }
    MessageQueue& queue = QueueOfLocked(self.id);
    const bool remove = (removeMessage & PM_REMOVE) != 0;
    const bool found = TakeLocked(queue, msg, hwnd, filterWindow, filterMin, filterMax, remove);
    queue.added = 0;
    // A peek that finds nothing is kept too: what the caller does next depends on it.
    self.world->Touch(self, {Kind::Queue, QueueKey(self.id), found && remove});
    if (found)
        DescribeMessageLocked(step.event, msg->hwnd, msg->message, msg->wParam, msg->lParam);
    step.event.value = found;
    step.event.takes = remove;
    return found;
}

BOOL WINAPI TranslateMessage(const MSG* /*msg*/)
{
    // No keyboard here, so never a character message to make.
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg)
{
    if (msg == nullptr || msg->hwnd == nullptr)
        return 0;
    const DWORD self = CurrentThreadId();
    WNDPROC procedure = nullptr;
    {
        Lock lock(State().lock);
        const Window* window = FindWindowLocked(msg->hwnd);
        if (window == nullptr || window->ownerThread != self)
        {
            Fail(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        procedure = window->procedure;
    }
    return procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

namespace
{

// The visible start of a send: its point, what it touches and its line in the trace, before the
// send itself, which may wait for the reply.
void BeginSend(HostThread& self, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    self.world->Point(self);
    ExploreEvent event;
    event.op = ExploreOp::Send;
    {
        Lock lock(State().lock);
        DescribeMessageLocked(event, hwnd, message, wParam, lParam);
    }
    self.world->Touch(self, {Kind::Window, KeyOf(hwnd), false});
    // To a window of another thread it goes through that thread's queue, like a post.
    if (event.queue >= 0 && event.queue != IndexOf(self.id))
        self.world->Touch(self, {Kind::Queue, static_cast<std::uintptr_t>(event.queue), true});
    self.world->Record(self, std::move(event));
}

} // namespace

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    BeginSend(Self(), hwnd, message, wParam, lParam);
    return SendNow(hwnd, message, wParam, lParam);
}

LRESULT host::SendNow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    HostThread& self = Self();
    WNDPROC procedure = nullptr;
    std::shared_ptr<SentMessage> sent;
    DWORD owner = 0;
    {
        Lock lock(State().lock);
        const Window* window = FindWindowLocked(hwnd);
        MessageQueue* target = window != nullptr ? FindQueueLocked(window->ownerThread) : nullptr;
        if (target == nullptr)
        {
            Fail(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (window->ownerThread == self.id)
        {
            procedure = window->procedure;
        }
        else
        {
            owner = window->ownerThread;
            sent = std::make_shared<SentMessage>();
            sent->hwnd = hwnd;
            sent->message = message;
            sent->wParam = wParam;
            sent->lParam = lParam;
            sent->sender = self.id;
            target->sent.push_back(sent);
            target->added |= QS_SENDMESSAGE;
            ChangedLocked();
            // The reply wakes the sender through its own queue.
            QueueOfLocked(self.id);
        }
    }
    if (procedure != nullptr)
        return procedure(hwnd, message, wParam, lParam);
    return AwaitReply(self, owner, sent);
}

LRESULT host::SendFromCall(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    HostThread& self = Self();
    bool own = false;
    {
        // Only the caller makes and destroys its own windows, so a look before the point can tell
        // one of them: to it the call is a plain one. To any other window (another thread's, or
        // one that is not there, or not yet) it is a send another thread can see: a step.
        Lock lock(State().lock);
        const Window* window = FindWindowLocked(hwnd);
        own = window != nullptr && window->ownerThread == self.id;
    }
    if (!own)
        BeginSend(self, hwnd, message, wParam, lParam);
    return SendNow(hwnd, message, wParam, lParam);
}

DWORD WINAPI GetQueueStatus(UINT flags)
{
    VisibleStep step(ExploreOp::QueueStatus);
    HostThread& self = step.self;
    self.world->Touch(self, {Kind::Queue, QueueKey(self.id), false});
    Lock lock(State().lock);
    MessageQueue& queue = QueueOfLocked(self.id);
    const UINT present =
        ((queue.posted.empty() ? 0 : QS_POSTMESSAGE) | (queue.sent.empty() ? 0 : QS_SENDMESSAGE)) & flags;
    const UINT added = queue.added & present;
    queue.added &= ~flags;
    step.event.value = static_cast<DWORD>(MAKELONG(added, present));
    return static_cast<DWORD>(step.event.value);
}
