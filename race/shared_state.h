// What the two workers race on: the counter, the mode flag and the one mutex of guarded mode.
#pragma once

#include "platform/platform.h"

// Owner of the one unnamed mutex that guarded cycles hold from change to take-back.
class MutexLock
{
public:
    MutexLock();
    ~MutexLock();

    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // WAIT_OBJECT_0 (0) when the caller now holds the mutex; anything else is a failure, though
    // after WAIT_ABANDONED the caller holds it all the same and must Unlock() it.
    DWORD Lock();
    BOOL Unlock();
    BOOL Close();

private:
    HANDLE hMutex;
};

// The counter rests at 10 between cycles; each cycle moves it by one and back.
extern LONG g_counter;
// 1 = guarded mode, 0 = unguarded mode. Written only by the UI thread.
extern LONG g_guarded;
// Set by WinMain before any worker exists, deleted after both have ended; null if allocation failed.
// Read by the workers, so set and read through SharedStore and SharedLoad like the others.
extern MutexLock* g_mutex;
