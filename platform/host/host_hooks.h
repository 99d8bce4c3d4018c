// Test hooks of the host stand-in: make chosen operations fail, and count what is alive.
// Host builds only; Windows has no such thing.
#pragma once

#include <cstddef>

#include "platform/host/win32_host.h"

enum class HostFault
{
    CreateMutex,
    BeginThread,
    CreateWindow,
    GetMessage,
};

// The next `count` calls of that operation fail (CreateMutexA returns null, _beginthreadex 0,
// CreateWindowExA null, GetMessageA -1), each with a plausible last error.
void HostFailNext(HostFault fault, int count = 1);
void HostClearFaults();

// Kernel handles open now (mutex, event and thread handles).
std::size_t HostOpenHandleCount();
// Windows alive now (created and not yet destroyed), of all threads.
std::size_t HostWindowCount();
// The Linux nice value of a thread started by _beginthreadex (the last one it had, once it
// has ended); INT_MIN for a handle that is not such a thread.
int HostThreadNice(HANDLE hThread);
