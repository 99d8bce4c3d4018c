/*
 * Runs a scenario under one thread schedule after another and turns what happened into English.
 * ExploreScenario builds the settings, puts the program's state back before each replay and hands
 * each finished one to its visit step, which gathers check failures, witnesses and outcomes and
 * decides whether the search goes on. The scenario reports through Witness and Outcome, which
 * write file-level state that is read after the replay ends and emptied before the next. If the
 * schedule variable is set in the environment, that one schedule runs instead of a search.
 * TraceNames and Describe supply the wording shared by text traces, failure reports and drawn
 * pictures.
 */
#include "scenarios/support/exploration.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>

#include "race/shared_state.h"
#include "race/worker_thread.h"
#include "scenarios/support/check.h"
#include "scenarios/support/crash_note.h"
#include "scenarios/support/expected_window.h"
#include "scenarios/support/race_state.h"
#include "scenarios/support/schedule_class.h"

namespace
{

// The witnesses and the outcome of the replay running now; read by the exploring thread once it
// has ended.
std::vector<std::string> g_witnesses;
std::string g_outcome;

// ExploreScenario tests this variable against null alone, so a value that is set but empty still
// counts as a schedule to replay.
const char kScheduleVariable[] = "MTE_EXPLORE_SCHEDULE";
const char kWholeTraceVariable[] = "MTE_EXPLORE_WHOLE_TRACE";

// The program's words for what one replay's threads, variables, messages and windows are.
class TraceNames
{
public:
    TraceNames(const Exploration& exploration, const ExploreReplay& replay)
        : exploration(exploration), replay(replay)
    {
    }

    // Any index is accepted: index 0 is the UI thread, and one outside the replay's threads, -1
    // included, becomes "thread -1" instead of an out-of-bounds read. Describe relies on that,
    // since it asks for the other thread's name before it knows whether the step has one.
    std::string Thread(int index) const
    {
        if (index == 0)
            return "UI";
        if (index < 0 || static_cast<std::size_t>(index) >= replay.threads.size())
            return "thread " + std::to_string(index);
        // Names come from the procedure a thread runs, so two threads started on the same
        // procedure read alike in a trace.
        const ThreadProcedure procedure = replay.threads[static_cast<std::size_t>(index)].procedure;
        if (procedure == IncrementProbe)
            return "increment worker";
        if (procedure == DecrementProbe)
            return "decrement worker";
        // The probes are searched before the threads, so a procedure listed in both gets its probe
        // name. The braces copy both lists, which is why the name must leave as a string of its
        // own and not as a reference.
        for (const auto& lists : {exploration.probes, exploration.threads})
        {
            for (const auto& [known, name] : lists)
            {
                if (known == procedure)
                    return name;
            }
        }
        return "thread " + std::to_string(index);
    }

    // `thread` is the one doing the access. It affects the wording alone: a worker reading its own
    // flag gets "its stop flag", while the UI touching the same address gets "the increment
    // worker's stop flag".
    std::string Variable(const volatile void* address, int thread) const
    {
        if (address == &g_counter)
            return "g_counter";
        if (address == &g_guarded)
            return "g_guarded";
        if (address == &g_mutex)
            return "g_mutex";
        // The only shared field of a WorkerThread is its stop flag.
        const auto* byte = static_cast<const volatile char*>(address);
        for (std::size_t i = 0; i < replay.threads.size(); ++i)
        {
            // The argument a thread was started with is taken as the start of its WorkerThread,
            // and an address anywhere within that object's size counts as the flag. Thread 0 is
            // left out because it is the UI. A second shared field in WorkerThread would be
            // reported as the stop flag too, so this test would have to change with it.
            const auto* start = static_cast<const char*>(replay.threads[i].argument);
            if (start != nullptr && i != 0 && byte >= start && byte < start + sizeof(WorkerThread))
                return static_cast<int>(i) == thread ? "its stop flag" : "the " + Thread(static_cast<int>(i)) + "'s stop flag";
        }
        std::ostringstream unknown;
        // The cast drops volatile because a stream would otherwise convert a pointer to volatile
        // to bool and print 1 instead of the address.
        unknown << "the variable at " << const_cast<const void*>(address);
        return unknown.str();
    }

    static std::string Message(const ExploreEvent& event)
    {
        switch (event.message)
        {
        case WM_COUNTER_REPORT:
            // The count travels in an unsigned wParam; the cast to LONG brings the sign back, so
            // 0xFFFFFFFF prints as -1 and not as 4294967295.
            return "report " + std::to_string(static_cast<LONG>(event.wParam)) + " (tag " +
                   std::to_string(static_cast<long long>(event.lParam)) + ")";
        case BM_CLICK:
            return "BM_CLICK";
        case WM_CLOSE:
            return "WM_CLOSE";
        case WM_QUIT:
            return "WM_QUIT";
        case WM_GETTEXT:
            return "WM_GETTEXT";
        case WM_SETTEXT:
            return "WM_SETTEXT";
        // The low word of a WM_COMMAND's wParam is the control's id and the high word its
        // notification code.
        case WM_COMMAND:
            return "WM_COMMAND " + std::to_string(LOWORD(event.wParam)) + " (code " +
                   std::to_string(HIWORD(event.wParam)) + ")";
        }
        char text[32];
        std::snprintf(text, sizeof(text), "message 0x%04X", event.message);
        return text;
    }

