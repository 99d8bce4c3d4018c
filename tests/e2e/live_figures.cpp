// The live figures of the example under the real Windows API, measured beside the least
// window program so that what the system itself costs cancels out. Prints one JSON line and
// a table with the targets; the targets are reported, never enforced.
//   e2e_figures <multithread_example.exe> <baseline_window.exe> [unix pid of the wineserver]
#define PSAPI_VERSION 2 // GetProcessMemoryInfo from kernel32 itself, no psapi.dll
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app_process.h"
#include "peer_window.h"
#include "wait.h"
#include "tests/support/expected_window.h"

namespace
{

constexpr DWORD kBoundMs = 60000;
constexpr DWORD kSettleMs = 500;
constexpr DWORD kIntervalMs = 3000;
constexpr int kTimingRuns = 7;
using namespace expected;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "e2e_figures: %s\n", what);
    std::exit(1);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double MeasureSleep1Ms()
{
    constexpr int kSleeps = 500;
    const LONGLONG start = NowTicks();
    for (int i = 0; i < kSleeps; ++i)
        Sleep(1);
    return TicksToMs(NowTicks() - start) / kSleeps;
}

// User plus kernel time of the process, in milliseconds. The system's process list has
// it for any process; Wine's GetProcessTimes knows it only for the caller itself.
double CpuMs(DWORD processId)
{
    // The list's entries begin with the same layout on every version: the times are at
    // 0x28 (user) and 0x30 (kernel), in units of 100 ns.
    std::vector<char> buffer(1 << 20);
    ULONG length = 0;
    if (NtQuerySystemInformation(SystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                                 &length) != 0)
        return 0;
    for (size_t offset = 0;;)
    {
        const char* entry = buffer.data() + offset;
        const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(entry);
        if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(process->UniqueProcessId)) == processId)
        {
            LONGLONG user = 0, kernel = 0;
            std::memcpy(&user, entry + 0x28, sizeof(user));
            std::memcpy(&kernel, entry + 0x30, sizeof(kernel));
            return static_cast<double>(user + kernel) / 10000.0;
        }
        if (process->NextEntryOffset == 0)
            return 0;
        offset += process->NextEntryOffset;
    }
}

// Under Wine every posted message passes through the wineserver, a Unix process; its CPU
// time is read from procfs through Wine's Z: drive. Negative when unknown.
double WineserverCpuMs(const std::string& unixPid)
{
    if (unixPid.empty())
        return -1;
    const std::string path = "Z:\\proc\\" + unixPid + "\\stat";
    HANDLE hFile = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return -1;
    char text[1024] = {};
    DWORD length = 0;
    ReadFile(hFile, text, sizeof(text) - 1, &length, nullptr);
    CloseHandle(hFile);
    // Fields 14 and 15, user and system time in clock ticks, come after the name in brackets.
    const char* field = std::strrchr(text, ')');
    if (field == nullptr)
        return -1;
    unsigned long long ticks[2] = {};
    for (int index = 3, found = 0; *field != '\0' && found < 2; ++field)
    {
        if (*field != ' ')
            continue;
        if (index == 14 || index == 15)
            ticks[found++] = std::strtoull(field + 1, nullptr, 10);
        ++index;
    }
    return static_cast<double>(ticks[0] + ticks[1]) * 10.0; // USER_HZ is 100 on Linux
}

SIZE_T PeakWorkingSet(HANDLE hProcess)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    return GetProcessMemoryInfo(hProcess, &counters, sizeof(counters)) ? counters.PeakWorkingSetSize : 0;
}

ULONGLONG FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct Timing
{
    double startToWindowMs;
    double closeToExitMs;
    double closeToWindowGoneMs; // the rest of close-to-exit is the shutdown after the loop
};

