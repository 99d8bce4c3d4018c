// When two steps of a replay can see each other. A step is what one thread does between two
// scheduling points; its footprint is the set of things it touched, as it ran (each operation
// says what it touches through the world's Touch, by the rules of its kind's file: mutex.cpp,
// event.cpp, threads.cpp, message_queue.cpp, windows.cpp, handles.cpp, memory.cpp). Two steps of
// different threads are dependent when they touch the same thing and at least one of them
// changes it; everything else commutes, and the explorer's reduction runs only one order of
// steps that commute. This file keeps only what is common to every kind.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "explorer/explorer.h"
#include "platform/host/kinds.h"

namespace host::explore
{

// Stands for every key of a resource: a test's WaitUntil looks at all threads at once.
constexpr std::uintptr_t kEveryKey = ~std::uintptr_t{0};
// Names given by first touch are below this; names by address or by field are not.
constexpr std::uintptr_t kMostNumbered = std::uintptr_t{1} << 30;

// One thing a step touched: of what kind (kinds.h), which, and whether it changed it.
struct Access
{
    // Left unset, so that a footprint's room for accesses costs nothing until it is used.
    Access() = default;
    Access(Kind resource, std::uintptr_t key, bool write) : key(key), resource(resource), write(write), later(false) {}

    // In this order, so that an access takes 16 bytes: a step keeps a few in place.
    std::uintptr_t key;
    Kind resource;
    bool write;
    // A footprint widened for another replay (Widened): any thing of the kind named from `key` on,
    // that is any thing first touched at or after the state the footprint was kept at, and none
    // touched before it.
    bool later;

    bool operator==(const Access&) const = default;
    bool SameThing(const Access& other) const
    {
        if (resource != other.resource)
            return false;
        if (key == kEveryKey || other.key == kEveryKey || (later && other.later))
            return true;
        if (later)
            return other.key < kMostNumbered && other.key >= key;
        if (other.later)
            return key < kMostNumbered && key >= other.key;
        return key == other.key;
    }
};

// What one step touched: a handful of things as a rule, kept in place; a step that touches more
// (a thread's end with its windows) keeps them all on the heap. A replay keeps one a step, and
// the search copies them about, so that the common case allocates nothing.
class Footprint
{
public:
    Footprint() = default;
    Footprint(std::initializer_list<Access> accesses)
    {
        for (const Access& access : accesses)
            push_back(access);
    }
    // Only the accesses in use are copied: a step's footprint is copied about several times.
    Footprint(const Footprint& other) : count(other.count), more(other.more) { CopyInPlace(other); }
    Footprint(Footprint&& other) noexcept : count(other.count), more(std::move(other.more))
    {
        CopyInPlace(other);
        other.count = 0;
    }
    Footprint& operator=(const Footprint& other)
    {
        if (this != &other)
        {
            count = other.count;
            more = other.more;
            CopyInPlace(other);
        }
        return *this;
    }
    Footprint& operator=(Footprint&& other) noexcept
    {
        if (this != &other)
        {
            count = other.count;
            more = std::move(other.more);
            CopyInPlace(other);
            other.count = 0;
            other.more.clear();
        }
        return *this;
    }

    const Access* begin() const { return count <= kInPlace ? inPlace.data() : more.data(); }
    const Access* end() const { return begin() + count; }
    Access* begin() { return count <= kInPlace ? inPlace.data() : more.data(); }
    Access* end() { return begin() + count; }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const Access& operator[](std::size_t i) const { return begin()[i]; }

    void push_back(const Access& access)
    {
        if (count < kInPlace)
        {
            // Field by field: g++ copies the access's last bytes through a load that straddles
            // two stores, which stalls, and this runs at every touch.
            Access& slot = inPlace[count++];
            slot.key = access.key;
            slot.resource = access.resource;
            slot.write = access.write;
            slot.later = access.later;
            return;
        }
        if (count == kInPlace)
            more.assign(inPlace.begin(), inPlace.end());
        more.push_back(access);
        ++count;
    }

    void clear()
    {
        count = 0;
        more.clear();
    }

private:
    static constexpr std::size_t kInPlace = 6;

    void CopyInPlace(const Footprint& other)
    {
        if (other.count <= kInPlace)
            std::copy(other.inPlace.begin(), other.inPlace.begin() + static_cast<std::ptrdiff_t>(other.count),
                      inPlace.begin());
    }

    std::array<Access, kInPlace> inPlace;
    std::size_t count = 0;
    std::vector<Access> more;
};

// Adds one access, once; a write covers a read of the same thing.
// By reference: an access is made field by field, and read back whole it would stall.
void AddAccess(Footprint& footprint, const Access& access);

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
    using Counts = std::array<std::uint32_t, kKinds>;

    // `arguments[i]` is what thread i of the replay was started with.
    explicit FirstTouchNames(const std::vector<const void*>* arguments = nullptr) : arguments(arguments) {}

    // Renames the accesses of one step, in order, giving new things the next numbers.
    void Name(Footprint& footprint);
    // How many things of each kind have numbers so far.
    const Counts& Known() const { return known; }

private:
    std::uintptr_t NameOf(const Access& access);

    struct Named
    {
        Kind kind;
        std::uintptr_t key;
        std::uintptr_t name;
    };

    const std::vector<const void*>* arguments;
    std::vector<Named> names;
    Counts known = {};
};

// A footprint named in another replay, for use after the first steps it shares with this one:
// what it names beyond those steps (`known`) may be something else here, so it stands for any
// thing of its kind first touched after them; never for one those steps touched, which are the
// same things in both replays (the step's thing was not among them there, so it is not here).
Footprint Widened(const Footprint& footprint, const FirstTouchNames::Counts& known);
Access Widened(Access access, const FirstTouchNames::Counts& known);

} // namespace host::explore