    static std::string Window(const ExploreEvent& event)
    {
        switch (event.windowId)
        {
        case 0:
            // An id of 0 covers two cases: a message posted to a thread, which has no window
            // address, and the main window itself. The two caption labels have no case here and
            // read as "control 101" and "control 102".
            return event.address == nullptr ? "a thread's queue" : "the window";
        case expected::IDC_EQUAL_COUNT:
            return "the equal count";
        case expected::IDC_UNEQUAL_COUNT:
            return "the unequal count";
        case expected::IDC_GUARD_BUTTON:
            return "the button";
        }
        return "control " + std::to_string(event.windowId);
    }

private:
    // Both are references, so a TraceNames must not outlive the exploration and the replay it was
    // made from.
    const Exploration& exploration;
    const ExploreReplay& replay;
};

std::string WaitResult(long long result)
{
    // Narrowing to DWORD makes WAIT_FAILED, which is all ones, match whether it was recorded as -1
    // or as 4294967295.
    switch (static_cast<DWORD>(result))
    {
    case WAIT_OBJECT_0:
        return "WAIT_OBJECT_0";
    case WAIT_ABANDONED:
        return "WAIT_ABANDONED";
    case WAIT_TIMEOUT:
        return "WAIT_TIMEOUT";
    case WAIT_FAILED:
        return "WAIT_FAILED";
    }
    return std::to_string(result);
}

// A value loaded or stored; g_mutex holds a pointer, which says nothing as a number.
std::string ValueOf(const ExploreEvent& event)
{
    if (event.address == &g_mutex)
        return event.value == 0 ? "null" : "the mutex";
    return std::to_string(event.value);
}

// Gives a phrase without its subject; the caller puts the thread's name in front. Stressed and the
// drawn pictures work on the same phrase, so a change of wording here reaches them as well.
std::string Describe(const ExploreEvent& event, const TraceNames& names)
{
    const std::string other = names.Thread(event.other);
    switch (event.op)
    {
    case ExploreOp::Load:
        return "reads " + names.Variable(event.address, event.thread) + " = " + ValueOf(event);
    case ExploreOp::Store:
        return "writes " + names.Variable(event.address, event.thread) + " = " + ValueOf(event);
    case ExploreOp::InterlockedIncrement:
        return "InterlockedIncrement(" + names.Variable(event.address, event.thread) + ") -> " +
               std::to_string(event.value);
    case ExploreOp::InterlockedDecrement:
        return "InterlockedDecrement(" + names.Variable(event.address, event.thread) + ") -> " +
               std::to_string(event.value);
    case ExploreOp::InterlockedExchange:
    case ExploreOp::InterlockedExchangeAdd:
    case ExploreOp::InterlockedCompareExchange:
        return "an interlocked exchange on " + names.Variable(event.address, event.thread) + " -> " +
               std::to_string(event.value);
    case ExploreOp::Wait:
        // Only the results with a plain meaning for a mutex or a thread get a sentence of their
        // own. The rest, such as a failed wait on a mutex, drop through to the general line that
        // names the result.
        if (event.object == Kind::Mutex)
        {
            if (event.value == WAIT_OBJECT_0)
                return "takes the mutex";
            if (event.value == WAIT_ABANDONED)
                return "takes the mutex, abandoned by a thread that ended holding it (WAIT_ABANDONED)";
        }
        if (event.object == Kind::Thread && event.value == WAIT_OBJECT_0)
            return "joins the " + other + ", which has ended";
        if (event.object == Kind::Thread && event.value == WAIT_TIMEOUT)
            return "finds the " + other + " still running";
        return "WaitForSingleObject -> " + WaitResult(event.value);
    case ExploreOp::WaitBlocked:
        // A negative `other` means no holder was recorded, and the phrase then stops at "waits for
        // the mutex".
        if (event.object == Kind::Mutex)
            return "waits for the mutex" + (event.other >= 0 ? ", held by the " + other : std::string());
        if (event.object == Kind::Thread)
            return "waits for the " + other + " to end";
        return "waits for an object to be signalled";
    case ExploreOp::ReleaseMutex:
        return event.value != 0 ? "releases the mutex" : "ReleaseMutex fails: it does not hold the mutex";
    case ExploreOp::SetEvent:
        return "sets an event";
    case ExploreOp::ResetEvent:
        return "resets an event";
    case ExploreOp::CloseHandle:
        return event.object == Kind::Thread ? "closes its handle of the " + other
                                                     : std::string("closes a handle");
    case ExploreOp::Post:
        return "posts " + TraceNames::Message(event) + " to " + TraceNames::Window(event) +
               (event.value != 0 ? "" : ": lost, the window is gone or its queue is full");
    case ExploreOp::PeekMessage:
        // A value of 0 means no message was there. Otherwise the peek took one and shares
        // GetMessage's wording by falling through.
        if (event.value == 0)
            return "finds its queue empty";
        [[fallthrough]];
    case ExploreOp::GetMessage:
        return "takes " + TraceNames::Message(event) + " from its queue";
    case ExploreOp::GetMessageBlocked:
        return "waits for a message: its queue is empty";
    case ExploreOp::Send:
        return "sends " + TraceNames::Message(event) + " to " + TraceNames::Window(event);
    case ExploreOp::SendBlocked:
        return "waits for the " + other + " to handle it";
    case ExploreOp::SendHandled:
        return "handles " + TraceNames::Message(event) + " to " + TraceNames::Window(event) + ", sent by the " + other;
    case ExploreOp::Sleep:
        return "Sleep(1)";
    case ExploreOp::Park:
        return "has run its " + std::to_string(event.value) + (event.value == 1 ? " cycle" : " cycles") +
               ": parked until its stop is requested";
    case ExploreOp::Start:
        return "starts the " + other;
    case ExploreOp::End:
        return "ends";
    case ExploreOp::DestroyWindow:
        return "destroys " + TraceNames::Window(event) + "; posts to it fail from now on";
    case ExploreOp::MakeHandle:
        return std::string("makes ") + (Info(event.object).made != nullptr ? Info(event.object).made : "a handle");
    case ExploreOp::CreateWindow:
        return "creates " + TraceNames::Window(event);
    case ExploreOp::Retitle:
        return "gives " + TraceNames::Window(event) + " a new title";
    case ExploreOp::ReadWindowTree:
        if (event.text == "FindWindowA" || event.text == "EnumThreadWindows")
            return event.text + std::string(event.value != 0 ? " finds the window" : " finds no window");
        if (event.text == "GetDlgItem")
            return "GetDlgItem finds " + (event.value != 0 ? TraceNames::Window(event) : "no such control");
        return event.text + " of " + TraceNames::Window(event) + (event.value != 0 ? "" : ": none");
    case ExploreOp::QueueStatus:
        return "looks at its queue (GetQueueStatus)";
    case ExploreOp::Resume:
    case ExploreOp::Suspend:
    {
        // The value is the suspend count from before the call, as both functions return it: all
        // ones means failure, and 0 from ResumeThread means that the thread was already running.
        // The failure test has to come first, or it would be printed as a count of 4294967295.
        const bool resume = event.op == ExploreOp::Resume;
        if (event.value == static_cast<DWORD>(-1))
            return std::string(resume ? "ResumeThread" : "SuspendThread") + " fails";
        if (resume && event.value == 0)
            return "resumes the " + other + ", which was not suspended";
        return std::string(resume ? "resumes" : "suspends") + " the " + other + " (suspended " +
               std::to_string(event.value) + " times before)";
    }
    case ExploreOp::ExitCode:
        return "GetExitCodeThread of the " + other + ": " +
               (event.value == STILL_ACTIVE ? std::string("still active") : "ended with " + std::to_string(event.value));
    case ExploreOp::WaitUntil:
        return "waits until " + event.text;
    case ExploreOp::Note:
        return event.text;
    }
    return "?";
}

// Steps of a long trace kept at its start and at its end; what lies between is left out.
constexpr std::size_t kTraceHead = 40;
constexpr std::size_t kTraceTail = 100;

// Unset, empty and "0" all mean no; any other value, even "no", asks for whole traces.
bool WholeTrace()
{
    const char* const whole = std::getenv(kWholeTraceVariable);
    return whole != nullptr && *whole != '\0' && std::string(whole) != "0";
}

// Prints one line per step, with a line ahead of each step that a preemption led to. `whole` turns
// the cut off.
std::string FormatTrace(const Exploration& exploration, const ExploreReplay& replay, bool whole)
{
    const TraceNames names(exploration, replay);
    // With 40 steps kept at the start and 100 at the end, a trace of 160 steps is still printed
    // whole, while one of 161 is cut and loses 21.
    const std::size_t count = replay.events.size();
    // Cut only where that leaves out more than it adds.
    const bool cut = !whole && count > kTraceHead + kTraceTail + 20;
    std::ostringstream out;
    std::size_t nextSwitch = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (cut && i == kTraceHead)
        {
            // For 200 steps, `resume` is 100, so steps 40 to 99 are left out and 60 is the number
            // printed. The loop then goes on in the same pass with step 100, which is why `i` is
            // set to `resume` and not to one before it.
            const std::size_t resume = count - kTraceTail;
            out << "      ... " << resume - kTraceHead << " steps left out (" << kWholeTraceVariable
                << "=1 prints every one) ...\n";
            i = resume;
            // Switches inside the gap must be passed over: the loop below matches by equality, so
            // an index left on an earlier switch would hide every later preemption. One right
            // before step `resume` is kept.
            while (nextSwitch < replay.switches.size() && replay.switches[nextSwitch].beforeEvent < i)
                ++nextSwitch;
        }
        // Relies on the switches being in order of the step they precede. Those that are not
        // preemptions are stepped over without a line.
        for (; nextSwitch < replay.switches.size() && replay.switches[nextSwitch].beforeEvent == i; ++nextSwitch)
        {
            const ExploreSwitch& change = replay.switches[nextSwitch];
            if (change.preemption)
                out << "      -- preemption: the " << names.Thread(change.to) << " runs, the "
                    << names.Thread(change.from) << " could have gone on --\n";
        }
        const ExploreEvent& event = replay.events[i];
        out << "  " << names.Thread(event.thread) << ": " << Describe(event, names) << '\n';
    }
    return out.str();
}

