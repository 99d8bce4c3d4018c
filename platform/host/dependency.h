// When two steps of a replay can see each other. A step is what one thread does between two
// scheduling points; its footprint is the set of things it touched. Two steps of different
// threads are dependent when they touch the same thing and at least one of them changes it;
// everything else commutes, and the explorer's reduction runs only one order of steps that
// commute. This file is the one place that says what each operation touches.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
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
constexpr std::size_t kResources = 7;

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

// Addresses, handles and window handles differ from one replay to the next (the heap, handle
// values given back, windows numbered on), and the reduction compares steps of different
// replays. So they get names that do not: a variable of static storage keeps its address; a
// field of the object a thread was started with (a worker's stop flag) is named by that thread
// and its offset; the rest (handles and windows, which are touched when they are made) are
// named by the order in which the replay first touched them, so that replays that share a
// beginning name alike what that beginning touched. Threads and their queues keep their
// indices, the same in every replay. Shared variables are taken to be of those first two kinds.
class FirstTouchNames
{
public:
    using Counts = std::array<std::uintptr_t, kResources>;

    // `arguments[i]` is what thread i of the replay was started with.
    explicit FirstTouchNames(const std::vector<const void*>* arguments = nullptr) : arguments(arguments) {}

    // Renames the accesses of one step, in order, giving new things the next numbers.
    void Name(Footprint& footprint);
    // How many things of each kind have numbers so far.
    const Counts& Known() const { return known; }

private:
    std::uintptr_t NameOf(const Access& access);

    const std::vector<const void*>* arguments;
    std::map<std::pair<Resource, std::uintptr_t>, std::uintptr_t> names;
    Counts known = {};
};

// A footprint named in another replay, for use after the first steps it shares with this one:
// what it names beyond those steps (`known`) may be something else here, so it stands for
// anything of its kind.
Footprint Widened(const Footprint& footprint, const FirstTouchNames::Counts& known);
Access Widened(Access access, const FirstTouchNames::Counts& known);

} // namespace host::explore
