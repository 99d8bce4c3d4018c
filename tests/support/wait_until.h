// Waiting for a condition that other threads bring about, with a bound far above what any run
// needs, while the calling thread keeps its own windows' messages moving.
#pragma once

#include <functional>

#include "platform/platform.h"

// Generous on purpose: the machines are shared and Wine is slow to start threads and windows.
constexpr DWORD kGenerousWaitMs = 60000;

// Dispatches every message waiting for the calling thread's windows.
void PumpMessages();
// Waits for the next message of the calling thread and dispatches it, as a message loop does.
void DispatchNextMessage();

// Pumps messages and tests `condition` until it holds (true) or `boundMs` have passed (false).
bool WaitUntil(const std::function<bool()>& condition, DWORD boundMs = kGenerousWaitMs);
