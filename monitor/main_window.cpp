#include "monitor/main_window.h"

#include "monitor/counter_monitor.h"
#include "race/shared_state.h"
#include "race/worker_thread.h"

CounterMonitor* g_monitor = nullptr;
BYTE g_skipNextReport = 0;

namespace
{

// A click on the mode button: flip the mode, start both counts again from 0, and drop the
// first report of the new mode, which may come from a cycle that began in the old one.
void SwitchMode()
{
    if (g_monitor != nullptr)
        g_monitor->SetButtonCaption(-1);
    g_skipNextReport = 1;
    SharedStore(g_guarded, static_cast<LONG>(SharedLoad(g_guarded) == 0 ? 1 : 0));
    if (g_monitor != nullptr)
    {
        g_monitor->Report(0, true);
        g_monitor->SetButtonCaption(SharedLoad(g_guarded));
    }
}

void OnCounterReport(WPARAM value, LPARAM modeTag)
{
    // Reports still queued from before a switch carry the old mode's tag.
    if (modeTag != SharedLoad(g_guarded))
        return;
    if (g_skipNextReport != 0)
    {
        g_skipNextReport = 0;
        return;
    }
    if (g_monitor != nullptr)
        g_monitor->Report(static_cast<LONG>(value), false);
}

} // namespace

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_COMMAND:
        // The whole wParam: the button's id with notification code 0, a click.
        if (wParam == IDC_GUARD_BUTTON)
        {
            SwitchMode();
            return 0;
        }
        break;
    case WM_COUNTER_REPORT:
        OnCounterReport(wParam, lParam);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
