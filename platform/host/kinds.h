// The kinds of things in the stand-in that one thread can see another change: one table for the
// objects, for what the explorer's steps touch, and for the parts of a generated scenario. A new
// kind is one row here (with the file of its operations, the operations' rows in operations.h,
// its generated actions and its witness); everything that lists the kinds follows from the table.
// Host builds only.
#pragma once

#include <cstddef>

// The columns: the name; how a trace and a seed call it; whether its things are renamed by first
// touch from one replay to the next (dependency.cpp: addresses, handle values and window handles
// differ between replays; threads and queues keep their indices, and the tree is one); and, for
// a kernel object that a handle names, how a trace calls its making ("makes a mutex"; nullptr
// for the rest).
#define HOST_KINDS(X)                                                                                   \
    X(Memory, "memory", true, nullptr)            /* a shared variable, by address */                  \
    X(Handle, "handle", true, nullptr)            /* a handle value: what it names, made to closed */  \
    X(Mutex, "mutex", true, "a mutex")            /* by handle: taken, looked at, released, abandoned */ \
    X(Event, "event", true, "an event")           /* by handle: set, reset, waited for */              \
    X(Thread, "thread", false, "a thread's handle") /* by index: start, end, parking; its suspend count */ \
    X(Queue, "queue", false, nullptr)             /* a thread's queue, by index: posts, sends, replies */ \
    X(Window, "window", true, nullptr)            /* by handle: whether posts and sends reach it */    \
    X(WindowTree, "window tree", false, nullptr)  /* which windows exist, as FindWindowA sees them */

enum class Kind : unsigned char
{
#define HOST_KIND_ENUM(name, text, renamed, made) name,
    HOST_KINDS(HOST_KIND_ENUM)
#undef HOST_KIND_ENUM
};

struct KindInfo
{
    Kind kind;
    const char* name;
    bool renamed;
    const char* made;
};

inline constexpr KindInfo kKindInfo[] = {
#define HOST_KIND_INFO(name, text, renamed, made) {Kind::name, text, renamed, made},
    HOST_KINDS(HOST_KIND_INFO)
#undef HOST_KIND_INFO
};
constexpr std::size_t kKinds = sizeof(kKindInfo) / sizeof(kKindInfo[0]);

constexpr const KindInfo& Info(Kind kind)
{
    return kKindInfo[static_cast<std::size_t>(kind)];
}

constexpr const char* KindName(Kind kind)
{
    return Info(kind).name;
}

// The rows are in the enum's order, so that a kind is its own index.
constexpr bool KindsInOrder()
{
    for (std::size_t k = 0; k < kKinds; ++k)
    {
        if (static_cast<std::size_t>(kKindInfo[k].kind) != k)
            return false;
    }
    return true;
}
static_assert(KindsInOrder(), "kKindInfo must list the kinds in the order of the enum");
