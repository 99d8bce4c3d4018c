#include "monitor/counter_monitor.h"

#include <new>

#include "race/worker_thread.h"

DWORD g_equalCount = 0;
DWORD g_unequalCount = 0;

namespace
{

// The value every report has when no other thread comes between a change and its read.
constexpr LONG kRestingValue = 10;

// Shift-JIS (code page 932) captions of the mode button; the kanji read "mutual exclusion".
const char kCaptionOn[] = "\x94\x72\x91\xBC\x90\xA7\x8C\xE4 ON";          // 排他制御 ON
const char kCaptionOff[] = "\x94\x72\x91\xBC\x90\xA7\x8C\xE4 OFF";        // 排他制御 OFF
const char kCaptionSwitching[] = "\x94\x72\x91\xBC\x90\xA7\x8C\xE4 ...";  // 排他制御 ...

void ShowCount(HWND hwndLabel, DWORD count)
{
    char text[16];
    wsprintfA(text, "%u", count);
    SetWindowTextA(hwndLabel, text);
}

} // namespace

CounterMonitor::CounterMonitor(HWND hwndMain)
    : hwndEqualCount(nullptr),
      hwndUnequalCount(nullptr),
      hwndGuardButton(nullptr),
      incrementWorker(new (std::nothrow) WorkerThread(IncrementProbe, hwndMain)),
      decrementWorker(new (std::nothrow) WorkerThread(DecrementProbe, hwndMain))
{
}

CounterMonitor::~CounterMonitor()
{
    // Each delete stops and joins its worker before the next one begins.
    delete incrementWorker;
    delete decrementWorker;
}

void CounterMonitor::SetControls(HWND hwndEqualCount, HWND hwndUnequalCount, HWND hwndGuardButton)
{
    this->hwndEqualCount = hwndEqualCount;
    this->hwndUnequalCount = hwndUnequalCount;
    this->hwndGuardButton = hwndGuardButton;
}

void CounterMonitor::SetButtonCaption(int state)
{
    const char* caption = state > 0 ? kCaptionOn : state == 0 ? kCaptionOff : kCaptionSwitching;
    SetWindowTextA(hwndGuardButton, caption);
}

void CounterMonitor::Report(LONG value, bool reset)
{
    if (reset)
    {
        g_equalCount = 0;
        g_unequalCount = 0;
        SetWindowTextA(hwndEqualCount, "0");
        SetWindowTextA(hwndUnequalCount, "0");
        return;
    }
    if (value == kRestingValue)
    {
        // Equal reports come by the thousand; repainting the label for every tenth is plenty.
        ++g_equalCount;
        if (g_equalCount % 10 == 0)
            ShowCount(hwndEqualCount, g_equalCount);
    }
    else
    {
        ++g_unequalCount;
        ShowCount(hwndUnequalCount, g_unequalCount);
    }
}
