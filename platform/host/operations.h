// The one list of what a thread of the stand-in can do that another thread can see: each entry is
// an operation as the explorer's trace keeps it. From this list come the operation enum, the
// trace's words for each operation, the list of scheduling points (docs/explorer.md is checked
// against it) and what the generated scenarios must draw. What an operation touches, and when
// an object is signalled, is in the file of its kind (mutex.cpp, event.cpp, threads.cpp,
// message_queue.cpp, windows.cpp, handles.cpp).
//
// The columns: the name; the kind of thing it acts on (kinds.h; Handle for "any kernel object");
// its role: a Point of its own (the step it begins keeps it), a Part of a step that another point
// began (a wait that has to wait, the parking after a Sleep), or an Aside (a test's note, no step
// at all); the calls that make it; and how a trace says it.
//
// Not in the list, since another thread cannot see them before the caller's next point:
// PostQuitMessage (only the thread itself retrieves its WM_QUIT), a window procedure
// called on its own thread and a send to a window of the sender's own thread (plain calls), the
// last error (the thread's own), SetWindowTextA on a child (another thread reads it only by a
// send that its owner handles), window styles, visibility, rectangles and longs, IsChild and
// GetClassNameA (read by no other thread of this program), and priorities. ResumeThread is no
// point either (the thread it lets go on runs as a step of its own, which the explorer chooses),
// but keeps a line of the trace; SuspendThread is one, so that what it touches is a step of its
// own, not a part of one that touches more or less by how the call before it went. Host builds
// only.
#pragma once

#include "platform/host/kinds.h"

#define HOST_OPERATIONS(X)                                                                                           \
    X(Load, Memory, Point, "SharedLoad", "reads")                                                                    \
    X(Store, Memory, Point, "SharedStore", "writes")                                                                 \
    X(InterlockedIncrement, Memory, Point, "InterlockedIncrement", "InterlockedIncrement")                           \
    X(InterlockedDecrement, Memory, Point, "InterlockedDecrement", "InterlockedDecrement")                           \
    X(InterlockedExchange, Memory, Point, "InterlockedExchange", "InterlockedExchange")                              \
    X(InterlockedExchangeAdd, Memory, Point, "InterlockedExchangeAdd", "InterlockedExchangeAdd")                     \
    X(InterlockedCompareExchange, Memory, Point, "InterlockedCompareExchange", "InterlockedCompareExchange")         \
    X(Wait, Handle, Point, "WaitForSingleObject, SignalObjectAndWait", "waits for")                                  \
    X(WaitBlocked, Handle, Part, "WaitForSingleObject, SignalObjectAndWait", "cannot have yet")                      \
    X(ReleaseMutex, Mutex, Point, "ReleaseMutex, SignalObjectAndWait", "releases")                                   \
    X(SetEvent, Event, Point, "SetEvent, SignalObjectAndWait", "sets")                                               \
    X(ResetEvent, Event, Point, "ResetEvent", "resets")                                                              \
    X(CloseHandle, Handle, Point, "CloseHandle", "closes")                                                           \
    X(MakeHandle, Handle, Point, "CreateMutexA, CreateEventA, _beginthreadex", "makes")                              \
    X(Post, Queue, Point, "PostMessageA, PostThreadMessageA", "posts")                                               \
    X(GetMessage, Queue, Point, "GetMessageA", "GetMessageA takes")                                                  \
    X(GetMessageBlocked, Queue, Part, "GetMessageA", "GetMessageA waits: nothing for it in the queue")              \
    X(PeekMessage, Queue, Point, "PeekMessageA", "PeekMessageA")                                                     \
    X(QueueStatus, Queue, Point, "GetQueueStatus", "GetQueueStatus")                                                 \
    X(Send, Queue, Point, "SendMessageA, and SetWindowTextA and GetWindowTextA to another thread's window", "sends") \
    X(SendBlocked, Queue, Part, "SendMessageA to another thread's window", "waits for the reply")                    \
    X(SendHandled, Queue, Point, "GetMessageA, PeekMessageA, and a send waiting for its reply", "handles")           \
    X(Sleep, Thread, Point, "Sleep", "Sleep")                                                                        \
    X(Park, Thread, Part, "the Sleep that ends a bounded worker's last cycle", "is parked")                          \
    X(Start, Thread, Point, "_beginthreadex", "starts")                                                              \
    X(End, Thread, Point, "the return of a thread's procedure", "ends")                                              \
    X(ExitCode, Thread, Point, "GetExitCodeThread", "GetExitCodeThread of")                                          \
    X(Resume, Thread, Part, "ResumeThread", "resumes")                                                               \
    X(Suspend, Thread, Point, "SuspendThread", "suspends")                                                           \
    X(CreateWindow, Window, Point, "CreateWindowExA", "creates")                                                     \
    X(DestroyWindow, Window, Point, "DestroyWindow", "destroys")                                                     \
    X(Retitle, WindowTree, Point, "SetWindowTextA to a top-level window of the caller's own thread", "retitles")    \
    X(ReadWindowTree, WindowTree, Point,                                                                             \
      "FindWindowA, GetDlgItem, IsWindow, GetParent, GetWindow, EnumThreadWindows", "looks up")                     \
    X(WaitUntil, WindowTree, Point, "HostWaitUntil, HostWaitUntilWorkersParked", "waits until")                     \
    X(Note, Memory, Aside, "HostExploreNote", "")

// What one step of a replay did, as its trace keeps it.
enum class ExploreOp : unsigned char
{
#define HOST_OPERATION_ENUM(name, kind, role, calls, text) name,
    HOST_OPERATIONS(HOST_OPERATION_ENUM)
#undef HOST_OPERATION_ENUM
};

enum class OperationRole : unsigned char
{
    Point,
    Part,
    Aside,
};

struct OperationInfo
{
    ExploreOp op;
    const char* name;
    Kind kind;
    OperationRole role;
    const char* calls;
    const char* text;
};

inline constexpr OperationInfo kOperations[] = {
#define HOST_OPERATION_INFO(name, kind, role, calls, text) \
    {ExploreOp::name, #name, Kind::kind, OperationRole::role, calls, text},
    HOST_OPERATIONS(HOST_OPERATION_INFO)
#undef HOST_OPERATION_INFO
};
constexpr std::size_t kOperationCount = sizeof(kOperations) / sizeof(kOperations[0]);

constexpr const OperationInfo& Operation(ExploreOp op)
{
    return kOperations[static_cast<std::size_t>(op)];
}
