// Probes that differ from the program's own in one way, each a fault the explorer must find.
// They stand in for IncrementProbe and DecrementProbe with WorkerThread.
#pragma once

#include "platform/platform.h"

// The guarded cycle as a load and a separate store of the counter under the mutex, for its
// change and for its take-back; the unguarded cycle as the program has it.
unsigned WINAPI LoadThenStoreIncrementProbe(void* self);
unsigned WINAPI LoadThenStoreDecrementProbe(void* self);

// The program's increment probe, except that a guarded cycle whose mode tag reads unguarded
// (the mode was switched under it) gives up at once, without releasing the mutex.
unsigned WINAPI ForgetfulIncrementProbe(void* self);
