// Waiting for a condition with a bound, and the clock the figures are measured with.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

inline LONGLONG NowTicks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

inline double TicksToMs(LONGLONG ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

// What a wait came to: the condition met, or, given up, what it waited for and saw last.
struct Waited
{
    bool met;
    std::string missed; // "waited 30 s for <what>, and gave up; saw last: <seen>"

    explicit operator bool() const { return met; }
};

// Polls condition until it holds or timeoutMs has passed; giving up, it asks `seen` what there
// is to see. The poll interval is short, so a condition that comes true is seen at once, not
// after a fixed sleep.
template <typename Condition, typename Seen>
Waited WaitUntil(const std::string& what, Condition condition, Seen seen, DWORD timeoutMs, DWORD pollMs = 5)
{
    const ULONGLONG start = GetTickCount64();
    for (;;)
    {
        if (condition())
            return {true, {}};
        const ULONGLONG waited = GetTickCount64() - start;
        if (waited >= timeoutMs)
        {
            char seconds[32];
            std::snprintf(seconds, sizeof(seconds), "%.1f", static_cast<double>(waited) / 1000.0);
            return {false, "waited " + std::string(seconds) + " s for " + what + ", and gave up; saw last: " + seen()};
        }
        Sleep(pollMs);
    }
}