// A step a reader must not miss: a report other than 10 posted, one tallied as unequal.
bool Stressed(const ExploreEvent& event, const std::string& text)
{
    if (event.op == ExploreOp::Post && event.message == WM_COUNTER_REPORT && static_cast<LONG>(event.wParam) != 10)
        return true;
    // The case matters: capitals mark a note about a wrong tally, while the ordinary phrase "the
    // unequal count" names a control and must not match.
    return text.find("UNEQUAL") != std::string::npos;
}

// An empty string means the replay ran to its end; visit takes anything else as a failure.
// `maxSteps` serves only the wording of the step limit, so it should be the limit the replay ran
// under.
std::string DescribeOutcome(const Exploration& exploration, const ExploreReplay& replay, std::size_t maxSteps)
{
    const TraceNames names(exploration, replay);
    switch (replay.outcome)
    {
    case ReplayOutcome::Completed:
        return {};
    case ReplayOutcome::Deadlock:
    {
        std::string text = "deadlock: every thread that has not ended is blocked:\n";
        // blockedAt has one entry per thread: the index of the step it is blocked at, or a
        // negative number if there is none. With {12, -1, 30}, the text names the UI with step 12
        // and thread 2 with step 30, and passes over thread 1.
        for (std::size_t i = 0; i < replay.blockedAt.size(); ++i)
        {
            const long at = replay.blockedAt[i];
            if (at >= 0 && static_cast<std::size_t>(at) < replay.events.size())
                text += "  " + names.Thread(static_cast<int>(i)) + " " +
                        Describe(replay.events[static_cast<std::size_t>(at)], names) + '\n';
        }
        return text;
    }
    case ReplayOutcome::TooLong:
        return "too long: the replay went past " + std::to_string(maxSteps) +
               " steps, counting every step whether or not another thread could have run. A loop that never "
               "ends? A worker is parked at the Sleep that ends its last cycle; one that never sleeps, or goes on "
               "once its stop is asked for, runs on. Its last steps show which.\n";
    case ReplayOutcome::Diverged:
        return "the schedule could not be followed: " + replay.refused +
               "\n(the scenario did not run the same way again, or the schedule string is not one this scenario "
               "gave)\n";
    }
    return {};
}

