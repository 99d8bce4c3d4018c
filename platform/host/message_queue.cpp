// Per-thread message queues: posting, sending across threads, the quit state, getting, peeking
// and dispatching.
#include <algorithm>
#include <cstdio>

#include "platform/host/host_state.h"
#include "platform/host/scheduler.h"

namespace host
{

namespace
{

// Windows' default limit of posted messages waiting in one queue.
constexpr std::size_t kPostedMessageQuota = 10000;

// Stands for "thread messages only" as an hwnd filter.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

bool PostLocked(MessageQueue& queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (queue.posted.size() >= kPostedMessageQuota)
        return Fail(ERROR_NOT_ENOUGH_QUOTA);
    queue.posted.push_back(MSG{hwnd, message, wParam, lParam, GetTickCount(), POINT{0, 0}});
    queue.added |= QS_POSTMESSAGE;
    queue.ready.notify_all();
    return true;
}

// Gives a sent message its result and wakes its sender.
void ReplyLocked(SentMessage& sent, LRESULT result)
{
    sent.result = result;
    sent.done = true;
    // The reply reaches the sender through its queue.
    explore::Touch(explore::Resource::Queue, static_cast<std::uintptr_t>(explore::IndexOf(sent.sender)), true);
    if (MessageQueue* senderQueue = FindQueueLocked(sent.sender))
        senderQueue->ready.notify_all();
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

// A window message as the explorer's trace keeps it.
ExploreEvent MessageEvent(ExploreOp op, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ExploreEvent event;
    event.op = op;
    event.address = hwnd;
    event.object = ExploreObject::Window;
    event.message = message;
    event.wParam = wParam;
    event.lParam = lParam;
    Lock lock(State().lock);
    if (const Window* window = FindWindowLocked(hwnd))
    {
        event.windowId = window->parent != nullptr ? static_cast<int>(window->id) : 0;
        event.queue = explore::IndexOf(window->ownerThread);
    }
    return event;
}

// Under the explorer a post is a scheduling point, kept in the trace with its result.
template <typename Post>
BOOL Explored(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD threadId, Post post)
{
    if (!explore::Active())
        return post();
    explore::Point();
    ExploreEvent event = MessageEvent(ExploreOp::Post, hwnd, message, wParam, lParam);
    if (hwnd == nullptr)
        event.queue = explore::IndexOf(threadId != 0 ? threadId : CurrentThreadId());
    const BOOL posted = post();
    event.value = posted;
    explore::Record(std::move(event));
    return posted;
}

// Whether the calling thread's queue has a message GetMessageA would take (or WM_QUIT).
bool HasMessageFor(DWORD self, HWND hwnd, UINT filterMin, UINT filterMax)
{
    Lock lock(State().lock);
    const Window* filterWindow = nullptr;
    if (!ResolveFilterLocked(hwnd, filterWindow))
        return true; // GetMessageA fails at once
    MSG peeked;
    return TakeLocked(QueueOfLocked(self), &peeked, hwnd, filterWindow, filterMin, filterMax, false);
}

bool QuitPending(DWORD self)
{
    Lock lock(State().lock);
    return QueueOfLocked(self).quitPosted;
}

bool HasSent(DWORD self)
{
    Lock lock(State().lock);
    return HasSentLocked(self);
}

// Handles the oldest message another thread sent to the calling thread, if there is one, and
// replies to it; a message whose window has gone meanwhile gets 0. True if there was one.
bool HandleOneSent(DWORD self)
{
    std::shared_ptr<SentMessage> sent;
    WNDPROC procedure = nullptr;
    ExploreEvent handled;
    {
        Lock lock(State().lock);
        MessageQueue* queue = FindQueueLocked(self);
        if (queue == nullptr || queue->sent.empty())
            return false;
        sent = std::move(queue->sent.front());
        queue->sent.pop_front();
        const Window* window = FindWindowLocked(sent->hwnd);
        if (window == nullptr || window->ownerThread != self)
        {
            ReplyLocked(*sent, 0);
            return true;
        }
        procedure = window->procedure;
        handled.op = ExploreOp::SendHandled;
        handled.address = sent->hwnd;
        handled.object = ExploreObject::Window;
        handled.message = sent->message;
        handled.wParam = sent->wParam;
        handled.lParam = sent->lParam;
        handled.windowId = window->parent != nullptr ? static_cast<int>(window->id) : 0;
    }
    if (explore::Active())
    {
        handled.other = explore::IndexOf(sent->sender);
        explore::Record(std::move(handled));
    }
    const LRESULT result = procedure(sent->hwnd, sent->message, sent->wParam, sent->lParam);
    Lock lock(State().lock);
    ReplyLocked(*sent, result);
    return true;
}

// The sender's side of a send to another thread: it waits for the reply, and meanwhile handles
// what other threads send to it, as Windows has it, so that two threads sending to each other
// do not wait for ever.
LRESULT AwaitReply(DWORD self, DWORD owner, const std::shared_ptr<SentMessage>& sent)
{
    if (explore::Active())
    {
        for (;;)
        {
            {
                Lock lock(State().lock);
                if (sent->done)
                {
                    lock.unlock();
                    explore::Touch(explore::Resource::Queue,
                                   static_cast<std::uintptr_t>(explore::IndexOf(self)), false);
                    return sent->result;
                }
            }
            if (HandleOneSent(self))
            {
                explore::Point();
                continue;
            }
            ExploreEvent waiting = MessageEvent(ExploreOp::SendBlocked, sent->hwnd, sent->message, sent->wParam,
                                                sent->lParam);
            waiting.other = explore::IndexOf(owner);
            explore::Block(
                [sent, self] {
                    Lock lock(State().lock);
                    return sent->done || HasSentLocked(self);
                },
                std::move(waiting));
        }
    }
    Lock lock(State().lock);
    MessageQueue& own = QueueOfLocked(self);
    for (;;)
    {
        if (sent->done)
            return sent->result;
        if (!own.sent.empty())
        {
            lock.unlock();
            HandleOneSent(self);
            lock.lock();
            continue;
        }
        own.ready.wait(lock);
    }
}

} // namespace

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Explored(hwnd, message, wParam, lParam, 0, [=] { return PostNow(hwnd, message, wParam, lParam); });
}

BOOL host::PostNow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == nullptr)
    {
        // Like PostThreadMessageA to the calling thread.
        const DWORD self = CurrentThreadId();
        Lock lock(State().lock);
        return PostLocked(QueueOfLocked(self), nullptr, message, wParam, lParam);
    }
    Lock lock(State().lock);
    const Window* window = FindWindowLocked(hwnd);
    MessageQueue* queue = window != nullptr ? FindQueueLocked(window->ownerThread) : nullptr;
    if (queue == nullptr)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    return PostLocked(*queue, hwnd, message, wParam, lParam);
}

BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Explored(nullptr, message, wParam, lParam, threadId, [=] {
        Lock lock(State().lock);
        MessageQueue* queue = FindQueueLocked(threadId);
        if (queue == nullptr)
        {
            Fail(ERROR_INVALID_THREAD_ID);
            return FALSE;
        }
        return PostLocked(*queue, nullptr, message, wParam, lParam) ? TRUE : FALSE;
    });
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
    const DWORD self = CurrentThreadId();
    if (explore::Active())
    {
        // A scheduling point; messages sent from other threads are handled first; an empty queue
        // makes the thread not runnable until a post or a send.
        explore::Point();
        for (;;)
        {
            if (HandleOneSent(self))
            {
                explore::Point();
                continue;
            }
            if (HasMessageFor(self, hwnd, filterMin, filterMax))
                break;
            ExploreEvent waiting;
            waiting.op = ExploreOp::GetMessageBlocked;
            explore::Block([=] { return HasMessageFor(self, hwnd, filterMin, filterMax) || HasSent(self); },
                           std::move(waiting));
        }
        const bool quitPending = QuitPending(self);
        const BOOL result = GetMessageNow(msg, hwnd, filterMin, filterMax);
        if (result != -1)
        {
            ExploreEvent taken = MessageEvent(ExploreOp::GetMessage, msg->hwnd, msg->message, msg->wParam, msg->lParam);
            taken.takes = true;
            taken.wouldWait = !quitPending;
            explore::Record(std::move(taken));
        }
        return result;
    }
    return GetMessageNow(msg, hwnd, filterMin, filterMax);
}

