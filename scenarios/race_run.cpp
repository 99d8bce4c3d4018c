/*
 * Plays one race on the calling thread, which acts as the UI: it resets the shared globals, starts
 * two workers, may click the button, pumps messages until each worker has reported, stops both
 * workers and drains the queue. RaceUi tells the workers apart by the window a message is for, and
 * works out each report's fate from how the window procedure changed the globals. Two ways of
 * stopping share this path: stoppers when they are given, direct Stop calls when the first one is
 * null.
 */
#include "scenarios/race_run.h"

#include "monitor/counter_monitor.h"
#include "monitor/main_window.h"
#include "race/shared_state.h"
#include "race/worker_thread.h"
#include "scenarios/worker_stopper.h"
#include "scenarios/support/message_pump.h"

namespace
{

// The volatile sink keeps the compiler from removing the loop, which has no other effect.
void Spin(unsigned turns)
{
    volatile unsigned sink = 0;
    for (unsigned i = 0; i < turns; ++i)
        sink = i;
    (void)sink;
}

const char* WorkerName(int which)
{
    return which == 0 ? "increment worker" : "decrement worker";
}

// The UI side of one run: which worker each report came from, and what became of it.
class RaceUi
{
public:
    RaceUi(const PerWorkerWindows& windows, const RaceRunOptions& options, RaceRun& run)
        : windows(windows), options(options), run(run)
    {
    }

    // The worker whose window the message is for: 0 increment, 1 decrement, -1 neither.
    int WorkerOf(const MSG& msg) const
    {
        if (msg.message != WM_COUNTER_REPORT)
            return -1;
        if (msg.hwnd == windows.IncrementWindow())
            return 0;
        if (msg.hwnd == windows.DecrementWindow())
            return 1;
        return -1;
    }

    int& ReportsOf(int which) { return which == 0 ? run.incrementReports : run.decrementReports; }

    // Dispatches a report to MainWndProc and keeps, for each worker's first, what it did.
    void Take(const MSG& msg, int which)
    {
        const int reports = ++ReportsOf(which);
        // Taken before the dispatch, which runs the window procedure to its end on this thread;
        // the fate is the difference between these values and the globals afterwards.
        const DWORD equal = g_equalCount;
        const DWORD unequal = g_unequalCount;
        const BYTE skip = g_skipNextReport;
        DispatchMessageA(&msg);
        ReportFate fate = ReportFate::Ignored;
        // The order matters: a changed tally settles it first. With no tally changed, a skip going
        // from 1 to 0 means this report used it up; failing that, a tag of 0 while g_guarded is 1
        // means it was dropped for its tag.
        if (g_equalCount != equal || g_unequalCount != unequal)
            fate = ReportFate::Tallied;
        else if (skip != 0 && g_skipNextReport == 0)
            fate = ReportFate::DroppedByTheSkip;
        else if (static_cast<LONG>(msg.lParam) != SharedLoad(g_guarded))
            fate = ReportFate::DroppedForItsTag;
        const ReportOutcome report{static_cast<LONG>(msg.wParam), static_cast<LONG>(msg.lParam), fate};
        // Only a worker's first report enters the outcome; later ones just raise the count, which
        // makes OfTheScenario false.
        if (reports == 1)
            (which == 0 ? run.outcome.increment : run.outcome.decrement) = report;
        if (options.note)
            options.note(std::string("the test: the ") + WorkerName(which) + "'s report " + Describe(report));
    }

    std::string Seen() const
    {
        return "the increment worker's reports so far: " + std::to_string(run.incrementReports) +
               ", the decrement worker's: " + std::to_string(run.decrementReports) + ", g_counter " +
               std::to_string(SharedLoad(g_counter)) + ", g_guarded " + std::to_string(SharedLoad(g_guarded));
    }

private:
    const PerWorkerWindows& windows;
    const RaceRunOptions& options;
    RaceRun& run;
};

} // namespace