// The settings that searching and playing back have in common. It sets no beforeEachReplay, so a
// caller that runs replays must add one that calls PutBack.
ExploreSettings SettingsFor(const Exploration& exploration)
{
    ExploreSettings settings;
    settings.preemptionBound = exploration.preemptions;
    settings.cycles = exploration.cycles;
    settings.boundedProcedures = {IncrementProbe, DecrementProbe};
    for (const auto& probe : exploration.probes)
        settings.boundedProcedures.push_back(probe.first);
    // The argument is cast without a check, so a thread this is asked about must have been started
    // with a WorkerThread as its argument.
    settings.stopRequested = [](void* argument) { return static_cast<const WorkerThread*>(argument)->StopRequested(); };
    settings.onEvent = exploration.observer;
    return settings;
}

// Puts the program's state back before a replay.
void PutBack(const Exploration& exploration)
{
    // The general reset comes first so that the exploration's own beforeEach can build on it and
    // has the last word. The witnesses and the outcome are emptied after both, so nothing reported
    // during the set-up counts for the replay.
    ResetRaceState();
    if (exploration.beforeEach)
        exploration.beforeEach();
    g_witnesses.clear();
    g_outcome.clear();
}

// Whether schedule `a` ("2:2,5:1") makes its choices earlier than `b` does: at the first choice where
// they differ, `a`'s comes first, or picks the lower thread.
bool EarlierChoices(const std::string& a, const std::string& b)
{
    // Schedules are compared as lists of numbers, not as text: "9:1" comes before "10:1", though
    // as strings it would be the other way round. A piece without a colon is skipped, and a
    // schedule that is the beginning of a longer one counts as earlier.
    const auto choices = [](const std::string& schedule) {
        std::vector<std::pair<long, long>> list;
        std::istringstream in(schedule);
        std::string pair;
        while (std::getline(in, pair, ','))
        {
            const std::size_t colon = pair.find(':');
            if (colon != std::string::npos)
                list.emplace_back(std::atol(pair.c_str()), std::atol(pair.c_str() + colon + 1));
        }
        return list;
    };
    return choices(a) < choices(b);
}

std::string Preemptions(int count)
{
    return std::to_string(count) + (count == 1 ? " preemption" : " preemptions");
}

} // namespace

std::string StepInWords(const Exploration& exploration, const ExploreReplay& replay, const ExploreEvent& event)
{
    return Describe(event, TraceNames(exploration, replay));
}

std::string ThreadInWords(const Exploration& exploration, const ExploreReplay& replay, int thread)
{
    return TraceNames(exploration, replay).Thread(thread);
}

std::string MessageInWords(const ExploreEvent& event)
{
    return TraceNames::Message(event);
}

