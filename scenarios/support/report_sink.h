// A message-only window on the calling thread that stands in for the main window as the
// workers' target and records every WM_COUNTER_REPORT that reaches it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

struct CounterReport
{
    LONG value; // wParam: the counter as read, the probe's own change taken out
    LONG tag;   // lParam: the mode the probe saw just before reading
};

class ReportSink
{
public:
    ReportSink();
    ~ReportSink();

    ReportSink(const ReportSink&) = delete;
    ReportSink& operator=(const ReportSink&) = delete;

    HWND Window() const { return hwnd; }
    // Every report dispatched so far, in arrival order.
    const std::vector<CounterReport>& Reports() const { return reports; }
    // What a failed wait shows: how many reports came, and the last few.
    std::string Seen() const;
    // Destroys the window now: later posts to it are lost.
    void DestroyNow();

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd;
    std::vector<CounterReport> reports;
};
