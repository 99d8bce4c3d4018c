// The live figures of the example under the real Windows API, each measured in the same run
// beside the reference program (reference_program.cpp: exactly the example's calls, written
// flat) and the least window program (baseline_window.cpp), so that what the machine and the
// system cost cancels out in the ratios. Prints one JSON line and a table. Nothing here is a
// target: the exit code says only whether the figures could be measured.
//   e2e_figures <example.exe> <reference.exe> <baseline.exe> [unix pid of the wineserver]
//   e2e_figures --placement <example.exe> <reference.exe> <wineserver pid> <its core> <another core>
// The second form, for a wineserver pinned to one core, measures CPU per report with the
// program pinned to that core and to another.
#define PSAPI_VERSION 2 // GetProcessMemoryInfo from kernel32 itself, no psapi.dll
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app_process.h"
#include "close_phases.h"
#include "peer_window.h"
#include "user_input.h"
#include "wait.h"
#include "scenarios/support/expected_window.h"

namespace
{

constexpr DWORD kBoundMs = 60000;
constexpr DWORD kSettleMs = 300;
constexpr DWORD kIntervalMs = 3000;
constexpr int kCloseCycles = 9;
constexpr int kRounds = 3;
constexpr int kClicks = 5; // odd, so the burst ends in unguarded mode
const double kNone = std::nan("");
using namespace expected;

[[noreturn]] void Fail(const char* format, ...)
{
    std::fprintf(stderr, "e2e_figures: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::exit(1);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return kNone;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Ratio(double numerator, double denominator)
{
    return denominator > 0 ? numerator / denominator : kNone;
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

double FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return kNone;
    return static_cast<double>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

struct Program
{
    const char* name;
    std::string path;
    bool hasButton; // the example and the reference; the baseline has no controls
};

// A program started and its visible window found, or the figures stop here.
HWND StartAndWait(AppProcess& app, const Program& program)
{
    if (!app.Started())
        Fail("cannot start the %s (%s)", program.name, program.path.c_str());
    // Polled every Sleep(1), not in a busy loop, which would load the wineserver that the
    // program under test needs; that costs every program the same fraction of a millisecond.
    HWND hwnd = nullptr;
    WaitUntil(
        "a visible window", [&] { return (hwnd = FindVisibleWindowOf(app.ProcessId())) != nullptr || app.WaitForExit(0); },
        [] { return std::string(); }, kBoundMs, 1);
    if (hwnd == nullptr)
        Fail("the %s showed no window: %s", program.name, app.Seen().c_str());
    return hwnd;
}

void CloseAndWait(AppProcess& app, HWND hwnd, const Program& program)
{
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    if (!app.WaitForExit(kBoundMs))
        Fail("the %s did not end after WM_CLOSE", program.name);
    if (app.ExitCode() != 0)
        Fail("the %s ended with exit code %lu", program.name, app.ExitCode());
}

// ---- Close: how long from WM_CLOSE to the window gone and to the process ended ----

enum CloseWhen
{
    kAtStart,    // as soon as the window is visible: the reports queued during start-up are still there
    kSettled,    // after the settle time
    kAfterClicks // right after a burst of mouse clicks on the mode button has been handled
};
constexpr int kCloseWhenCount = 3;
const char* const kCloseWhenKeys[kCloseWhenCount] = {"at_start", "settled", "after_clicks"};
const char* const kCloseWhenLabels[kCloseWhenCount] = {"right after start", "settled", "after 5 clicks"};

// The page of close phases of the reference or the baseline, opened while the program runs
// and read once it has ended.
class PhasesView
{
public:
    explicit PhasesView(DWORD processId)
        : phases(MapClosePhases(processId, false))
    {
    }
    ~PhasesView()
    {
        if (phases != nullptr)
            UnmapViewOfFile(phases);
    }
    PhasesView(const PhasesView&) = delete;
    PhasesView& operator=(const PhasesView&) = delete;

    ClosePhases* Get() const { return phases; }

private:
    ClosePhases* phases;
};

struct CloseRun
{
    double startToWindowMs;
    double toGoneMs; // WM_CLOSE posted to the window being gone
    double toExitMs; // WM_CLOSE posted to the process having ended
    bool hasPhases;
    ClosePhases phases;
    LONGLONG posted, ended;
};

// A fast user: each click on the mode button as soon as the last one shows on its caption.
void ClickBurst(HWND hwnd, const Program& program)
{
    const HWND hwndButton = GetDlgItem(hwnd, IDC_GUARD_BUTTON);
    for (int click = 0; click < kClicks; ++click)
    {
        const std::string& caption = click % 2 == 0 ? kGuardOffCaption : kGuardOnCaption;
        if (!ClickAt(ScreenCentre(hwndButton)))
            Fail("a click on the %s's mode button could not be sent", program.name);
        const Waited switched = WaitUntil(
            "the new caption", [&] { return ReadText(hwndButton).value_or("") == caption; },
            [&] { return "the caption " + Readable(ReadText(hwndButton).value_or("(no answer)")); }, kBoundMs, 1);
        if (!switched)
            Fail("a click on the %s's mode button did not switch the mode: %s", program.name, switched.missed.c_str());
    }
}

CloseRun TimeOneClose(const Program& program, CloseWhen when)
{
    AppProcess app(program.path);
    const HWND hwnd = StartAndWait(app, program);
    CloseRun run = {};
    run.startToWindowMs = TicksToMs(NowTicks() - app.StartTicks());
    PhasesView phases(app.ProcessId());
    if (when != kAtStart)
        Sleep(kSettleMs);
    if (when == kAfterClicks)
        ClickBurst(hwnd, program);

    run.posted = NowTicks();
    if (phases.Get() != nullptr)
        phases.Get()->posted = run.posted;
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    // How long the window took to go shows in the figures; a window that never goes, in the wait below.
    WaitUntil("the window to go", [&] { return !IsWindow(hwnd); }, [] { return std::string(); }, kBoundMs, 1);
    const LONGLONG gone = NowTicks();
    if (!app.WaitForExit(kBoundMs))
        Fail("the %s did not end after WM_CLOSE", program.name);
    run.ended = NowTicks();
    if (app.ExitCode() != 0)
        Fail("the %s ended with exit code %lu", program.name, app.ExitCode());
    run.toGoneMs = TicksToMs(gone - run.posted);
    run.toExitMs = TicksToMs(run.ended - run.posted);
    if (phases.Get() != nullptr && phases.Get()->returning != 0)
    {
        run.hasPhases = true;
        run.phases = *phases.Get();
    }
    return run;
}

// Medians of one program's closes in one situation; the phases only where the program notes them.
struct CloseFigures
{
    double startToWindowMs = kNone;
    double toGoneMs = kNone;
    double toExitMs = kNone;
    // From WM_CLOSE posted: the window still being shown, the wait behind what is queued in
    // front of WM_CLOSE (split into time in GetMessageA and in dispatching), DestroyWindow,
    // WM_QUIT ending the loop, the two joins, the mutex closed, and the process's end.
    double showingMs = kNone, queueMs = kNone, inGetMessageMs = kNone, inDispatchMs = kNone,
           longestDispatchMs = kNone, destroyMs = kNone, quitMs = kNone, firstJoinMs = kNone, secondJoinMs = kNone,
           mutexMs = kNone, processEndMs = kNone;
    double messagesAhead = kNone, reportsAhead = kNone;
    UINT longestMessage = 0; // the message that was most often the longest dispatch
};

CloseFigures Summarise(const std::vector<CloseRun>& runs)
{
    std::vector<double> start, gone, exit, showing, queue, inGet, inDispatch, longest, destroy, quit, first, second,
        mutex, processEnd, messages, reports;
    std::vector<UINT> longestMessages;
    for (const CloseRun& run : runs)
    {
        start.push_back(run.startToWindowMs);
        gone.push_back(run.toGoneMs);
        exit.push_back(run.toExitMs);
        if (!run.hasPhases)
            continue;
        const ClosePhases& p = run.phases;
        const LONGLONG queued = std::max(run.posted, p.shown);
        showing.push_back(TicksToMs(queued - run.posted));
        queue.push_back(TicksToMs(p.closeReceived - queued));
        inGet.push_back(TicksToMs(p.inGetMessage));
        inDispatch.push_back(TicksToMs(p.inDispatch));
        longest.push_back(TicksToMs(p.longestDispatch));
        longestMessages.push_back(p.longestMessage);
        destroy.push_back(TicksToMs(p.windowDestroyed - p.closeReceived));
        quit.push_back(TicksToMs(p.loopEnded - p.windowDestroyed));
        if (p.secondJoined != 0)
        {
            first.push_back(TicksToMs(p.firstJoined - p.loopEnded));
            second.push_back(TicksToMs(p.secondJoined - p.firstJoined));
            mutex.push_back(TicksToMs(p.returning - p.secondJoined));
        }
        processEnd.push_back(TicksToMs(run.ended - p.returning));
        messages.push_back(p.messagesAhead);
        reports.push_back(p.reportsAhead);
    }
    CloseFigures f;
    f.startToWindowMs = Median(start);
    f.toGoneMs = Median(gone);
    f.toExitMs = Median(exit);
    f.showingMs = Median(showing);
    f.queueMs = Median(queue);
    f.inGetMessageMs = Median(inGet);
    f.inDispatchMs = Median(inDispatch);
    f.longestDispatchMs = Median(longest);
    f.destroyMs = Median(destroy);
    f.quitMs = Median(quit);
    f.firstJoinMs = Median(first);
    f.secondJoinMs = Median(second);
    f.mutexMs = Median(mutex);
    f.processEndMs = Median(processEnd);
    f.messagesAhead = Median(messages);
    f.reportsAhead = Median(reports);
    size_t most = 0;
    for (UINT message : longestMessages)
    {
        const size_t count = static_cast<size_t>(std::count(longestMessages.begin(), longestMessages.end(), message));
        if (count > most)
        {
            most = count;
            f.longestMessage = message;
        }
    }
    return f;
}

// ---- Steady running: reports, CPU and memory ----

struct Interval
{
    double seconds = 0;
    double reports = 0;      // tallied: equal plus unequal
    double unequal = 0;
    double cpuMs = 0;        // the program's own
    double serverMs = 0;     // the wineserver's, kNone when unknown

    // Rounds of one program add up, so that its figures are over all of its time measured.
    Interval& operator+=(const Interval& other)
    {
        seconds += other.seconds;
        reports += other.reports;
        unequal += other.unequal;
        cpuMs += other.cpuMs;
        serverMs += other.serverMs;
        return *this;
    }

    double ReportsPerSecond() const { return reports / seconds; }
    double CpuPercent() const { return 100.0 * cpuMs / (1000.0 * seconds); }
    double ServerPercent() const { return 100.0 * serverMs / (1000.0 * seconds); }
    double CpuUsPerReport() const { return Ratio(1000.0 * cpuMs, reports); }
    double ServerUsPerReport() const { return Ratio(1000.0 * serverMs, reports); }
    double TotalUsPerReport() const { return Ratio(1000.0 * (cpuMs + serverMs), reports); }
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

    Interval interval;
    interval.seconds = TicksToMs(NowTicks() - t0) / 1000.0;
    interval.reports = (equal1 - equal0) + (unequal1 - unequal0);
    interval.unequal = unequal1 - unequal0;
    interval.cpuMs = cpu1 - cpu0;
    if (server0 >= 0 && server1 >= 0)
        interval.serverMs = server1 - server0;
    return interval;
}

void SwitchMode(HWND hwnd, const std::string& caption, const Program& program)
{
    // What the button sends when it is clicked.
    const HWND hwndButton = GetDlgItem(hwnd, IDC_GUARD_BUTTON);
    PostMessageA(hwnd, WM_COMMAND, IDC_GUARD_BUTTON, reinterpret_cast<LPARAM>(hwndButton));
    const Waited switched = WaitUntil(
        "the new caption", [&] { return ReadText(hwndButton).value_or("") == caption; },
        [&] { return "the caption " + Readable(ReadText(hwndButton).value_or("(no answer)")); }, kBoundMs);
    if (!switched)
        Fail("the %s's mode did not switch: %s", program.name, switched.missed.c_str());
}

struct LongRun
{
    Interval guarded;
    Interval unguarded;
    double peakWorkingSet = kNone;
};

// Each mode in turn; the baseline (no mode button) just idles as long.
LongRun MeasureLongRun(const Program& program, const std::string& wineserverPid)
{
    AppProcess app(program.path);
    const HWND hwnd = StartAndWait(app, program);
    LongRun run;
    Sleep(kSettleMs);
    run.guarded = MeasureInterval(app.ProcessId(), hwnd, wineserverPid);
    if (program.hasButton)
        SwitchMode(hwnd, kGuardOffCaption, program);
    Sleep(kSettleMs);
    run.unguarded = MeasureInterval(app.ProcessId(), hwnd, wineserverPid);
    run.peakWorkingSet = static_cast<double>(PeakWorkingSet(app.ProcessHandle()));
    CloseAndWait(app, hwnd, program);
    return run;
}

// Guarded, with all of the program's threads on the wineserver's own core, then on another.
struct Placement
{
    Interval sameCore;
    Interval otherCore;
};

Placement MeasurePlacement(const Program& program, const std::string& wineserverPid, int serverCore, int otherCore)
{
    AppProcess app(program.path);
    const HWND hwnd = StartAndWait(app, program);
    Placement placement;
    for (int core : {serverCore, otherCore})
    {
        if (!SetProcessAffinityMask(app.ProcessHandle(), static_cast<DWORD_PTR>(1) << core))
            Fail("cannot pin the %s to core %d", program.name, core);
        Sleep(kSettleMs);
        (core == serverCore ? placement.sameCore : placement.otherCore) =
            MeasureInterval(app.ProcessId(), hwnd, wineserverPid);
    }
    CloseAndWait(app, hwnd, program);
    return placement;
}

// ---- Output ----

class JsonLine
{
public:
    void Add(const char* key, double value, int decimals)
    {
        char text[128];
        if (std::isnan(value))
            std::snprintf(text, sizeof(text), "%s\"%s\":null", line.empty() ? "" : ",", key);
        else
            std::snprintf(text, sizeof(text), "%s\"%s\":%.*f", line.empty() ? "" : ",", key, decimals, value);
        line += text;
    }
    void Print() const { std::printf("{%s}\n", line.c_str()); }

private:
    std::string line;
};

std::string Cell(double value, int decimals)
{
    if (std::isnan(value) || value < 0)
        return "";
    char text[32];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

std::string MessageName(UINT message)
{
    switch (message)
    {
    case 0:
        return "";
    case WM_PAINT:
        return "WM_PAINT";
    case WM_TIMER:
        return "WM_TIMER";
    case WM_USER + 1:
        return "report";
    case WM_LBUTTONUP:
        return "LBUTTONUP";
    case WM_LBUTTONDOWN:
        return "LBUTTONDN";
    case WM_MOUSEMOVE:
        return "MOUSEMOVE";
    }
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", message);
    return text;
}

// One row: example, reference, baseline, example / reference.
void Row(const char* label, double example, double reference, double baseline, int decimals, bool withRatio = true)
{
    const std::string ratio = withRatio ? Cell(Ratio(example, reference), 2) : "";
    std::printf("%-44s %10s %10s %10s %8s\n", label, Cell(example, decimals).c_str(), Cell(reference, decimals).c_str(),
                Cell(baseline, decimals).c_str(), ratio.c_str());
}

} // namespace

namespace
{

void MeasureFigures(const Program& example, const Program& reference, const Program& baseline,
                    const std::string& wineserverPid)
{
    const Program* const programs[] = {&example, &reference, &baseline};

    const double sleep1Ms = MeasureSleep1Ms();
    const double ceiling = 2.0 * 1000.0 / sleep1Ms;

    // Alternating runs, so that a busy moment of the machine hits every program alike.
    std::vector<CloseRun> closeRuns[3][kCloseWhenCount];
    for (int cycle = 0; cycle < kCloseCycles; ++cycle)
    {
        for (int when = 0; when < kCloseWhenCount; ++when)
        {
            for (int p = 0; p < 3; ++p)
            {
                if (when == kAfterClicks && !programs[p]->hasButton)
                    continue;
                closeRuns[p][when].push_back(TimeOneClose(*programs[p], static_cast<CloseWhen>(when)));
            }
        }
    }
    CloseFigures close[3][kCloseWhenCount];
    std::vector<CloseRun> allRuns[3];
    for (int p = 0; p < 3; ++p)
    {
        for (int when = 0; when < kCloseWhenCount; ++when)
        {
            close[p][when] = Summarise(closeRuns[p][when]);
            allRuns[p].insert(allRuns[p].end(), closeRuns[p][when].begin(), closeRuns[p][when].end());
        }
    }
    const double startMs[3] = {Summarise(allRuns[0]).startToWindowMs, Summarise(allRuns[1]).startToWindowMs,
                               Summarise(allRuns[2]).startToWindowMs};

    // Rounds that alternate the programs, added up per program: a busy spell of the shared
    // machine falls on all of them alike.
    LongRun run[3];
    std::vector<double> peaks[3];
    for (int round = 0; round < kRounds; ++round)
    {
        for (int p = 2; p >= 0; --p)
        {
            const LongRun one = MeasureLongRun(*programs[p], wineserverPid);
            run[p].guarded += one.guarded;
            run[p].unguarded += one.unguarded;
            peaks[p].push_back(one.peakWorkingSet);
        }
    }
    for (int p = 0; p < 3; ++p)
        run[p].peakWorkingSet = Median(peaks[p]);
    double exeBytes[3];
    for (int p = 0; p < 3; ++p)
        exeBytes[p] = FileSize(programs[p]->path);

    const LongRun& app = run[0];
    const LongRun& ref = run[1];
    const LongRun& base = run[2];
    const double mib = 1024.0 * 1024.0;

    JsonLine json;
    json.Add("sleep1_ms", sleep1Ms, 4);
    json.Add("ceiling_reports_per_s", ceiling, 0);
    json.Add("guarded_reports_per_s", app.guarded.ReportsPerSecond(), 0);
    json.Add("reference_guarded_reports_per_s", ref.guarded.ReportsPerSecond(), 0);
    json.Add("guarded_ratio_of_ceiling", app.guarded.ReportsPerSecond() / ceiling, 3);
    json.Add("unguarded_reports_per_s", app.unguarded.ReportsPerSecond(), 0);
    json.Add("reference_unguarded_reports_per_s", ref.unguarded.ReportsPerSecond(), 0);
    json.Add("unguarded_unequal_per_s", app.unguarded.unequal / app.unguarded.seconds, 1);
    const char* const modes[2] = {"guarded", "unguarded"};
    for (int m = 0; m < 2; ++m)
    {
        const Interval& a = m == 0 ? app.guarded : app.unguarded;
        const Interval& r = m == 0 ? ref.guarded : ref.unguarded;
        char key[96];
        std::snprintf(key, sizeof(key), "cpu_us_per_report_%s", modes[m]);
        json.Add(key, a.CpuUsPerReport(), 2);
        std::snprintf(key, sizeof(key), "reference_cpu_us_per_report_%s", modes[m]);
        json.Add(key, r.CpuUsPerReport(), 2);
        std::snprintf(key, sizeof(key), "cpu_per_report_ratio_%s", modes[m]);
        json.Add(key, Ratio(a.CpuUsPerReport(), r.CpuUsPerReport()), 3);
        std::snprintf(key, sizeof(key), "wineserver_us_per_report_%s", modes[m]);
        json.Add(key, a.ServerUsPerReport(), 2);
        std::snprintf(key, sizeof(key), "reference_wineserver_us_per_report_%s", modes[m]);
        json.Add(key, r.ServerUsPerReport(), 2);
        std::snprintf(key, sizeof(key), "cpu_percent_%s", modes[m]);
        json.Add(key, a.CpuPercent(), 2);
        std::snprintf(key, sizeof(key), "reference_cpu_percent_%s", modes[m]);
        json.Add(key, r.CpuPercent(), 2);
    }
    json.Add("baseline_cpu_percent", std::max(base.guarded.CpuPercent(), base.unguarded.CpuPercent()), 2);
    json.Add("baseline_wineserver_percent", base.guarded.ServerPercent(), 2);
    json.Add("peak_working_set_bytes", app.peakWorkingSet, 0);
    json.Add("reference_peak_working_set_bytes", ref.peakWorkingSet, 0);
    json.Add("baseline_peak_working_set_bytes", base.peakWorkingSet, 0);
    json.Add("peak_working_set_ratio", Ratio(app.peakWorkingSet, ref.peakWorkingSet), 3);
    const char* const prefixes[3] = {"", "reference_", "baseline_"};
    for (int p = 0; p < 3; ++p)
    {
        char key[96];
        std::snprintf(key, sizeof(key), "%sstart_to_window_ms", prefixes[p]);
        json.Add(key, startMs[p], 1);
        for (int when = 0; when < kCloseWhenCount; ++when)
        {
            std::snprintf(key, sizeof(key), "%sclose_%s_to_exit_ms", prefixes[p], kCloseWhenKeys[when]);
            json.Add(key, close[p][when].toExitMs, 2);
            std::snprintf(key, sizeof(key), "%sclose_%s_to_window_gone_ms", prefixes[p], kCloseWhenKeys[when]);
            json.Add(key, close[p][when].toGoneMs, 2);
        }
    }
    const struct
    {
        const char* name;
        double CloseFigures::*field;
        const char* label;
        int decimals;
    } phaseRows[] = {
        {"still_showing_ms", &CloseFigures::showingMs, "the window is still being shown", 2},
        {"queue_ms", &CloseFigures::queueMs, "then WM_CLOSE waits behind the queue", 2},
        {"messages_ahead", &CloseFigures::messagesAhead, "  messages in front of it", 0},
        {"reports_ahead", &CloseFigures::reportsAhead, "  of which reports", 0},
        {"in_get_message_ms", &CloseFigures::inGetMessageMs, "  time inside GetMessageA", 2},
        {"in_dispatch_ms", &CloseFigures::inDispatchMs, "  time dispatching them", 2},
        {"longest_dispatch_ms", &CloseFigures::longestDispatchMs, "  the longest dispatch", 2},
        {"destroy_ms", &CloseFigures::destroyMs, "DestroyWindow", 2},
        {"quit_ms", &CloseFigures::quitMs, "then WM_QUIT ends the loop", 2},
        {"first_join_ms", &CloseFigures::firstJoinMs, "increment worker stopped and joined", 2},
        {"second_join_ms", &CloseFigures::secondJoinMs, "decrement worker stopped and joined", 2},
        {"mutex_close_ms", &CloseFigures::mutexMs, "mutex closed", 2},
        {"process_end_ms", &CloseFigures::processEndMs, "WinMain's return to the process's end", 2},
    };
    for (int p = 1; p < 3; ++p)
    {
        for (int when = 0; when < kCloseWhenCount; ++when)
        {
            for (const auto& row : phaseRows)
            {
                char key[96];
                std::snprintf(key, sizeof(key), "%sclose_%s_%s", prefixes[p], kCloseWhenKeys[when], row.name);
                json.Add(key, close[p][when].*row.field, 2);
            }
        }
    }
    json.Add("exe_bytes", exeBytes[0], 0);
    json.Add("reference_exe_bytes", exeBytes[1], 0);
    json.Add("baseline_exe_bytes", exeBytes[2], 0);
    json.Add("close_cycles", kCloseCycles, 0);
    json.Print();

    std::printf("\n%-44s %10s %10s %10s %8s\n", "figure", "example", "reference", "baseline", "ex/ref");
    Row("Sleep(1) length, ms", sleep1Ms, kNone, kNone, 3, false);
    Row("ceiling 2 / Sleep(1), reports/s", ceiling, kNone, kNone, 0, false);
    Row("guarded reports/s", app.guarded.ReportsPerSecond(), ref.guarded.ReportsPerSecond(), kNone, 0);
    Row("  of the ceiling", app.guarded.ReportsPerSecond() / ceiling, ref.guarded.ReportsPerSecond() / ceiling,
        kNone, 3, false);
    Row("unguarded reports/s", app.unguarded.ReportsPerSecond(), ref.unguarded.ReportsPerSecond(), kNone, 0);
    Row("unguarded unequal reports/s", app.unguarded.unequal / app.unguarded.seconds,
        ref.unguarded.unequal / ref.unguarded.seconds, kNone, 1, false);
    Row("CPU per report, us (guarded)", app.guarded.CpuUsPerReport(), ref.guarded.CpuUsPerReport(), kNone, 1);
    Row("CPU per report, us (unguarded)", app.unguarded.CpuUsPerReport(), ref.unguarded.CpuUsPerReport(), kNone, 1);
    Row("wineserver CPU per report, us (guarded)", app.guarded.ServerUsPerReport(), ref.guarded.ServerUsPerReport(),
        kNone, 1);
    Row("wineserver CPU per report, us (unguarded)", app.unguarded.ServerUsPerReport(),
        ref.unguarded.ServerUsPerReport(), kNone, 1);
    Row("CPU, % of one core (guarded)", app.guarded.CpuPercent(), ref.guarded.CpuPercent(),
        base.guarded.CpuPercent(), 1);
    Row("wineserver CPU, % of one core (guarded)", app.guarded.ServerPercent(), ref.guarded.ServerPercent(),
        base.guarded.ServerPercent(), 1);
    Row("peak working set, MiB", app.peakWorkingSet / mib, ref.peakWorkingSet / mib, base.peakWorkingSet / mib, 2);
    Row("exe size, KiB", exeBytes[0] / 1024, exeBytes[1] / 1024, exeBytes[2] / 1024, 1);
    Row("start to visible window, ms", startMs[0], startMs[1], startMs[2], 1);
    for (int when = 0; when < kCloseWhenCount; ++when)
    {
        char label[64];
        std::snprintf(label, sizeof(label), "close %s: WM_CLOSE to exit, ms", kCloseWhenLabels[when]);
        Row(label, close[0][when].toExitMs, close[1][when].toExitMs, close[2][when].toExitMs, 2);
        Row("  of which until the window is gone", close[0][when].toGoneMs, close[1][when].toGoneMs,
            close[2][when].toGoneMs, 2);
    }
    std::printf("\nwhere a close goes, ms (medians)        %21s %21s %10s\n", kCloseWhenLabels[kAtStart],
                kCloseWhenLabels[kSettled], kCloseWhenLabels[kAfterClicks]);
    std::printf("%-40s %10s %10s %10s %10s %10s\n", "", "reference", "baseline", "reference", "baseline", "reference");
    for (const auto& row : phaseRows)
    {
        std::printf("%-40s %10s %10s %10s %10s %10s\n", row.label,
                    Cell(close[1][kAtStart].*row.field, row.decimals).c_str(),
                    Cell(close[2][kAtStart].*row.field, row.decimals).c_str(),
                    Cell(close[1][kSettled].*row.field, row.decimals).c_str(),
                    Cell(close[2][kSettled].*row.field, row.decimals).c_str(),
                    Cell(close[1][kAfterClicks].*row.field, row.decimals).c_str());
    }
    std::printf("%-40s %10s %10s %10s %10s %10s\n", "  the message most often the longest",
                MessageName(close[1][kAtStart].longestMessage).c_str(),
                MessageName(close[2][kAtStart].longestMessage).c_str(),
                MessageName(close[1][kSettled].longestMessage).c_str(),
                MessageName(close[2][kSettled].longestMessage).c_str(),
                MessageName(close[1][kAfterClicks].longestMessage).c_str());
    std::printf("(times: medians of %d runs per program and situation, alternating; rates and CPU over %d\n"
                " alternating rounds of %.1f s per mode)\n",
                kCloseCycles, kRounds, app.guarded.seconds / kRounds);
}

// With the wineserver pinned to serverCore: guarded CPU per report, the program and the
// wineserver, with the program on that core and on another.
void MeasurePlacements(const Program& example, const Program& reference, const std::string& wineserverPid,
                       int serverCore, int otherCore)
{
    const Program* const programs[] = {&example, &reference};
    Placement placement[2];
    for (int round = 0; round < kRounds; ++round)
    {
        for (int p = 1; p >= 0; --p)
        {
            const Placement one = MeasurePlacement(*programs[p], wineserverPid, serverCore, otherCore);
            placement[p].sameCore += one.sameCore;
            placement[p].otherCore += one.otherCore;
        }
    }
    const char* const prefixes[2] = {"", "reference_"};
    JsonLine json;
    for (int p = 0; p < 2; ++p)
    {
        char key[96];
        std::snprintf(key, sizeof(key), "%scpu_and_wineserver_us_per_report_same_core", prefixes[p]);
        json.Add(key, placement[p].sameCore.TotalUsPerReport(), 2);
        std::snprintf(key, sizeof(key), "%swineserver_us_per_report_same_core", prefixes[p]);
        json.Add(key, placement[p].sameCore.ServerUsPerReport(), 2);
        std::snprintf(key, sizeof(key), "%scpu_and_wineserver_us_per_report_other_core", prefixes[p]);
        json.Add(key, placement[p].otherCore.TotalUsPerReport(), 2);
        std::snprintf(key, sizeof(key), "%swineserver_us_per_report_other_core", prefixes[p]);
        json.Add(key, placement[p].otherCore.ServerUsPerReport(), 2);
    }
    json.Print();

    std::printf("\n%-44s %10s %10s %10s %8s\n", "guarded, CPU per report, us, pinned", "example", "reference", "",
                "ex/ref");
    const Interval* const where[2][2] = {{&placement[0].sameCore, &placement[1].sameCore},
                                         {&placement[0].otherCore, &placement[1].otherCore}};
    const char* const places[2] = {"on the wineserver's core", "on another core"};
    for (int w = 0; w < 2; ++w)
    {
        char label[96];
        std::snprintf(label, sizeof(label), "%s: the program", places[w]);
        Row(label, where[w][0]->CpuUsPerReport(), where[w][1]->CpuUsPerReport(), kNone, 1);
        Row("  the wineserver", where[w][0]->ServerUsPerReport(), where[w][1]->ServerUsPerReport(), kNone, 1);
        Row("  both", where[w][0]->TotalUsPerReport(), where[w][1]->TotalUsPerReport(), kNone, 1);
    }
    Row("both, another core / the wineserver's core",
        Ratio(where[1][0]->TotalUsPerReport(), where[0][0]->TotalUsPerReport()),
        Ratio(where[1][1]->TotalUsPerReport(), where[0][1]->TotalUsPerReport()), kNone, 2, false);
    std::printf("(the wineserver pinned to core %d, the other core %d; over %d alternating rounds of %.1f s)\n",
                serverCore, otherCore, kRounds, placement[0].sameCore.seconds / kRounds);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 7 && std::strcmp(argv[1], "--placement") == 0)
    {
        MeasurePlacements({"example", WindowsPath(argv[2]), true}, {"reference", WindowsPath(argv[3]), true},
                          argv[4], std::atoi(argv[5]), std::atoi(argv[6]));
        return 0;
    }
    if (argc != 4 && argc != 5)
    {
        std::fprintf(stderr, "usage: e2e_figures <multithread_example.exe> <reference_program.exe> "
                             "<baseline_window.exe> [wineserver pid]\n"
                             "       e2e_figures --placement <multithread_example.exe> <reference_program.exe> "
                             "<wineserver pid> <its core> <another core>\n");
        return 2;
    }
    MeasureFigures({"example", WindowsPath(argv[1]), true}, {"reference", WindowsPath(argv[2]), true},
                   {"baseline", WindowsPath(argv[3]), false}, argc == 5 ? argv[4] : "");
    return 0;
}
