#include "platform/host/dependency.h"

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
        if (event.object == ExploreObject::Mutex)
            add(Resource::Mutex, KeyOf(event.address), true);
        else if (event.object == ExploreObject::Event)
            add(Resource::Event, KeyOf(event.address), event.takes);
        else if (event.object == ExploreObject::Thread && event.other >= 0)
            add(Resource::Thread, KeyOf(event.other), false);
        return;
    case ExploreOp::WaitBlocked:
        // A wait that cannot be met yet changes nothing, unless it joins the line of waiters
        // that a release hands the object to: then the order of arrivals matters.
        if (event.object == ExploreObject::Mutex)
            add(Resource::Mutex, KeyOf(event.address), true);
        else if (event.object == ExploreObject::Event && event.takes)
            add(Resource::Event, KeyOf(event.address), true);
        return;
    case ExploreOp::ReleaseMutex:
        add(Resource::Mutex, KeyOf(event.address), true);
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
        // An empty queue: the retrieval waits, and only this thread takes from its queue.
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