std::string ReplayEndInWords(const Exploration& exploration, const ExploreReplay& replay)
{
    // The settings are built again just to learn the step limit that the text for a replay that
    // ran too long quotes.
    return DescribeOutcome(exploration, replay, SettingsFor(exploration).maxSteps);
}

ExploreSettings PlaySettings(const Exploration& exploration)
{
    ExploreSettings settings = SettingsFor(exploration);
    // The lambda keeps a reference to the exploration, which must therefore live as long as the
    // settings returned here. The schedule it is given is not used, and no crash note is set on
    // this path.
    settings.beforeEachReplay = [&exploration](const std::string&) { PutBack(exploration); };
    return settings;
}

std::string ExploreHarness::TakeFailures()
{
    return TakeCheckFailures();
}

// Runs the search with nothing around it. ExploreScenario passes its whole search through here, so
// an implementation that did not call it would leave a result with no schedules.
void ExploreHarness::Around(const std::function<void()>& search)
{
    search();
}

std::string TakeReplayOutcome()
{
    // A moved-from string is valid but its contents are unspecified, hence the explicit clear. The
    // witnesses go too, so that neither leaks into whatever runs next.
    std::string outcome = std::move(g_outcome);
    g_outcome.clear();
    g_witnesses.clear();
    return outcome;
}

// Works in two passes: the first finds which steps to draw, the second walks all steps from the
// beginning, because the counter's value and the place in the list of switches must be carried
// through the steps that are not drawn.
TracePicture DrawnTrace(const Exploration& exploration, const ExploreReplay& replay, const std::string& title,
                        const std::string& subtitle)
{
    const TraceNames names(exploration, replay);
    TracePicture picture;
    picture.title = title;
    picture.subtitle = subtitle + " Schedule '" + replay.schedule + "', " + Preemptions(replay.preemptions) + ".";
    for (std::size_t thread = 0; thread < replay.threads.size(); ++thread)
        picture.lanes.push_back(names.Thread(static_cast<int>(thread)));
    // Picks the operations whose recorded value is also the counter's value once the step is done,
    // so the second pass can take it over as it is.
    const auto onCounter = [](const ExploreEvent& event) {
        return event.address == &g_counter &&
               (event.op == ExploreOp::Load || event.op == ExploreOp::Store ||
                event.op == ExploreOp::InterlockedIncrement || event.op == ExploreOp::InterlockedDecrement);
    };
    // Drawn from the first cycle a worker begins (its read of the mode) to the last step of a
    // worker on the counter, or a step that must not be missed, whichever comes later: the set-up
    // before and the tear-down after are left out, as the README's traces leave them out.
    std::size_t first = 0;
    // An empty trace has no last step, and size() - 1 would wrap round to a huge number.
    std::size_t last = replay.events.empty() ? 0 : replay.events.size() - 1;
    bool begun = false;
    std::size_t end = 0;
    for (std::size_t i = 0; i < replay.events.size(); ++i)
    {
        const ExploreEvent& event = replay.events[i];
        if (!begun && event.thread != 0 && event.op == ExploreOp::Load && event.address == &g_guarded)
        {
            first = i;
            begun = true;
        }
        // Moves forward with each match, so it ends on the latest one. A stressed step counts on
        // any thread, which keeps a UI step such as a wrong tally in the picture even after the
        // workers' last access.
        if ((event.thread != 0 && onCounter(event)) || Stressed(event, Describe(event, names)))
            end = i;
    }
    // Without a worker's read of the mode, or when the last match lies before it, `last` stays at
    // the final step and the drawing runs to the end of the trace.
    if (begun && end >= first)
        last = end;
    picture.leftOutBefore = first;
    // With 50 steps of which 12 to 40 are drawn, 12 are left out before and 49 - 40 = 9 after.
    picture.leftOutAfter = replay.events.empty() ? 0 : replay.events.size() - 1 - last;
    // Every replay starts with the counter at rest.
    long long counter = 10;
    std::size_t nextSwitch = 0;
    for (std::size_t i = 0; i < replay.events.size(); ++i)
    {
        PictureStep step;
        // If several preemptions fall before the same step, the last one's text is kept, since a
        // step has room for one.
        for (; nextSwitch < replay.switches.size() && replay.switches[nextSwitch].beforeEvent == i; ++nextSwitch)
        {
            const ExploreSwitch& change = replay.switches[nextSwitch];
            if (change.preemption)
                step.preemption = "preemption: the " + names.Thread(change.to) + " runs, the " +
                                  names.Thread(change.from) + " could have gone on";
        }
        const ExploreEvent& event = replay.events[i];
        step.lane = event.thread;
        step.text = Describe(event, names);
        step.stressed = Stressed(event, step.text);
        // A read of 10 leaves the value at 10 and a write of 11 makes it 11; steps on anything
        // else repeat 11 until the counter is touched again. So a step carries the shared value,
        // not what a worker holds in a local copy.
        if (onCounter(event))
            counter = event.value;
        step.counter = counter;
        step.touchesCounter = onCounter(event);
        if (i >= first && i <= last)
            picture.steps.push_back(std::move(step));
    }
    return picture;
}

// Never cuts, whatever the environment says. The function of the same name without arguments is
// the one that reads the variable.
std::string WholeTrace(const Exploration& exploration, const ExploreReplay& replay)
{
    return FormatTrace(exploration, replay, true);
}

