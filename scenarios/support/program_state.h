// The whole program's state as a run inside a test or a scenario finds it: its globals put back
// between runs, and its windows found as a peer would find them.
#pragma once

#include "platform/platform.h"

// Puts every global of the program back to its load-time value: counter 10, guarded mode,
// no skip armed, both tallies 0. The mutex and monitor pointers must already be null.
void ResetProgramState();

// Finds the program's main window by its class and title, as a peer would.
HWND FindMainWindow();
// The top-level windows the calling thread has now.
int ThreadWindowCount();