// One start and close: from just before CreateProcessA to the window being visible, and
// from posting WM_CLOSE to the process having ended (exact: a wait on the process). The
// window is polled every Sleep(1), not in a busy loop, which would load the wineserver that
// the program under test needs; that costs both programs the same fraction of a millisecond.
Timing TimeOneRun(const std::string& path)
{
    AppProcess app(path);
    if (!app.Started())
        Fail("cannot start a program");
    HWND hwnd = nullptr;
    WaitUntil([&] { return (hwnd = FindVisibleWindowOf(app.ProcessId())) != nullptr; }, kBoundMs, 1);
    const LONGLONG visible = NowTicks();
    if (hwnd == nullptr)
        Fail("no window appeared");
    Sleep(300);
    const LONGLONG closing = NowTicks();
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    WaitUntil([&] { return !IsWindow(hwnd); }, kBoundMs, 1);
    const LONGLONG windowGone = NowTicks();
    if (!app.WaitForExit(kBoundMs))
        Fail("a program did not end after WM_CLOSE");
    const LONGLONG ended = NowTicks();
    if (app.ExitCode() != 0)
        Fail("a program ended with a non-zero exit code");
    return Timing{TicksToMs(visible - app.StartTicks()), TicksToMs(ended - closing), TicksToMs(windowGone - closing)};
}

struct Interval
{
    double seconds;
    double equalPerSecond;
    double unequalPerSecond;
    double cpuPercent;
    double wineserverPercent;
};

Interval MeasureInterval(DWORD processId, HWND hwnd, const std::string& wineserverPid)
{
    const HWND hwndEqual = GetDlgItem(hwnd, IDC_EQUAL_COUNT);
    const HWND hwndUnequal = GetDlgItem(hwnd, IDC_UNEQUAL_COUNT);
    auto count = [](HWND hwndLabel) { return hwndLabel ? static_cast<double>(ReadCount(hwndLabel).value_or(0)) : 0.0; };

    const double equal0 = count(hwndEqual), unequal0 = count(hwndUnequal);
    const double cpu0 = CpuMs(processId), server0 = WineserverCpuMs(wineserverPid);
    const LONGLONG t0 = NowTicks();
    Sleep(kIntervalMs);
    const double equal1 = count(hwndEqual), unequal1 = count(hwndUnequal);
    const double cpu1 = CpuMs(processId), server1 = WineserverCpuMs(wineserverPid);
    const double ms = TicksToMs(NowTicks() - t0);

    Interval interval = {};
    interval.seconds = ms / 1000.0;
    interval.equalPerSecond = (equal1 - equal0) / interval.seconds;
    interval.unequalPerSecond = (unequal1 - unequal0) / interval.seconds;
    interval.cpuPercent = 100.0 * (cpu1 - cpu0) / ms;
    interval.wineserverPercent = server0 < 0 || server1 < 0 ? -1 : 100.0 * (server1 - server0) / ms;
    return interval;
}

struct LongRun
{
    Interval guarded;
    Interval unguarded;
    SIZE_T peakWorkingSet;
};

// The example in each mode in turn; the baseline (no mode button) just idles as long.
LongRun MeasureLongRun(const std::string& path, const std::string& wineserverPid, bool isExample)
{
    AppProcess app(path);
    if (!app.Started())
        Fail("cannot start a program");
    const HWND hwnd = app.WaitForMainWindow(kBoundMs);
    if (hwnd == nullptr)
        Fail("no window appeared");
    LongRun run = {};
    Sleep(kSettleMs);
    run.guarded = MeasureInterval(app.ProcessId(), hwnd, wineserverPid);
    if (isExample)
    {
        // What the button sends when it is clicked.
        const HWND hwndButton = GetDlgItem(hwnd, IDC_GUARD_BUTTON);
        PostMessageA(hwnd, WM_COMMAND, IDC_GUARD_BUTTON, reinterpret_cast<LPARAM>(hwndButton));
        if (!WaitUntil([&] { return ReadText(hwndButton).value_or("") == kGuardOffCaption; }, kBoundMs))
            Fail("the mode did not switch");
    }
    Sleep(kSettleMs);
    run.unguarded = MeasureInterval(app.ProcessId(), hwnd, wineserverPid);
    run.peakWorkingSet = PeakWorkingSet(app.ProcessHandle());
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    if (!app.WaitForExit(kBoundMs) || app.ExitCode() != 0)
        Fail("a program did not end cleanly after WM_CLOSE");
    return run;
}

