// Keeping the calling thread's windows' messages moving while it waits for other threads, and
// what a run does with a thread that never ends.
#pragma once

#include <string>

#include "platform/platform.h"

// Generous on purpose: the machines are shared and Wine is slow to start threads and windows.
constexpr DWORD kGenerousWaitMs = 60000;

// Dispatches every message waiting for the calling thread's windows.
void PumpMessages();
// Waits for the next message of the calling thread and dispatches it, as a message loop does.
void DispatchNextMessage();

// For a thread that did not end: nothing can take it down, and every clean-up after this point
// would wait for it again. So the run fails the check `message`, and the process ends here.
[[noreturn]] void EndStuckRun(const std::string& message);
