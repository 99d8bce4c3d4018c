#include "race/shared_state.h"

// Static data: these hold before WinMain runs, and nothing sets them at start-up.
LONG g_counter = 10;
LONG g_guarded = 1;
MutexLock* g_mutex = nullptr;

// Creation is not tested here: a null handle makes every Lock() fail at once,
// and the workers then skip their guarded cycles.
MutexLock::MutexLock()
    : hMutex(CreateMutexA(nullptr, FALSE, nullptr))
{
}

MutexLock::~MutexLock()
{
    Close();
}

DWORD MutexLock::Lock()
{
    return WaitForSingleObject(hMutex, INFINITE);
}

BOOL MutexLock::Unlock()
{
    return ReleaseMutex(hMutex);
}

BOOL MutexLock::Close()
{
    // Forget the handle once closed, so a second Close (the destructor's) cannot close
    // a handle value that the system has since given to another object.
    if (hMutex == nullptr)
        return FALSE;
    const BOOL closed = CloseHandle(hMutex);
    hMutex = nullptr;
    return closed;
}
