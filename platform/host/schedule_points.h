// Scheduling points of the host stand-in. While a test explores the schedules of a scenario
// (explorer.h), the scenario's threads run one at a time, and every operation through which
// one thread can see another first lets the explorer choose which thread goes on. Outside an
// exploration each hook costs one test of a thread-local flag.
//
// What the stand-in does that another thread can see, and where each is a point:
// - points of their own: SharedLoad, SharedStore and the interlocked steps; WaitForSingleObject
//   and SignalObjectAndWait (a wait that cannot be met yet blocks there, and goes on as a step of
//   its own); ReleaseMutex, SetEvent, ResetEvent, CloseHandle; _beginthreadex (right after the
//   start) and a thread's end (its windows, its queue, its abandoned mutexes and the replies to
//   what was sent to it go together, which is what a join sees); PostMessageA and
//   PostThreadMessageA; SendMessageA, and the calls built on it, to another thread's window (the
//   sender's wait for the reply blocks, and each message it handles meanwhile is a step of its
//   own); GetMessageA and PeekMessageA (each message sent from another thread that they handle
//   first is a step of its own); GetQueueStatus; Sleep (and the parking of a bounded worker);
//   CreateWindowExA, DestroyWindow, and a new title of a top-level window (what FindWindowA finds
//   it by); the reads of which windows exist: FindWindowA, GetDlgItem, IsWindow, GetParent,
//   GetWindow, EnumThreadWindows; a test's HostWaitUntil.
// - invisible in between, so no point of their own: what one thread does to what no other thread
//   can reach yet or at all. Making a mutex or an event (its handle reaches another thread only
//   through a shared store or a start, both points); PostQuitMessage (only the thread itself
//   retrieves its WM_QUIT); a window procedure called on its own thread, and a send to a window of
//   the sender's own thread (a plain call); the last error, thread-local; SetWindowTextA on a
//   child, whose text another thread reads only by a send that its owner handles. Not points, and
//   read by no thread of this program but the window's own: window styles, visibility, rectangles
//   and longs, IsChild, GetClassNameA; priorities and
//   suspension counts (a resumed thread goes on as a step of its own: ResumeThread is seen by it
//   only once it runs, which the explorer chooses).
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

// What one step of a replay did, as its trace keeps it.
enum class ExploreOp : unsigned char
{
    Load,
    Store,
    InterlockedIncrement,
    InterlockedDecrement,
    InterlockedExchange,
    InterlockedExchangeAdd,
    InterlockedCompareExchange,
    Wait,        // WaitForSingleObject returned
    WaitBlocked, // WaitForSingleObject cannot return yet
    ReleaseMutex,
    SetEvent,
    ResetEvent,
    CloseHandle, // a handle closed: a wait on it fails from now on
    Post,
    GetMessage,        // a message taken from the queue
    GetMessageBlocked, // the queue has nothing for the caller yet
    PeekMessage,
    Send,        // SendMessageA, or a call built on it, to a window (of any thread)
    SendBlocked, // the sender waits for the window's thread to handle its message
    SendHandled, // a message another thread sent is handled on the window's thread
    Sleep,
    Park,  // a worker that has run its cycles waits for its stop
    Start, // a thread was started
    End,   // the thread's procedure returned
    DestroyWindow,
    WaitUntil, // a scenario waits for a condition
    Note,      // a line a test added to the trace
};

namespace host::explore
{

// True on a thread that takes part in an exploration, except while the explorer itself is
// looking at the program's state.
bool Active();
// Lets the explorer switch to another thread before the caller's next visible operation.
void Point();
// Keeps an access to shared memory in the trace, with the value loaded, stored or produced.
void RecordAccess(ExploreOp op, const volatile void* address, long long value);

// Runs one access to shared memory as a scheduling point, and keeps it in the trace.
template <typename Access>
inline auto Watched(ExploreOp op, const volatile void* address, Access access)
{
    if (!Active())
        return access();
    Point();
    const auto value = access();
    if constexpr (std::is_pointer_v<decltype(value)>)
        RecordAccess(op, address, static_cast<long long>(reinterpret_cast<std::intptr_t>(value)));
    else
        RecordAccess(op, address, static_cast<long long>(value));
    return value;
}

} // namespace host::explore

// Every access to a variable that the UI thread and the workers share goes through these two:
// each is one whole-word atomic load or store, never torn, never cached by the compiler.
template <typename T>
inline T SharedLoad(const T& variable)
{
    return host::explore::Watched(ExploreOp::Load, &variable,
                                  [&variable] { return std::atomic_ref<T>(const_cast<T&>(variable)).load(); });
}

template <typename T>
inline void SharedStore(T& variable, T value)
{
    host::explore::Watched(ExploreOp::Store, &variable, [&variable, value] {
        std::atomic_ref<T>(variable).store(value);
        return value;
    });
}
