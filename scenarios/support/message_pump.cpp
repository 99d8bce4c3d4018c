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
    // Said here as well as checked: a test's framework may be holding its failures for a search
    // that never ends now.
    Check(false, failure);
    TakeCheckFailures();
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}
