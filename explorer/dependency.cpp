#include "explorer/dependency.h"

#include "explorer/static_storage.h"

#include <algorithm>

namespace host::explore
{

void AddAccess(Footprint& footprint, const Access& access)
{
    for (Access& known : footprint)
    {
        if (known.resource == access.resource && known.key == access.key && known.later == access.later)
        {
            known.write = known.write || access.write;
            return;
        }
    }
    footprint.push_back(access);
}

namespace
{

// Threads and queues keep their numbers, and the tree is one; the rest are renamed (kinds.h).
bool Renamed(Kind kind)
{
    return Info(kind).renamed;
}

// Names by first touch are small numbers; the other names are kept apart from them. A variable
// of static storage is named by its address, which in a 32-bit memory (WebAssembly's) can be a
// small number too: such an address is marked as a name of its own.
constexpr std::uintptr_t kStaticName = std::uintptr_t{1} << 30;
constexpr std::uintptr_t kFieldName = std::uintptr_t{1} << 31;
constexpr std::uintptr_t kNoWindowName = kStaticName;
// How far into a thread's start object a field may lie.
constexpr std::uintptr_t kStartObjectSize = 256;

} // namespace

std::uintptr_t FirstTouchNames::NameOf(const Access& access)
{
    if (access.resource == Kind::Memory)
    {
        if (IsStaticStorage(access.key))
            return access.key < kFieldName ? access.key | kStaticName : access.key;
        // The nearest start object below the address: objects made one after the other may lie
        // closer together than kStartObjectSize.
        std::size_t owner = 0;
        std::uintptr_t nearest = 0;
        for (std::size_t thread = 0; arguments != nullptr && thread < arguments->size(); ++thread)
        {
            const auto start = reinterpret_cast<std::uintptr_t>((*arguments)[thread]);
            if (start != 0 && access.key >= start && access.key < start + kStartObjectSize && start > nearest)
            {
                nearest = start;
                owner = thread;
            }
        }
        if (nearest != 0)
            return kFieldName | (owner << 16) | (access.key - nearest);
    }
    // A null window handle names no window, in any replay: a name of its own, never one that a
    // window made later could take, nor one a footprint kept from another replay stands for.
    if (access.resource == Kind::Window && access.key == 0)
        return kNoWindowName;
    // A replay names a few dozen things at most: a list is quicker than a map.
    for (const Named& named : names)
    {
        if (named.kind == access.resource && named.key == access.key)
            return named.name;
    }
    const std::uintptr_t name = known[static_cast<std::size_t>(access.resource)]++;
    names.push_back({access.resource, access.key, name});
    return name;
}

void FirstTouchNames::Name(Footprint& footprint)
{
    for (Access& access : footprint)
    {
        if (Renamed(access.resource) && access.key != kEveryKey && !access.later)
            access.key = NameOf(access);
    }
}

Access Widened(Access access, const FirstTouchNames::Counts& known)
{
    const bool numbered = Renamed(access.resource) && !access.later && access.key < kMostNumbered;
    if (numbered && access.key >= known[static_cast<std::size_t>(access.resource)])
    {
        access.key = known[static_cast<std::size_t>(access.resource)];
        access.later = true;
    }
    return access;
}

Footprint Widened(const Footprint& footprint, const FirstTouchNames::Counts& known)
{
    Footprint widened;
    for (const Access& access : footprint)
        AddAccess(widened, Widened(access, known));
    return widened;
}

bool Dependent(const Access& a, const Access& b)
{
    return a.SameThing(b) && (a.write || b.write);
}

bool Dependent(const Footprint& a, const Footprint& b)
{
    return std::any_of(a.begin(), a.end(), [&b](const Access& x) {
        return std::any_of(b.begin(), b.end(), [&x](const Access& y) { return Dependent(x, y); });
    });
}

} // namespace host::explore
