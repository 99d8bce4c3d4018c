// Shared memory as the stand-in sees it. Every access to a variable that the UI thread and the
// workers share (SharedLoad, SharedStore, the interlocked steps) is a visible operation: a
// scheduling point under the explorer, kept in its trace with the value loaded, stored or
// produced. What each touches (Kind::Memory, by address): a load looks, everything else changes.
// memory.cpp has the rest.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/host/operations.h"

namespace host
{

// The calling thread's scheduling point before an access.
void BeforeSharedAccess();
// The access, as the trace keeps it and as the dependency relation sees it.
void AfterSharedAccess(ExploreOp op, const volatile void* address, long long value);

// Runs one access to shared memory as a visible operation.
template <typename Access>
inline auto Watched(ExploreOp op, const volatile void* address, Access access)
{
    BeforeSharedAccess();
    const auto value = access();
    if constexpr (std::is_pointer_v<decltype(value)>)
        AfterSharedAccess(op, address, static_cast<long long>(reinterpret_cast<std::intptr_t>(value)));
    else
        AfterSharedAccess(op, address, static_cast<long long>(value));
    return value;
}

} // namespace host

// Every access to a variable that the UI thread and the workers share goes through these two:
// each is one whole-word atomic load or store, never torn, never cached by the compiler. (The
// compilers' atomic built-ins, which gcc and clang share: emscripten's library has no atomic_ref.)
template <typename T>
inline T SharedLoad(const T& variable)
{
    return host::Watched(ExploreOp::Load, &variable,
                         [&variable] { return __atomic_load_n(&variable, __ATOMIC_SEQ_CST); });
}

template <typename T>
inline void SharedStore(T& variable, T value)
{
    host::Watched(ExploreOp::Store, &variable, [&variable, value] {
        __atomic_store_n(&variable, value, __ATOMIC_SEQ_CST);
        return value;
    });
}