// Says how much ground was covered, for a report. A find that led on to the plain search is
// described by that search's bounds, not as the reduced one.
std::string ExploreResult::Searched() const
{
    std::string text = std::to_string(schedules) + (schedules == 1 ? " schedule" : " schedules");
    if (replayedOne)
        return text;
    if (reduced && simplestSearch == 0)
    {
        text += " of the reduced search, without a bound";
        if (capped)
            text += ", stopped at the cap before the last interleaving";
        else if (exhausted)
            text += ", every interleaving";
        return text;
    }
    // After deepening to 2 with 14 schedules run and none left, this gives "14 schedules within 0
    // to 2 preemptions, every one of them".
    text += " within " + (deepened && preemptions > 0 ? "0 to " + std::to_string(preemptions) + " preemptions"
                                                         : Preemptions(preemptions));
    if (capped)
        text += ", stopped at the cap of " + std::to_string(schedules) + " before the last one";
    else if (exhausted)
        text += ", every one of them";
    return text;
}

// Adds to a list, so one replay may show several things. Naming the same thing twice does no harm,
// because visit replaces an entry only by a strictly simpler one.
void Witness(const std::string& what)
{
    g_witnesses.push_back(what);
}

// Keeps a single text: a second call in the same replay overwrites the first, unlike Witness.
void Outcome(const std::string& what)
{
    g_outcome = what;
}

