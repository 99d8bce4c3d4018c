// Every access to a variable that the UI thread and the workers share goes through these two
// functions: each is one whole-word atomic load or store, so no read is ever torn and the
// compiler may neither cache nor split it. The counter's changes are not here: they are the
// platform's own interlocked steps (InterlockedIncrement and InterlockedDecrement).
#pragma once

#include <atomic>

// A load changes nothing, so it also serves read-only views of the shared variables.
template <typename T>
inline T SharedLoad(const T& variable)
{
    return std::atomic_ref<T>(const_cast<T&>(variable)).load();
}

template <typename T>
inline void SharedStore(T& variable, T value)
{
    std::atomic_ref<T>(variable).store(value);
}
