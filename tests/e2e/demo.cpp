// scripts/run's hands and eyes when no user sits at the display. It starts the example itself
// and only ever looks at the window of the process it started, so runs side by side never read
// or click each other's window.
//   e2e_demo <multithread_example.exe>
// Once the window is up it prints "started <process id>", then answers one command a line on
// standard input:
//   show    waits for the first counts, prints what it reads
//   click   clicks the mode button with the mouse, waits for the new caption, prints what it reads
//   close   asks the window to close, waits for the process to end, prints "exit <code>"
// Each answer ends with the line "done"; a failure prints "error <reason>" and ends the helper
// with exit code 1 (an example that ends by itself while the helper waits for it is one).
// After close the helper ends with the example's exit code.
// Printed state: "window <x> <y> <width> <height>" (on its desktop), "caption <UTF-8 text>",
// "equal <count>", "unequal <count>".
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app_process.h"
#include "peer_window.h"
#include "user_input.h"
#include "wait.h"
#include "scenarios/support/expected_window.h"

namespace
{

constexpr DWORD kBoundMs = 60000;
using namespace expected;

void PrintState(HWND hwnd)
{
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    std::printf("window %ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    std::printf("caption %s\n", Utf8(ReadWideText(GetDlgItem(hwnd, IDC_GUARD_BUTTON)).value_or(L"?")).c_str());
    std::printf("equal %lu\n", ReadCount(GetDlgItem(hwnd, IDC_EQUAL_COUNT)).value_or(0));
    std::printf("unequal %lu\n", ReadCount(GetDlgItem(hwnd, IDC_UNEQUAL_COUNT)).value_or(0));
}

// Each returns an empty string on success, else what went wrong.

// Said when the example is gone while the helper waits for it.
std::string Ended(const AppProcess& app, const char* when)
{
    return "the example ended (exit code " + std::to_string(app.ExitCode()) + ") " + when;
}

std::string Show(HWND hwnd, const AppProcess& app)
{
    // Until the first ten reports, the equal label still reads its initial "0".
    const Waited counted = WaitUntil(
        "the first counts",
        [&] { return ReadCount(GetDlgItem(hwnd, IDC_EQUAL_COUNT)).value_or(0) > 0 || app.WaitForExit(0); },
        [&] { return "the equal count at " + std::to_string(ReadCount(GetDlgItem(hwnd, IDC_EQUAL_COUNT)).value_or(0)); },
        kBoundMs, 20);
    if (app.WaitForExit(0))
        return Ended(app, "while its counts were awaited");
    if (!counted)
        return counted.missed;
    PrintState(hwnd);
    return "";
}

std::string Click(HWND hwnd, const AppProcess& app)
{
    if (app.WaitForExit(0))
        return Ended(app, "before the click");
    const HWND hwndButton = GetDlgItem(hwnd, IDC_GUARD_BUTTON);
    const std::string before = ReadText(hwndButton).value_or("");
    // A user clicks what is in front; bring the window there first, as a click on it would.
    SetForegroundWindow(hwnd);
    const POINT centre = ScreenCentre(hwndButton);
    if (WindowFromPoint(centre) != hwndButton)
        return "the button is covered by another window";
    if (!ClickAt(centre))
        return "SendInput failed";
    const Waited switched = WaitUntil(
        "the click to switch the mode",
        [&] { return ReadText(hwndButton).value_or(before) != before || app.WaitForExit(0); },
        [&] { return "the caption " + Readable(ReadText(hwndButton).value_or("(no answer)")); }, kBoundMs);
    if (app.WaitForExit(0))
        return Ended(app, "after the click");
    if (!switched)
        return switched.missed;
    PrintState(hwnd);
    return "";
}

std::string Close(HWND hwnd, const AppProcess& app)
{
    if (!PostMessageA(hwnd, WM_CLOSE, 0, 0))
        return "WM_CLOSE could not be posted";
    if (!app.WaitForExit(kBoundMs))
        return "the example did not end within a minute of WM_CLOSE";
    std::printf("exit %lu\n", app.ExitCode());
    return "";
}

int Fail(const std::string& reason)
{
    std::printf("error %s\n", reason.c_str());
    std::fflush(stdout);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: e2e_demo <multithread_example.exe>\n");
        return 2;
    }
    AppProcess app(WindowsPath(argv[1]));
    if (!app.Started())
        return Fail("cannot start " + std::string(argv[1]) + ", error " + std::to_string(GetLastError()));
    const HWND hwnd = app.WaitForMainWindow(kBoundMs);
    if (hwnd == nullptr && app.WaitForExit(0))
        return Fail(Ended(app, "before it showed its window"));
    if (hwnd == nullptr)
        return Fail("the example showed no window within a minute");
    std::printf("started %lu\n", app.ProcessId());
    std::fflush(stdout);

    char line[64];
    while (std::fgets(line, sizeof(line), stdin) != nullptr)
    {
        line[std::strcspn(line, "\r\n")] = '\0';
        std::string failure;
        const bool closing = std::strcmp(line, "close") == 0;
        if (std::strcmp(line, "show") == 0)
            failure = Show(hwnd, app);
        else if (std::strcmp(line, "click") == 0)
            failure = Click(hwnd, app);
        else if (closing)
            failure = Close(hwnd, app);
        else
            failure = std::string("unknown command '") + line + "'";
        if (!failure.empty())
            return Fail(failure);
        std::printf("done\n");
        std::fflush(stdout);
        if (closing)
            return static_cast<int>(app.ExitCode());
    }
    return Fail("standard input ended before close");
}