// There are four ways through: the one schedule from the environment, a collecting run that does
// not stop at a find, the plain search within a bound, and the reduced search followed by a plain
// one for the simplest schedule. All of them feed the same visit step, and the summary line
// printed at the end depends on which was taken.
ExploreResult ExploreScenario(const Exploration& exploration, const std::function<void()>& scenario,
                              ExploreHarness& harness)
{
    ExploreResult result;
    ExploreSettings settings = SettingsFor(exploration);
    const char* const only = std::getenv(kScheduleVariable);
    const bool whole = WholeTrace();

    // Whatever kills the process during a replay, it says first which schedule was running.
    const auto noteCrash = [&](const std::string& schedule) {
        // The two texts differ because a lone replay has its steps on the screen already, while in
        // a search they are lost and the command to repeat it is what helps. The number is one
        // more than the count because visit counts a replay after it has ended.
        if (only != nullptr)
            SetCrashNote("*** The process died in the schedule '" + schedule + "' of \"" + exploration.title +
                         "\"; its steps up to here are printed above.\n");
        else
            SetCrashNote("*** The process died in schedule " + std::to_string(result.schedules + 1) + " of \"" +
                         exploration.title + "\", and the trace with it. Replay it alone:\n  " +
                         harness.ReplayCommand(schedule) + '\n');
    };
    settings.beforeEachReplay = [&](const std::string& schedule) {
        PutBack(exploration);
        noteCrash(schedule);
    };
    settings.onScheduleGrown = noteCrash;
    settings.keepSteps = exploration.classes;
    if (only != nullptr)
    {
        // One schedule: its steps as it runs, so that a crash shows what led to it.
        result.replayedOne = true;
        settings.onSteps = [&exploration](const ExploreReplay& steps) {
            // The flush after each batch matters: steps still in stdout's buffer would vanish if
            // the process died at the next one.
            std::fputs(FormatTrace(exploration, steps, true).c_str(), stdout);
            std::fflush(stdout);
        };
        std::printf("[ explore  ] %s: the one schedule '%s', step by step:\n", exploration.title.c_str(), only);
        std::fflush(stdout);
    }

    // The checks of every replay are taken after it, and the caller gets one report; none left
    // from before counts against the first.
    harness.TakeFailures();
    // Called once for each finished replay; returning false ends the search. It is the one place
    // that counts schedules, on which the cap, the crash note and the summary all depend.
    const auto visit = [&](const ExploreReplay& replay) {
        ++result.schedules;
        const std::string failed = harness.TakeFailures();
        const std::string outcome = DescribeOutcome(exploration, replay, settings.maxSteps);
        for (const std::string& what : g_witnesses)
        {
            // The simplest: the fewest preemptions, then the fewest steps, then the earliest choices.
            const auto found = result.witnessed.find(what);
            // A schedule with no preemption and 200 steps replaces one with 1 preemption and 80
            // steps, because the step count is looked at only between equals.
            if (found == result.witnessed.end() || replay.preemptions < found->second.preemptions ||
                (replay.preemptions == found->second.preemptions &&
                 (replay.events.size() < found->second.events ||
                  (replay.events.size() == found->second.events &&
                   EarlierChoices(replay.schedule, found->second.schedule)))))
                result.witnessed[what] = {replay.schedule, replay.preemptions, replay.events.size(),
                                          FormatTrace(exploration, replay, whole),
                                          harness.ReplayCommand(replay.schedule), replay};
        }
        g_witnesses.clear();
        if (exploration.classes)
        {
            const ReplayClass forms = ClassesOf(replay, ValueOf);
            for (const bool withWaits : {false, true})
            {
                // Each replay is filed twice, by its steps alone and by its steps with the waits.
                // The maps hold a hash of the form, not its text, and the first schedule seen
                // stands for its class.
                auto& runs = withWaits ? result.interleavings : result.classes;
                ExploreResult::ClassRun& run =
                    runs[std::hash<std::string>{}(withWaits ? forms.withWaits : forms.steps)];
                if (run.replays++ == 0)
                    run.schedule = replay.schedule;
            }
        }
        // A deadlock overrides any outcome the scenario reported before it got stuck.
        if (replay.outcome == ReplayOutcome::Deadlock)
            result.outcomes.insert("a deadlock");
        else if (!g_outcome.empty())
            result.outcomes.insert(g_outcome);
        // Both must be empty: a failed check counts in a replay that completed, and so does a
        // deadlock in which no check failed.
        if (failed.empty() && outcome.empty())
            return true;
        result.deadlocked = replay.outcome == ReplayOutcome::Deadlock;
        result.failure = "schedule " + std::to_string(result.schedules) + " (" + Preemptions(replay.preemptions) +
                         ") failed:\n" + failed + outcome;
        if (only != nullptr)
            result.failure += "(its steps are printed above, as they ran)\n";
        else
            result.failure += "trace:\n" + FormatTrace(exploration, replay, whole) + "replay it alone:\n  " +
                              harness.ReplayCommand(replay.schedule) + '\n';
        return false;
    };

    // Each of `until` witnessed by a schedule of at most `bound` preemptions.
    const auto foundWithin = [&](int bound) {
        // With nothing to look for, the loop below would find no gap and return true, and a
        // deepening search would stop before its first schedule.
        if (exploration.until.empty())
            return false;
        for (const std::string& what : exploration.until)
        {
            const auto found = result.witnessed.find(what);
            if (found == result.witnessed.end() || found->second.preemptions > bound)
                return false;
        }
        return true;
    };
    const auto allFound = [&] { return foundWithin(std::numeric_limits<int>::max()); };
    // One search within `bound` (or, with kNoPreemptionBound, the reduced one), up to the cap on
    // schedules left.
    const auto search = [&](int bound, const std::function<bool(const ExploreReplay&)>& onReplay) {
        // The cap covers the whole exploration and not each search: with a cap of 1000 and 300
        // schedules already run, this search gets 700.
        ExploreSettings bounded = settings;
        bounded.preemptionBound = bound;
        bounded.maxSchedules = exploration.maxSchedules - result.schedules;
        if (bound >= 0)
            result.preemptions = bound;
        // A negative bound marks the reduced search, the one whose repeats are added up. It leaves
        // result.preemptions alone, so the caller has to set it.
        const ExploreSummary summary = HostExplore(bounded, scenario, onReplay);
        if (bound < 0)
            result.repeated += summary.repeated;
        result.exhausted = summary.exhausted;
        // Reaching the cap counts as being stopped by it only if the last schedule allowed did not
        // also bring the failure or the final find.
        result.capped = !summary.exhausted && result.schedules >= exploration.maxSchedules && result.Held() &&
                        !allFound();
    };
    // The plain search with 0, 1, ... up to `most` preemptions, until it shows what was found.
    const auto deepen = [&](int most, const std::function<bool()>& shown) {
        result.deepened = true;
        // A bound is raised only after the one below was gone through without a result, so the
        // first bound to show something is also the fewest preemptions it needs.
        for (int bound = 0; bound <= most && !shown() && !result.capped; ++bound)
        {
            search(bound, [&](const ExploreReplay& replay) { return visit(replay) && !shown(); });
            if (!result.Held() || foundWithin(bound))
                break;
        }
    };

    const auto start = std::chrono::steady_clock::now();
    harness.Around([&] {
        if (only != nullptr)
        {
            const ExploreReplay replay = HostExploreReplay(settings, scenario, only);
            // The return value is ignored as there is no search to stop; the call is made for the
            // failures and witnesses it collects.
            visit(replay);
            result.preemptions = replay.preemptions;
        }
        else if (exploration.collect)
        {
            // Here visit is passed on its own, without a test for finds, so the run ends at a
            // failure, at the cap or when no schedules are left.
            result.reduced = exploration.preemptions < 0;
            search(exploration.preemptions, visit);
        }
        else if (exploration.preemptions >= 0)
        {
            if (!exploration.deepen)
                search(exploration.preemptions, visit);
            else
                deepen(exploration.preemptions, allFound);
        }
        else
        {
            // Every interleaving, until a failure or what the row looks for; then the simplest
            // schedule that shows it, by the plain search with no more preemptions than it took.
            result.reduced = true;
            int took = 0;
            search(kNoPreemptionBound, [&](const ExploreReplay& replay) {
                // Set before visit can end the search, so it holds the preemptions of the replay
                // that stopped it, which for a failure is the failing one.
                took = replay.preemptions;
                return visit(replay) && !(exploration.deepen && allFound());
            });
            const bool found = !result.Held() || (exploration.deepen && allFound());
            // What was found first may have needed more preemptions than the last find.
            for (const std::string& what : exploration.until)
            {
                // Take two things sought: the first seen with 3 preemptions, the second in the
                // last replay with 1. The plain search must then be allowed 3, or it could miss
                // the first.
                const auto witnessed = result.witnessed.find(what);
                if (found && witnessed != result.witnessed.end())
                    took = std::max(took, witnessed->second.preemptions);
            }
            if (found && took > 0)
            {
                // The failure is set aside and cleared because deepen stops as soon as the result
                // no longer holds; left in place, it would end the plain search before its first
                // schedule.
                const std::size_t reducedSchedules = result.schedules;
                const std::string failure = std::move(result.failure);
                const bool deadlocked = result.deadlocked;
                result.failure.clear();
                result.deadlocked = false;
                // Finds from the reduced search count here as well. One that took 2 preemptions
                // satisfies the test once the bound is 2, and by then bounds 0 and 1 have been
                // gone through without it.
                deepen(took, [&] { return !result.Held() || foundWithin(result.preemptions); });
                // With 500 schedules from the reduced search and 560 in all, the plain search
                // accounts for 60.
                result.simplestSearch = result.schedules - reducedSchedules;
                if (result.Held() && !failure.empty())
                {
                    // The plain search ran out of schedules before it came to one that fails.
                    result.failure = failure;
                    result.deadlocked = deadlocked;
                }
            }
            else if (found)
            {
                // What was found took no preemption, so no simpler bound exists and the plain
                // search is skipped. The reduced search does not set this field itself.
                result.preemptions = 0;
            }
        }
    });
    // From here on a death has nothing to do with the last schedule, and the note would point to
    // the wrong place.
    ClearCrashNote();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // A failure is named ahead of a find, even if everything sought was witnessed as well.
    const char* const outcome = !result.Held() ? (result.deadlocked ? "a deadlock" : "a failure")
                                : allFound()   ? "found"
                                               : "nothing";
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.2f s, %.0f schedules/s", result.seconds,
                  result.seconds > 0 ? static_cast<double>(result.schedules) / result.seconds : 0.0);
    const std::string repeated =
        result.repeated == 0 ? "" : " (and " + std::to_string(result.repeated) + " that repeated one already run)";
    // Quiet silences searches but not the replay of a single schedule, which somebody asked for by
    // hand. The empty branch keeps the rest of the chain from running.
    if (exploration.quiet && only == nullptr)
    {
    }
    else if (only != nullptr)
    {
        std::string shown;
        for (const auto& [what, witnessed] : result.witnessed)
            shown += (shown.empty() ? ", showing " : " and ") + what;
        std::printf("[ explore  ] %s: the one schedule '%s' (%s): %s%s\n", exploration.title.c_str(), only,
                    Preemptions(result.preemptions).c_str(), result.Held() ? "it held" : outcome, shown.c_str());
    }
    else if (result.reduced && result.Held() && (!exploration.deepen || !allFound()))
    {
        // Repeats are taken off and reported apart: 120 schedules with 20 repeats read as 100
        // interleavings "(and 20 that repeated one already run)".
        const std::size_t interleavings = result.schedules - result.repeated;
        if (result.exhausted)
            std::printf("[ explore  ] %s: %severy interleaving, %zu of them%s, %s\n", exploration.title.c_str(),
                        exploration.deepen ? "nothing in " : "", interleavings, repeated.c_str(), rate);
        else
            std::printf("[ explore  ] %s: %zu interleavings%s, stopped at the cap before the last, %s\n",
                        exploration.title.c_str(), interleavings, repeated.c_str(), rate);
    }
    else if (result.reduced)
    {
        // The reduced search found it; the plain one, bound by bound, found the simplest.
        const std::size_t interleavings = result.schedules - result.simplestSearch - result.repeated;
        const std::string simplest =
            result.simplestSearch == 0
                ? "; it needs no preemption"
                : "; the simplest needs " + Preemptions(result.preemptions) + " (none with fewer: " +
                      std::to_string(result.simplestSearch) + " schedules of the plain search)";
        std::printf("[ explore  ] %s: %s after %zu %s%s%s; %s\n", exploration.title.c_str(), outcome, interleavings,
                    interleavings == 1 ? "interleaving" : "interleavings", repeated.c_str(), simplest.c_str(), rate);
    }
    else if (!exploration.deepen)
    {
        // A search that was neither exhausted nor capped has one cause left on this path, a
        // failure, so that is what the last case says.
        std::printf("[ explore  ] %s: %zu schedules%s within %s, %s\n", exploration.title.c_str(), result.schedules,
                    result.exhausted ? ", every one"
                    : result.capped  ? " (stopped at the cap)"
                                     : " (stopped at a failure)",
                    Preemptions(result.preemptions).c_str(), rate);
    }
    else if (result.Held() && !allFound())
    {
        std::printf("[ explore  ] %s: nothing, %s, %s\n", exploration.title.c_str(), result.Searched().c_str(), rate);
    }
    else
    {
        // Every smaller bound was searched to its end first.
        std::printf("[ explore  ] %s: %s with %s%s after %zu schedules, %s\n", exploration.title.c_str(), outcome,
                    Preemptions(result.preemptions).c_str(), result.preemptions > 0 ? " (none with fewer)" : "",
                    result.schedules, rate);
    }
    // Pushes the summary out now, so that it is not lost in the buffer if a later scenario kills
    // the process.
    std::fflush(stdout);
    return result;
}
