// The kinds of things in the stand-in that one thread can see another change: one enum for the
// objects, for what the explorer's steps touch, and for the parts of a generated scenario.
// Host builds only.
#pragma once

#include <cstddef>

enum class Kind : unsigned char
{
    Memory,     // a shared variable, by address: loads, stores, interlocked steps
    Handle,     // a handle value: what it names, from its making to its close
    Mutex,      // a mutex, by handle: taken, looked at while held, released, abandoned
    Event,      // an event, by handle: set, reset, waited for
    Thread,     // a thread, by its number in the replay: its start, its end, its parking; apart, its suspend count
    Queue,      // a thread's message queue, by the thread's number: posts, sends, retrievals, replies
    Window,     // a window, by handle: whether posts and sends reach it
    WindowTree, // which windows exist, their ids and titles, as FindWindowA and GetDlgItem see them
};
constexpr std::size_t kKinds = 8;

constexpr const char* KindName(Kind kind)
{
    switch (kind)
    {
    case Kind::Memory:
        return "memory";
    case Kind::Handle:
        return "handle";
    case Kind::Mutex:
        return "mutex";
    case Kind::Event:
        return "event";
    case Kind::Thread:
        return "thread";
    case Kind::Queue:
        return "queue";
    case Kind::Window:
        return "window";
    case Kind::WindowTree:
        return "window tree";
    }
    return "?";
}
