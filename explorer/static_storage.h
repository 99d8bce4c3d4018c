// Whether an address is a variable of static storage (a global, a static member): such a
// variable has the same address in every replay, and keeps its name. One file for each platform.
#pragma once

#include <cstdint>

namespace host::explore
{

bool IsStaticStorage(std::uintptr_t address);

} // namespace host::explore