BOOL host::GetMessageNow(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    const DWORD self = CurrentThreadId();
    Lock lock(State().lock);
    if (TakeFaultLocked(HostFault::GetMessage))
    {
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    if (msg == nullptr)
    {
        Fail(ERROR_INVALID_PARAMETER);
        return -1;
    }
    MessageQueue& queue = QueueOfLocked(self);
    for (;;)
    {
        // Sent messages first, whatever the filters.
        if (!queue.sent.empty())
        {
            lock.unlock();
            HandleOneSent(self);
            lock.lock();
            continue;
        }
        // Looked up afresh after every wait: the filter window may be gone by then.
        const Window* filterWindow = nullptr;
        if (!ResolveFilterLocked(hwnd, filterWindow))
            return -1;
        if (TakeLocked(queue, msg, hwnd, filterWindow, filterMin, filterMax, true))
        {
            queue.added = 0;
            return msg->message != WM_QUIT;
        }
        queue.ready.wait(lock);
    }
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage)
{
    const DWORD self = CurrentThreadId();
    if (explore::Active())
        explore::Point();
    // Messages sent from other threads are handled first, whatever the filters and the options.
    while (HandleOneSent(self))
    {
        if (explore::Active())
            explore::Point();
    }
    BOOL found = FALSE;
    {
        Lock lock(State().lock);
        const Window* filterWindow = nullptr;
        if (msg == nullptr || !ResolveFilterLocked(hwnd, filterWindow))
            return FALSE;
        MessageQueue& queue = QueueOfLocked(self);
        found = TakeLocked(queue, msg, hwnd, filterWindow, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0);
        queue.added = 0;
    }
    if (explore::Active())
    {
        // A peek that finds nothing is kept too: what the caller does next depends on it.
        ExploreEvent peeked = found ? MessageEvent(ExploreOp::PeekMessage, msg->hwnd, msg->message, msg->wParam, msg->lParam)
                                    : ExploreEvent{};
        peeked.op = ExploreOp::PeekMessage;
        peeked.value = found;
        peeked.takes = (removeMessage & PM_REMOVE) != 0;
        explore::Record(std::move(peeked));
    }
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

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (explore::Active())
    {
        explore::Point();
        explore::Record(MessageEvent(ExploreOp::Send, hwnd, message, wParam, lParam));
    }
    return SendNow(hwnd, message, wParam, lParam);
}

LRESULT host::SendNow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const DWORD self = CurrentThreadId();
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
        if (window->ownerThread == self)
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
            sent->sender = self;
            target->sent.push_back(sent);
            target->added |= QS_SENDMESSAGE;
            target->ready.notify_all();
            // The reply wakes the sender through its own queue.
            QueueOfLocked(self);
        }
    }
    if (procedure != nullptr)
        return procedure(hwnd, message, wParam, lParam);
    return AwaitReply(self, owner, sent);
}

LRESULT host::SendFromCall(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (explore::Active())
    {
        bool across = false;
        {
            Lock lock(State().lock);
            const Window* window = FindWindowLocked(hwnd);
            across = window != nullptr && window->ownerThread != CurrentThreadId();
        }
        if (across)
        {
            explore::Point();
            explore::Record(MessageEvent(ExploreOp::Send, hwnd, message, wParam, lParam));
        }
    }
    return SendNow(hwnd, message, wParam, lParam);
}

DWORD WINAPI GetQueueStatus(UINT flags)
{
    const DWORD self = CurrentThreadId();
    if (explore::Active())
        explore::Point();
    explore::Touch(explore::Resource::Queue, static_cast<std::uintptr_t>(explore::IndexOf(self)), false);
    Lock lock(State().lock);
    MessageQueue& queue = QueueOfLocked(self);
    const UINT present =
        ((queue.posted.empty() ? 0 : QS_POSTMESSAGE) | (queue.sent.empty() ? 0 : QS_SENDMESSAGE)) & flags;
    const UINT added = queue.added & present;
    queue.added &= ~flags;
    return static_cast<DWORD>(MAKELONG(added, present));
}
