/*
 * Polls on the calling thread while its window messages keep moving, so a thread that needs those
 * windows can still finish. WaitUntil is the loop under the rest: WaitForReports gives it a count
 * to reach, and JoinWithin gives it the handle of a helper thread that makes the blocking call. A
 * wait that runs out is a failed assertion, but in JoinWithin it ends the run.
 */
#include "tests/support/wait_until.h"

#include <cstdio>
#include <cstdlib>

::testing::AssertionResult WaitUntil(const std::string& what, const std::function<bool()>& condition,
                                     const std::function<std::string()>& seen, DWORD boundMs)
{
    const DWORD start = GetTickCount();
    for (;;)
    {
        PumpMessages();
        if (condition())
            return ::testing::AssertionSuccess();
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        const DWORD waited = GetTickCount() - start;
        if (waited > boundMs)
        {
            char seconds[32];
            std::snprintf(seconds, sizeof(seconds), "%.1f", waited / 1000.0);
            return ::testing::AssertionFailure() << "waited " << seconds << " s for " << what
                                                 << ", and gave up; saw last: " << seen();
        }
        // Give the threads being waited for the processor; this is a poll, not a timed wait.
        Sleep(1);
    }
}

namespace
{

unsigned WINAPI RunJoin(void* join)
{
    (*static_cast<const std::function<void()>*>(join))();
    return 0;
}

} // namespace

void JoinWithin(const std::string& what, const std::function<void()>& join, const std::function<std::string()>& seen,
                DWORD boundMs)
{
    unsigned threadId = 0;
    // The thread gets the address of the caller's function, not a copy, so JoinWithin must not
    // return while it runs.
    const HANDLE hJoiner = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, RunJoin, const_cast<std::function<void()>*>(&join), 0, &threadId));
    if (hJoiner == nullptr)
    {
        ADD_FAILURE() << "could not start a thread to wait for " << what << " on; waiting here, unbounded";
        join();
        return;
    }
    const ::testing::AssertionResult ended =
        WaitUntil(what, [hJoiner] { return WaitForSingleObject(hJoiner, 0) == WAIT_OBJECT_0; }, seen, boundMs);
    if (!ended)
        EndStuckTest(ended.message());
    CloseHandle(hJoiner);
}

void EndStuckTest(const std::string& message)
{
    EndStuckRun(message);
}

::testing::AssertionResult WaitForReports(ReportSink& sink, std::size_t count)
{
    return WaitUntil(
        std::to_string(count) + (count == 1 ? " report" : " reports"), [&] { return sink.Reports().size() >= count; },
        [&sink] { return sink.Seen(); });
}
