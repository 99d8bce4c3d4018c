#include "tests/support/wait_until.h"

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

bool WaitUntil(const std::function<bool()>& condition, DWORD boundMs)
{
    const DWORD start = GetTickCount();
    for (;;)
    {
        PumpMessages();
        if (condition())
            return true;
        if (GetTickCount() - start > boundMs)
            return false;
        // Give the threads being waited for the processor; this is a poll, not a timed wait.
        Sleep(1);
    }
}
