// When two steps of a replay can see each other. A step is what one thread does between two
// scheduling points; its footprint is the set of things it touched. Two steps of different
// threads are dependent when they touch the same thing and at least one of them changes it;
// everything else commutes, and the explorer's reduction runs only one order of steps that
// commute. This file is the one place that says what each operation touches.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/explorer.h"

namespace host::explore
{

// What a step can touch.
enum class Resource : unsigned char
{
    Memory,     // a shared variable, by address (loads, stores, interlocked steps)
    Mutex,      // a mutex, by handle: taking it, waiting in line for it, releasing it
    Event,      // an event, by handle
    Queue,      // a thread's message queue, by the thread's index in the replay
    Thread,     // a thread, by index: its start, its parking after its cycles, its end
    Window,     // a window, by handle: whether posts and sends reach it
    WindowTree, // which windows exist, their ids and titles, as FindWindowA and GetDlgItem see them
};

// Stands for every key of a resource: a test's WaitUntil looks at all threads at once.
constexpr std::uintptr_t kEveryKey = ~std::uintptr_t{0};

struct Access
{
    Resource resource;
    std::uintptr_t key;
    bool write;

    bool operator==(const Access&) const = default;
    bool SameThing(const Access& other) const
    {
        return resource == other.resource && (key == other.key || key == kEveryKey || other.key == kEveryKey);
    }
};

using Footprint = std::vector<Access>;

// Adds what one event of the trace touched. `self` is the thread that made it.
void AddAccesses(const ExploreEvent& event, Footprint& footprint);
// Adds one access, once; a write covers a read of the same thing.
void AddAccess(Footprint& footprint, Access access);

bool Dependent(const Access& a, const Access& b);
bool Dependent(const Footprint& a, const Footprint& b);

} // namespace host::explore
