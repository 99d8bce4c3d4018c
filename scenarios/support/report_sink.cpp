#include "scenarios/support/report_sink.h"

#include <algorithm>
#include <sstream>

#include "race/worker_thread.h"

namespace
{

const char kSinkClass[] = "MteReportSink";

// The sinks alive on the test thread; the window procedure finds its own here.
std::vector<ReportSink*> g_sinks;

} // namespace

ReportSink::ReportSink()
    : hwnd(nullptr)
{
    // Registered once per process and kept: a second registration fails, which is fine.
    static const ATOM atom = [] {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = WndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kSinkClass;
        return RegisterClassExA(&wc);
    }();
    (void)atom;
    g_sinks.push_back(this);
    hwnd = CreateWindowExA(0, kSinkClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr),
                           nullptr);
}

ReportSink::~ReportSink()
{
    DestroyNow();
    g_sinks.erase(std::remove(g_sinks.begin(), g_sinks.end(), this), g_sinks.end());
}

std::string ReportSink::Seen() const
{
    constexpr std::size_t kLast = 8;
    std::ostringstream text;
    text << reports.size() << (reports.size() == 1 ? " report" : " reports");
    if (reports.empty())
        return text.str();
    if (reports.size() > kLast)
        text << ", the last " << kLast;
    text << ':';
    for (std::size_t i = reports.size() > kLast ? reports.size() - kLast : 0; i < reports.size(); ++i)
        text << ' ' << reports[i].value << " (tag " << reports[i].tag << ')';
    return text.str();
}

void ReportSink::DestroyNow()
{
    if (hwnd != nullptr)
        DestroyWindow(hwnd);
    hwnd = nullptr;
}

LRESULT CALLBACK ReportSink::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COUNTER_REPORT)
    {
        for (ReportSink* sink : g_sinks)
        {
            if (sink->hwnd == hwnd)
                sink->reports.push_back({static_cast<LONG>(wParam), static_cast<LONG>(lParam)});
        }
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