const char* YesNo(bool met)
{
    return met ? "yes" : "NO";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        std::fprintf(stderr, "usage: e2e_figures <multithread_example.exe> <baseline_window.exe> [wineserver pid]\n");
        return 2;
    }
    const std::string example = WindowsPath(argv[1]);
    const std::string baseline = WindowsPath(argv[2]);
    const std::string wineserverPid = argc == 4 ? argv[3] : "";

    const double sleep1Ms = MeasureSleep1Ms();
    const double ceiling = 2.0 * 1000.0 / sleep1Ms;

    // Alternating runs, so that a busy moment of the machine hits both programs alike.
    std::vector<double> startExample, startBaseline, closeExample, closeBaseline, goneExample, goneBaseline;
    for (int run = 0; run < kTimingRuns; ++run)
    {
        const Timing b = TimeOneRun(baseline);
        const Timing e = TimeOneRun(example);
        startBaseline.push_back(b.startToWindowMs);
        closeBaseline.push_back(b.closeToExitMs);
        startExample.push_back(e.startToWindowMs);
        closeExample.push_back(e.closeToExitMs);
        goneBaseline.push_back(b.closeToWindowGoneMs);
        goneExample.push_back(e.closeToWindowGoneMs);
    }
    const LongRun base = MeasureLongRun(baseline, wineserverPid, false);
    const LongRun app = MeasureLongRun(example, wineserverPid, true);

    const double guardedRate = app.guarded.equalPerSecond + app.guarded.unequalPerSecond;
    const double unguardedRate = app.unguarded.equalPerSecond + app.unguarded.unequalPerSecond;
    const double guardedRatio = guardedRate / ceiling;
    const double cpu = std::max(app.guarded.cpuPercent, app.unguarded.cpuPercent);
    const double baseCpu = std::max(base.guarded.cpuPercent, base.unguarded.cpuPercent);
    const double mib = 1024.0 * 1024.0;
    const double peakMiB = static_cast<double>(app.peakWorkingSet) / mib;
    const double basePeakMiB = static_cast<double>(base.peakWorkingSet) / mib;
    const double start = Median(startExample), baseStart = Median(startBaseline);
    const double close = Median(closeExample), baseClose = Median(closeBaseline);
    const double gone = Median(goneExample), baseGone = Median(goneBaseline);
    const ULONGLONG exeBytes = FileSize(example), baseExeBytes = FileSize(baseline);

    const bool rateMet = guardedRatio >= 0.90;
    const bool cpuMet = cpu <= 1.0;
    const bool memoryMet = peakMiB <= basePeakMiB + 2.0;
    const bool startMet = start <= baseStart + 10.0;
    const bool closeMet = close <= baseClose + 3.0;

    std::printf("{\"sleep1_ms\":%.4f,\"ceiling_reports_per_s\":%.0f,"
                "\"guarded_reports_per_s\":%.0f,\"guarded_ratio_of_ceiling\":%.3f,"
                "\"unguarded_reports_per_s\":%.0f,\"unguarded_unequal_per_s\":%.1f,"
                "\"cpu_percent_guarded\":%.2f,\"cpu_percent_unguarded\":%.2f,\"baseline_cpu_percent\":%.2f,"
                "\"wineserver_cpu_percent_guarded\":%.2f,\"wineserver_cpu_percent_unguarded\":%.2f,"
                "\"wineserver_cpu_percent_baseline\":%.2f,"
                "\"peak_working_set_bytes\":%lu,\"baseline_peak_working_set_bytes\":%lu,"
                "\"start_to_window_ms\":%.1f,\"baseline_start_to_window_ms\":%.1f,"
                "\"close_to_exit_ms\":%.2f,\"baseline_close_to_exit_ms\":%.2f,"
                "\"close_to_window_gone_ms\":%.2f,\"baseline_close_to_window_gone_ms\":%.2f,"
                "\"exe_bytes\":%llu,\"baseline_exe_bytes\":%llu,\"timing_runs\":%d,"
                "\"targets_met\":{\"guarded_rate\":%s,\"cpu\":%s,\"peak_working_set\":%s,"
                "\"start_to_window\":%s,\"close_to_exit\":%s}}\n",
                sleep1Ms, ceiling, guardedRate, guardedRatio, unguardedRate, app.unguarded.unequalPerSecond,
                app.guarded.cpuPercent, app.unguarded.cpuPercent, baseCpu, app.guarded.wineserverPercent,
                app.unguarded.wineserverPercent, base.guarded.wineserverPercent,
                static_cast<unsigned long>(app.peakWorkingSet), static_cast<unsigned long>(base.peakWorkingSet), start,
                baseStart, close, baseClose, gone, baseGone, exeBytes, baseExeBytes, kTimingRuns, rateMet ? "true" : "false",
                cpuMet ? "true" : "false", memoryMet ? "true" : "false", startMet ? "true" : "false",
                closeMet ? "true" : "false");

    std::printf("\n%-34s %12s %12s   %-28s %s\n", "figure", "example", "baseline", "target", "met");
    std::printf("%-34s %12.4f %12s   %-28s\n", "Sleep(1) length, ms", sleep1Ms, "", "");
    std::printf("%-34s %12.0f %12s   %-28s\n", "ceiling 2/Sleep(1), reports/s", ceiling, "", "");
    char target[64];
    std::snprintf(target, sizeof(target), ">= 0.90 x ceiling (%.3f)", guardedRatio);
    std::printf("%-34s %12.0f %12s   %-28s %s\n", "guarded reports/s", guardedRate, "", target, YesNo(rateMet));
    std::printf("%-34s %12.0f %12s   %-28s\n", "unguarded reports/s", unguardedRate, "", "");
    std::printf("%-34s %12.1f %12s   %-28s\n", "unguarded unequal reports/s", app.unguarded.unequalPerSecond, "", "");
    std::printf("%-34s %12.2f %12.2f   %-28s %s\n", "CPU, % of one core (guarded)", app.guarded.cpuPercent, baseCpu,
                "<= 1 %", YesNo(app.guarded.cpuPercent <= 1.0));
    std::printf("%-34s %12.2f %12.2f   %-28s %s\n", "CPU, % of one core (unguarded)", app.unguarded.cpuPercent,
                baseCpu, "<= 1 %", YesNo(app.unguarded.cpuPercent <= 1.0));
    if (app.guarded.wineserverPercent >= 0)
    {
        std::printf("%-34s %12.2f %12.2f   %-28s\n", "wineserver CPU, % (guarded)", app.guarded.wineserverPercent,
                    base.guarded.wineserverPercent, "");
        std::printf("%-34s %12.2f %12.2f   %-28s\n", "wineserver CPU, % (unguarded)", app.unguarded.wineserverPercent,
                    base.unguarded.wineserverPercent, "");
    }
    std::printf("%-34s %12.2f %12.2f   %-28s %s\n", "peak working set, MiB", peakMiB, basePeakMiB,
                "<= baseline + 2 MiB", YesNo(memoryMet));
    std::printf("%-34s %12.1f %12.1f   %-28s %s\n", "start to visible window, ms", start, baseStart,
                "<= baseline + 10 ms", YesNo(startMet));
    std::printf("%-34s %12.2f %12.2f   %-28s %s\n", "WM_CLOSE to exit, ms", close, baseClose, "<= baseline + 3 ms",
                YesNo(closeMet));
    std::printf("%-34s %12.2f %12.2f   %-28s\n", "  of which until the window is gone", gone, baseGone, "");
    std::printf("%-34s %12llu %12llu   %-28s\n", "exe size, bytes", exeBytes, baseExeBytes, "");
    std::printf("(times: medians of %d alternating runs; rates over %.1f s per mode)\n", kTimingRuns,
                app.guarded.seconds);
    return 0;
}
