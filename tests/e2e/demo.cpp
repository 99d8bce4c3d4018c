// scripts/run's hands and eyes when no user sits at the display: it looks at the running
// example, clicks its button with the mouse and closes it, one step per invocation.
//   e2e_demo show    waits for the window and its first counts, prints what it reads
//   e2e_demo click   clicks the mode button, waits for the new caption, prints what it reads
//   e2e_demo close   asks the window to close
// Printed lines: "window <x> <y> <width> <height>" (screen), "caption <UTF-8 text>",
// "equal <count>", "unequal <count>". Exit code 0 on success, 1 when the window is missing.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "peer_window.h"
#include "user_input.h"
#include "wait.h"
#include "tests/support/expected_window.h"

namespace
{

constexpr DWORD kBoundMs = 60000;
using namespace expected;

HWND WaitForExampleWindow()
{
    HWND hwnd = nullptr;
    WaitUntil([&] { return (hwnd = FindWindowA(kMainClassName, kMainTitle)) != nullptr && IsWindowVisible(hwnd); },
              kBoundMs, 20);
    return hwnd;
}

std::string Utf8(const std::wstring& text)
{
    char buffer[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, sizeof(buffer), nullptr, nullptr);
    return buffer;
}

void PrintState(HWND hwnd)
{
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    std::printf("window %ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    std::printf("caption %s\n", Utf8(ReadWideText(GetDlgItem(hwnd, IDC_GUARD_BUTTON)).value_or(L"?")).c_str());
    std::printf("equal %lu\n", ReadCount(GetDlgItem(hwnd, IDC_EQUAL_COUNT)).value_or(0));
    std::printf("unequal %lu\n", ReadCount(GetDlgItem(hwnd, IDC_UNEQUAL_COUNT)).value_or(0));
    std::fflush(stdout);
}

int Show(HWND hwnd)
{
    // Until the first ten reports, the equal label still reads its initial "0".
    WaitUntil([&] { return ReadCount(GetDlgItem(hwnd, IDC_EQUAL_COUNT)).value_or(0) > 0; }, kBoundMs, 20);
    PrintState(hwnd);
    return 0;
}

int Click(HWND hwnd)
{
    const HWND hwndButton = GetDlgItem(hwnd, IDC_GUARD_BUTTON);
    const std::string before = ReadText(hwndButton).value_or("");
    // A user clicks what is in front; bring the window there first, as a click on it would.
    SetForegroundWindow(hwnd);
    const POINT centre = ScreenCentre(hwndButton);
    if (WindowFromPoint(centre) != hwndButton)
    {
        std::fprintf(stderr, "e2e_demo: the button is covered by another window\n");
        return 1;
    }
    if (!ClickAt(centre) || !WaitUntil([&] { return ReadText(hwndButton).value_or(before) != before; }, kBoundMs))
    {
        std::fprintf(stderr, "e2e_demo: the click did not switch the mode\n");
        return 1;
    }
    PrintState(hwnd);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: e2e_demo show|click|close\n");
        return 2;
    }
    const HWND hwnd = WaitForExampleWindow();
    if (hwnd == nullptr)
    {
        std::fprintf(stderr, "e2e_demo: no window of the example\n");
        return 1;
    }
    if (std::strcmp(argv[1], "show") == 0)
        return Show(hwnd);
    if (std::strcmp(argv[1], "click") == 0)
        return Click(hwnd);
    if (std::strcmp(argv[1], "close") == 0)
        return PostMessageA(hwnd, WM_CLOSE, 0, 0) ? 0 : 1;
    std::fprintf(stderr, "usage: e2e_demo show|click|close\n");
    return 2;
}
