// The UI thread's whole path for one report: post, GetMessageA, TranslateMessage,
// DispatchMessageA, MainWndProc, CounterMonitor::Report and the label update. Two workers post
// at most about two thousand reports a second; the path should take a thousand times that.
#include <benchmark/benchmark.h>

#include "monitor/counter_monitor.h"
#include "monitor/main_window.h"
#include "race/shared_state.h"
#include "race/worker_thread.h"

namespace
{

// The main window as WinMain makes it, on the benchmark's thread, with the monitor and the
// controls that reports reach. g_mutex stays null, so the monitor's workers run guarded cycles
// that post nothing: every report dispatched is one the benchmark posted.
class ReportWindow
{
public:
    ReportWindow()
    {
        hInstance = GetModuleHandleA(nullptr);
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = MainWndProc;
        wc.hInstance = hInstance;
        wc.lpszClassName = "mirvantol";
        RegisterClassExA(&wc);
        SharedStore(g_guarded, static_cast<LONG>(1));
        hwndMain = CreateWindowExA(0, "mirvantol", "MultiThread example", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                   CW_USEDEFAULT, 400, 150, nullptr, nullptr, hInstance, nullptr);
        g_monitor = new CounterMonitor(hwndMain);
        g_monitor->SetControls(MakeLabel(IDC_EQUAL_COUNT), MakeLabel(IDC_UNEQUAL_COUNT),
                               CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE, 260, 20, 110, 30, hwndMain,
                                               Id(IDC_GUARD_BUTTON), hInstance, nullptr));
        g_monitor->Report(0, true);
    }

    ~ReportWindow()
    {
        delete g_monitor;
        g_monitor = nullptr;
        DestroyWindow(hwndMain);
        UnregisterClassA("mirvantol", hInstance);
    }

    HWND Window() const { return hwndMain; }

private:
    static HMENU Id(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

    HWND MakeLabel(int id)
    {
        return CreateWindowExA(0, "STATIC", "0", WS_CHILD | WS_VISIBLE | SS_RIGHT, 140, 20, 100, 30, hwndMain, Id(id),
                               hInstance, nullptr);
    }

    HINSTANCE hInstance;
    HWND hwndMain;
};

void ReportPath(benchmark::State& state, LONG value)
{
    ReportWindow window;
    MSG msg;
    for (auto _ : state)
    {
        PostMessageA(window.Window(), WM_COUNTER_REPORT, static_cast<WPARAM>(value), 1);
        GetMessageA(&msg, nullptr, 0, 0);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    const DWORD tallied = value == 10 ? g_equalCount : g_unequalCount;
    if (tallied != static_cast<DWORD>(state.iterations()))
        state.SkipWithError("a report was lost or came from elsewhere");
    state.counters["reports/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void EqualReports(benchmark::State& state)
{
    ReportPath(state, 10);
}

// Every unequal report formats its count and sets the label's text.
void UnequalReports(benchmark::State& state)
{
    ReportPath(state, 9);
}

BENCHMARK(EqualReports);
BENCHMARK(UnequalReports);

} // namespace

BENCHMARK_MAIN();
