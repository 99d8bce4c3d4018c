// Shared memory: loads, stores and interlocked steps as visible operations (shared_memory.h).
#include "explorer/world.h"

void host::BeforeSharedAccess()
{
    HostThread& self = Self();
    self.world->Point(self);
}

void host::AfterSharedAccess(ExploreOp op, const volatile void* address, long long value)
{
    HostThread& self = Self();
    // A load looks; a store and every interlocked step change the variable.
    self.world->Touch(self, {Kind::Memory, KeyOf(address), op != ExploreOp::Load});
    ExploreEvent event;
    event.op = op;
    event.address = address;
    event.value = value;
    event.object = Kind::Memory;
    self.world->Record(self, std::move(event));
}
