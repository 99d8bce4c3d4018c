// Waiting for a condition that other threads bring about, with a bound far above what any run
// needs, while the calling thread keeps its own windows' messages moving. A wait that gives up
// says what it waited for and what it saw last.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform.h"

// Generous on purpose: the machines are shared and Wine is slow to start threads and windows.
constexpr DWORD kGenerousWaitMs = 60000;

// Dispatches every message waiting for the calling thread's windows.
void PumpMessages();
// Waits for the next message of the calling thread and dispatches it, as a message loop does.
void DispatchNextMessage();

// Pumps messages and tests `condition` until it holds or `boundMs` have passed. Giving up, it
// fails with what it waited for, how long, and what `seen` shows then:
//   ASSERT_TRUE(WaitUntil("20 reports", [&] { return ...; }, [&] { return sink.Seen(); }));
::testing::AssertionResult WaitUntil(const std::string& what, const std::function<bool()>& condition,
                                     const std::function<std::string()>& seen, DWORD boundMs = kGenerousWaitMs);

// Runs `join`, a call that waits for threads to end (WorkerThread::Stop, deleting a monitor), on
// a thread of its own while the caller pumps its messages. If it has not returned within the
// bound, the test ends as EndStuckTest says, with what it waited for and what `seen` shows.
void JoinWithin(const std::string& what, const std::function<void()>& join, const std::function<std::string()>& seen,
                DWORD boundMs = kGenerousWaitMs);

// For a thread that did not end: nothing can take it down, and every clean-up after this point
// would wait for it again. So the test fails with `message`, and the process ends here.
[[noreturn]] void EndStuckTest(const std::string& message);
