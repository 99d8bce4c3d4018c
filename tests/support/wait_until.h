// Waiting for a condition that other threads bring about, with a bound far above what any run
// needs, while the calling thread keeps its own windows' messages moving. A wait that gives up
// says what it waited for and what it saw last.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "scenarios/support/message_pump.h"
#include "scenarios/support/report_sink.h"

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

// For a thread that did not end: the test fails with `message`, and the process ends here
// (EndStuckRun).
[[noreturn]] void EndStuckTest(const std::string& message);

// Pumps until at least `count` reports have reached `sink`; a failure, with the reports seen, if
// the bound passed first.
::testing::AssertionResult WaitForReports(ReportSink& sink, std::size_t count);
