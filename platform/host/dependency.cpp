#include "platform/host/dependency.h"

#include <link.h>

#include <algorithm>

namespace host::explore
{

namespace
{

std::uintptr_t KeyOf(const volatile void* address)
{
    return reinterpret_cast<std::uintptr_t>(address);
}

std::uintptr_t KeyOf(int thread)
{
    return static_cast<std::uintptr_t>(thread);
}

} // namespace

void AddAccess(Footprint& footprint, Access access)
{
    for (Access& known : footprint)
    {
        if (known.resource == access.resource && known.key == access.key)
        {
            known.write = known.write || access.write;
            return;
        }
    }
    footprint.push_back(access);
}

void AddAccesses(const ExploreEvent& event, Footprint& footprint)
{
    const auto add = [&footprint](Resource resource, std::uintptr_t key, bool write) {
        AddAccess(footprint, {resource, key, write});
    };
    switch (event.op)
    {
    case ExploreOp::Load:
        add(Resource::Memory, KeyOf(event.address), false);
        return;
    case ExploreOp::Store:
    case ExploreOp::InterlockedIncrement:
    case ExploreOp::InterlockedDecrement:
    case ExploreOp::InterlockedExchange:
    case ExploreOp::InterlockedExchangeAdd:
    case ExploreOp::InterlockedCompareExchange:
        add(Resource::Memory, KeyOf(event.address), true);
        return;
    case ExploreOp::Wait:
    {
        // A wait that got its object took it (a mutex, an auto-reset event); one that ran out,
        // and a wait for a thread, only looked.
        const bool got = event.value == WAIT_OBJECT_0 || event.value == WAIT_ABANDONED;
        if (event.object == ExploreObject::Mutex)
            add(Resource::Mutex, KeyOf(event.address), got);
        else if (event.object == ExploreObject::Event)
            add(Resource::Event, KeyOf(event.address), got && event.takes);
        else if (event.object == ExploreObject::Thread && event.other >= 0)
            add(Resource::Thread, KeyOf(event.other), false);
        else if (event.object == ExploreObject::None)
        {
            // A handle that names nothing (yet, or any more): whichever close or creation made it so.
            add(Resource::Mutex, kEveryKey, false);
            add(Resource::Event, kEveryKey, false);
            add(Resource::Thread, kEveryKey, false);
        }
        return;
    }
    case ExploreOp::WaitBlocked:
        // A wait that cannot be met yet saw the object taken or not signalled; there is no line
        // of waiters, so it changed nothing.
        if (event.object == ExploreObject::Mutex)
            add(Resource::Mutex, KeyOf(event.address), false);
        else if (event.object == ExploreObject::Event)
            add(Resource::Event, KeyOf(event.address), false);
        return;
    case ExploreOp::ReleaseMutex:
        add(Resource::Mutex, KeyOf(event.address), true);
        return;
    case ExploreOp::SetEvent:
    case ExploreOp::ResetEvent:
        add(Resource::Event, KeyOf(event.address), true);
        return;
    case ExploreOp::CloseHandle:
        if (event.object == ExploreObject::Mutex)
            add(Resource::Mutex, KeyOf(event.address), true);
        else if (event.object == ExploreObject::Event)
            add(Resource::Event, KeyOf(event.address), true);
        else if (event.object == ExploreObject::Thread && event.other >= 0)
            add(Resource::Thread, KeyOf(event.other), true);
        return;
    case ExploreOp::Post:
    case ExploreOp::Send:
        if (event.address != nullptr)
            add(Resource::Window, KeyOf(event.address), false);
        // A send to a window of the sender's own thread is a plain call; across threads it
        // goes through the owner's queue like a post.
        if (event.queue >= 0 && (event.op == ExploreOp::Post || event.queue != event.thread))
            add(Resource::Queue, KeyOf(event.queue), true);
        return;
    case ExploreOp::GetMessage:
        add(Resource::Queue, KeyOf(event.thread), true);
        return;
    case ExploreOp::PeekMessage:
        // A peek that finds nothing, or leaves what it found, only looked.
        add(Resource::Queue, KeyOf(event.thread), event.value != 0 && event.takes);
        return;
    case ExploreOp::GetMessageBlocked:
    case ExploreOp::SendBlocked:
        // An empty queue, or a reply still to come: the thread waits, unseen by the others, and
        // only it takes from its queue.
        return;
    case ExploreOp::SendHandled:
        add(Resource::Queue, KeyOf(event.thread), true);
        if (event.address != nullptr)
            add(Resource::Window, KeyOf(event.address), false);
        return;
    case ExploreOp::Start:
        if (event.other >= 0)
            add(Resource::Thread, KeyOf(event.other), true);
        return;
    case ExploreOp::End:
        add(Resource::Thread, KeyOf(event.thread), true);
        add(Resource::Queue, KeyOf(event.thread), true);
        return;
    case ExploreOp::Park:
        add(Resource::Thread, KeyOf(event.thread), true);
        return;
    case ExploreOp::DestroyWindow:
        add(Resource::Window, KeyOf(event.address), true);
        add(Resource::WindowTree, 0, true);
        if (event.queue >= 0)
            add(Resource::Queue, KeyOf(event.queue), true);
        return;
    case ExploreOp::Sleep:
    case ExploreOp::WaitUntil:
    case ExploreOp::Note:
        return;
    }
}

namespace
{

bool Renamed(Resource resource)
{
    return resource == Resource::Memory || resource == Resource::Mutex || resource == Resource::Event ||
           resource == Resource::Window;
}

// Names by first touch are small numbers; the other names are kept apart from them.
constexpr std::uintptr_t kMostNumbered = std::uintptr_t{1} << 31;
constexpr std::uintptr_t kFieldName = std::uintptr_t{1} << 31;
// How far into a thread's start object a field may lie.
constexpr std::uintptr_t kStartObjectSize = 256;

struct Range
{
    std::uintptr_t begin;
    std::uintptr_t end;
};

// The writable segments of the program and its libraries: variables of static storage.
const std::vector<Range>& StaticRanges()
{
    static const std::vector<Range> ranges = [] {
        std::vector<Range> found;
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* data) {
                auto* out = static_cast<std::vector<Range>*>(data);
                for (int i = 0; i < info->dlpi_phnum; ++i)
                {
                    const auto& header = info->dlpi_phdr[i];
                    if (header.p_type == PT_LOAD && (header.p_flags & PF_W) != 0)
                    {
                        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
                        out->push_back({begin, begin + header.p_memsz});
                    }
                }
                return 0;
            },
            &found);
        return found;
    }();
    return ranges;
}

bool IsStatic(std::uintptr_t address)
{
    const std::vector<Range>& ranges = StaticRanges();
    return std::any_of(ranges.begin(), ranges.end(),
                       [address](const Range& range) { return address >= range.begin && address < range.end; });
}

} // namespace

std::uintptr_t FirstTouchNames::NameOf(const Access& access)
{
    if (access.resource == Resource::Memory)
    {
        if (IsStatic(access.key))
            return access.key;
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
    const auto [at, added] = names.try_emplace({access.resource, access.key}, 0);
    if (added)
        at->second = known[static_cast<std::size_t>(access.resource)]++;
    return at->second;
}

void FirstTouchNames::Name(Footprint& footprint)
{
    for (Access& access : footprint)
    {
        if (Renamed(access.resource) && access.key != kEveryKey)
            access.key = NameOf(access);
    }
}

Access Widened(Access access, const FirstTouchNames::Counts& known)
{
    const bool numbered = Renamed(access.resource) && access.key < kMostNumbered;
    if (numbered && access.key >= known[static_cast<std::size_t>(access.resource)])
        access.key = kEveryKey;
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