RaceRun RunRace(const PerWorkerWindows& windows, RaceScenario scenario, const RaceRunOptions& options)
{
    RaceRun run;
    RaceUi ui(windows, options, run);
    // As the program starts, but in the scenario's mode.
    SharedStore(g_counter, static_cast<LONG>(10));
    // All the globals are set before either worker exists, so no cycle can see values left by an
    // earlier run.
    SharedStore(g_guarded, static_cast<LONG>(scenario == RaceScenario::Guarded ? 1 : 0));
    g_skipNextReport = 0;
    g_equalCount = 0;
    g_unequalCount = 0;

    WorkerStopper* const* stoppers = options.stoppers;
    const bool parked = stoppers[0] == nullptr;
    if (!parked)
    {
        // Both calls come before the workers are created, so no report can arrive ahead of them.
        stoppers[0]->Expect();
        stoppers[1]->Expect();
    }
    // A braced list is evaluated left to right, so the increment worker is always created first.
    WorkerThread* workers[2] = {new WorkerThread(IncrementProbe, windows.IncrementWindow()),
                                new WorkerThread(DecrementProbe, windows.DecrementWindow())};

    if (scenario == RaceScenario::ClickToGuarded)
    {
        Spin(options.spinBeforeClick);
        // SendMessageA returns only once the click has been handled, so the switch of mode is over
        // before the loop below takes a report.
        SendMessageA(windows.GuardButton(), BM_CLICK, 0, 0);
    }

    if (options.beforeTakingReports)
        options.beforeTakingReports();
    while (run.failure.empty() && (run.incrementReports == 0 || run.decrementReports == 0))
    {
        MSG msg;
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        // GetMessageA gives 0 for WM_QUIT and -1 for an error; either would leave the wait without
        // its reports, so the run is marked as failed.
        if (got <= 0)
        {
            run.failure =
                "GetMessageA returned " + std::to_string(got) + " while the UI waited for the reports; " + ui.Seen();
            break;
        }
        if (msg.message == WM_STOPPER_GAVE_UP)
        {
            run.failure = std::string("no report from the ") + WorkerName(static_cast<int>(msg.wParam)) + " within " +
                          std::to_string(kGenerousWaitMs / 1000) + " s of the run's start; " + ui.Seen();
            break;
        }
        const int which = ui.WorkerOf(msg);
        if (which < 0)
        {
            DispatchMessageA(&msg);
            continue;
        }
        // The stop is requested before the report is dispatched, so that the time spent in the
        // window procedure does not give the worker room for another cycle.
        if (!parked)
            stoppers[which]->StopSoon(workers[which]);
        ui.Take(msg, which);
    }

    if (parked)
    {
        // As the monitor stops them: the increment worker first.
        workers[0]->Stop();
        workers[1]->Stop();
    }
    else
    {
        for (int which = 0; which < 2; ++which)
        {
            // After a run without failure this is the second request for each worker; it matters
            // when the loop ended early, with a worker whose report never came.
            stoppers[which]->StopSoon(workers[which]);
            if (!stoppers[which]->WaitForStop(kGenerousWaitMs))
            {
                EndStuckRun(std::string("the ") + WorkerName(which) + " did not end within " +
                             std::to_string(kGenerousWaitMs / 1000) + " s of its stop; " + ui.Seen() +
                             (run.failure.empty() ? "" : "; before that: " + run.failure));
            }
        }
    }

    // Whatever else the workers posted before they ended: another cycle, if anything.
    MSG msg;
    // Both workers have ended, so nothing more comes from them and a peek that finds the queue
    // empty is final. Late reports still go through Take, so they are counted.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        const int which = ui.WorkerOf(msg);
        if (which < 0)
            DispatchMessageA(&msg);
        else
            ui.Take(msg, which);
    }
    delete workers[0];
    delete workers[1];

    // Read after the drain, so the tallies and the skip include what late reports did to them.
    run.outcome.equalCount = g_equalCount;
    run.outcome.unequalCount = g_unequalCount;
    run.outcome.counter = SharedLoad(g_counter);
    run.outcome.skipArmed = g_skipNextReport;
    return run;
}
