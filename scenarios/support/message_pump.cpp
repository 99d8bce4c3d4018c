#include "scenarios/support/message_pump.h"

#include <cstdio>
#include <cstdlib>

#include "scenarios/support/check.h"

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void DispatchNextMessage()
{
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void EndStuckRun(const std::string& message)
{
    const std::string failure = message + "\nThe run ends here, and the process with it: a thread that does not end "
                                          "can be neither taken down nor waited for again.";
    Check(false, failure);
    // Kept, not reported: nobody would take it before the end.
    std::fputs(TakeCheckFailures().c_str(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}
