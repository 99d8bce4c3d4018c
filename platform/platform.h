// The one header through which race/ and monitor/ reach the operating system.
// On Windows it is the real API; elsewhere it is our in-memory stand-in with the same
// names, types and constants, so the same sources build and run on both.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <process.h>

#include <atomic>

// Every access to a variable that the UI thread and the workers share goes through these two:
// each is one whole-word atomic load or store, never torn, never cached by the compiler. (On the
// host the stand-in defines them, with a scheduling point for its schedule explorer.)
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
#else
#include "platform/host/win32_host.h"
#endif
