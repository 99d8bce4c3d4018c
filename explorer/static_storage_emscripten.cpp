// WebAssembly's linear memory keeps the static data from the global base up to the end of the
// data, which the linker marks; the stack and the heap lie above it.
#include "explorer/static_storage.h"

extern "C" char __global_base;
extern "C" char __data_end;

namespace host::explore
{

bool IsStaticStorage(std::uintptr_t address)
{
    return address >= reinterpret_cast<std::uintptr_t>(&__global_base) &&
           address < reinterpret_cast<std::uintptr_t>(&__data_end);
}

} // namespace host::explore
