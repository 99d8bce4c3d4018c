/*
 * Lets a person at a terminal decide, choice by choice, which thread of a scenario runs next. The
 * position is nothing but the list of threads chosen so far: each screen replays the scenario from
 * its start with that list and shows the trace, the shared values and the threads that can run.
 * Finished replays are kept by their schedule, so stepping back or picking a thread already looked
 * at runs nothing again. The possible outcomes are fixed before the first screen, from a table or
 * by a bounded search, and each end reached is held against them. A play ends the whole process.
 */
#include "tests/support/schedule_play.h"

#include <execinfo.h>
#include <gtest/gtest-spi.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "race/shared_state.h"

// The sanitizers' symbolizer: every host preset has one. Weak, so that a build without a
// sanitizer still links and only goes without source lines.
extern "C" void __sanitizer_symbolize_pc(void* pc, const char* format, char* out, std::size_t size)
    __attribute__((weak));

namespace
{

// Its presence asks for a play, and its value is the name printed in the command that replays a
// schedule.
const char kPlayVariable[] = "MTE_EXPLORE_PLAY";
// Steps of the trace shown above each choice.
constexpr std::size_t kShownSteps = 12;
// Outcomes listed as not reached yet; the rest are counted.
constexpr std::size_t kListedOutcomes = 12;
// The search that works out a scenario's outcomes, where no table lists them, stops at this many
// interleavings or after this long, whichever comes first: the player waits for it.
constexpr std::size_t kOutcomeSearchCap = 5000;
constexpr double kOutcomeSearchSeconds = 10;

// "race/worker_thread.cpp:23" for a return address in the program's code, or a test's; empty
// for one elsewhere (the stand-in, the support code, the library).
std::string SourceLine(void* pc)
{
    // An address is symbolized once; an empty answer is kept as well, so addresses outside the
    // source tree are not looked up again.
    static std::map<void*, std::string> known;
    const auto found = known.find(pc);
    if (found != known.end())
        return found->second;
    std::string line;
    if (__sanitizer_symbolize_pc != nullptr)
    {
        char text[1024] = {};
        // The call, not the instruction after it.
        __sanitizer_symbolize_pc(static_cast<char*>(pc) - 1, "%s:%l", text, sizeof text);
        line = text;
        // With the root "/src/", "/src/race/a.cpp:23" becomes "race/a.cpp:23", and a path outside
        // the root becomes empty. StepSource relies on this relative form for its prefixes.
        const std::string root = std::string(MTE_SOURCE_DIR) + "/";
        if (line.rfind(root, 0) == 0)
            line.erase(0, root.size());
        else
            line.clear();
    }
    known[pc] = line;
    return line;
}

// The line of the program (race/, monitor/) that made a step, else the test's own line.
std::string StepSource(const std::vector<void*>& pcs)
{
    // The addresses run from the innermost call outwards, so the first program line met is the one
    // nearest to the step. The first test line is only remembered, because a program line may
    // still follow further out.
    std::string test;
    for (void* pc : pcs)
    {
        const std::string line = SourceLine(pc);
        if (line.rfind("race/", 0) == 0 || line.rfind("monitor/", 0) == 0)
            return line;
        if (test.empty() && line.rfind("tests/", 0) == 0 && line.rfind("tests/support/", 0) != 0)
            test = line;
    }
    return test;
}

// {0, 2} becomes "0 2"; an empty list gives an empty text.
std::string Joined(const std::vector<int>& threads)
{
    std::string text;
    for (const int thread : threads)
        text += (text.empty() ? "" : " ") + std::to_string(thread);
    return text;
}

// One session of play. `picks` is the whole position; what a screen shows is derived from the
// replay of those picks, so the commands only edit that list. Replays are never dropped during the
// session, and the outcomes reached stay counted when the player steps back or starts again.
class Play
{
public:
    Play(const Exploration& exploration, const std::function<void()>& scenario, std::string name)
        : exploration(exploration), scenario(scenario), name(std::move(name)), settings(PlaySettings(exploration)),
          clear(isatty(STDOUT_FILENO) != 0)
    {
        // The player may switch threads as often as they like, so a bound on preemptions must not
        // refuse a pick.
        settings.preemptionBound = kNoPreemptionBound;
        // The exploration may have an observer of its own; it is kept and called after the
        // recording. The hooks hold `this`, so a Play must stay where it was built.
        const auto observer = settings.onEvent;
        settings.onEvent = [this, observer](const ExploreEvent& event) {
            if (recording != nullptr)
            {
                // The stack has to be taken inside the callback, while the calls that led to the
                // event are still on it. At most 48 frames are kept. SourceOf pairs these entries
                // with events by counting, so each event that is not a note must add exactly one.
                std::vector<void*> pcs(48);
                pcs.resize(static_cast<std::size_t>(backtrace(pcs.data(), static_cast<int>(pcs.size()))));
                recording->pcs.push_back(std::move(pcs));
            }
            if (observer)
                observer(event);
        };
        // Snapshots are stored in the order of the choices, so entry n shows the state at choice
        // n; ShowChoice reads it by that index.
        settings.onChoice = [this](std::size_t) {
            if (recording != nullptr)
                recording->atChoice.push_back(Now());
        };
    }

    // Works out the outcomes, takes over a given schedule if there is one, then reads a command
    // for each screen until q or the end of input. Apart from Quit's last line, the commands
    // answer through `message`, which the next screen shows once.
    void Run(const char* schedule)
    {
        WorkOutOutcomes();
        if (schedule != nullptr)
        {
            const Replayed& given = Replay(schedule);
            if (given.replay.outcome == ReplayOutcome::Diverged)
            {
                // _Exit need not flush the streams, so the error is flushed by hand. Status 2
                // stands for a refused schedule from the caller, 3 for one that the play made
                // itself, and 0 for a play that ended normally.
                std::printf("error: the schedule '%s' is refused: %s\n", schedule, given.replay.refused.c_str());
                std::fflush(stdout);
                std::_Exit(2);
            }
            // Every choice of the run is taken, those made by default included, so the play opens
            // at the end of the given schedule and u walks back from there.
            for (const ExploreChoice& choice : given.replay.choices)
                picks.push_back(choice.chosen);
        }
        std::string message;
        if (schedule != nullptr)
        {
            message = std::string("replayed '") + schedule + "'";
            // The same schedule may be written several ways; what the play prints from here on
            // is its shortest form, and the learner is told so rather than left to wonder.
            const std::string shortest = PlayedSchedule(Replay(picks).replay, picks.size());
            if (shortest != schedule)
                message += ", written shortest as '" + shortest +
                           "' (its pairs in the order of their choices, without those that name the thread that goes on anyway)";
        }
        for (;;)
        {
            const bool ended = Show(message);
            message.clear();
            std::printf("> ");
            std::fflush(stdout);
            std::string line;
            if (!std::getline(std::cin, line))
            {
                std::printf("\n");
                Quit();
                return;
            }
            // A blank line makes the search return npos, which erases everything, and the next
            // line then erases from npos + 1, which is 0. So blanks count as Enter alone, and "  1
            // \r" becomes "1".
            line.erase(0, line.find_first_not_of(" \t"));
            line.erase(line.find_last_not_of(" \t\r") + 1);
            if (line == "q")
            {
                Quit();
                return;
            }
            if (line == "?" || line == "h")
                message = Help();
            else if (line == "u")
            {
                if (picks.empty())
                    message = "nothing to step back: this is the first choice";
                else
                    picks.pop_back();
            }
            else if (line == "r")
                picks.clear();
            else if (line == "e")
            {
                if (!ended)
                {
                    // Past the forced picks the replay has already gone on by default, so its
                    // remaining choices are simply copied. With 2 picks and 5 choices, picks 2 to
                    // 4 are added and the next screen is the end. The reference stays valid, since
                    // changing `picks` does not touch the stored replays.
                    const Replayed& run = Replay(picks);
                    for (std::size_t i = picks.size(); i < run.replay.choices.size(); ++i)
                        picks.push_back(run.replay.choices[i].chosen);
                }
            }
            else if (ended)
                message = line.empty() ? "the run has ended: u steps back, r starts again, q quits"
                                       : "not a command at the end: '" + line + "' (u, r, q; ? for help)";
            else
                message = Choose(line);
        }
    }

private:
    // The shared values at one moment. They are copied because the globals are overwritten by the
    // next replay, while a stored run can be shown much later.
    struct Snapshot
    {
        LONG counter = 0;
        LONG guarded = 0;
        std::string tallies;
    };

    // All that is kept of one run of the scenario, enough to show any of its choices or its end
    // without running it again.
    struct Replayed
    {
        ExploreReplay replay;
        std::vector<Snapshot> atChoice;
        Snapshot atEnd;
        // The return addresses of each event that is not a note, in order.
        std::vector<std::vector<void*>> pcs;
        std::string outcome;
        std::string failures;
    };

    // Must be called while the replay in question is the latest one to have run, for it reads the
    // live globals. An exploration without tallies leaves that text empty.
    Snapshot Now() const
    {
        Snapshot now;
        now.counter = SharedLoad(g_counter);
        now.guarded = SharedLoad(g_guarded);
        if (exploration.tallies)
            now.tallies = exploration.tallies();
        return now;
    }

    // {0, 1, 1} becomes "0:0,1:1,2:1". Default choices are written too, unlike in PlayedSchedule,
    // so each list of picks has one text, which also serves as its key among the stored replays.
    static std::string Text(const std::vector<int>& picks)
    {
        std::string text;
        for (std::size_t i = 0; i < picks.size(); ++i)
            text += (i == 0 ? "" : ",") + std::to_string(i) + ":" + std::to_string(picks[i]);
        return text;
    }

    const Replayed& Replay(const std::vector<int>& forced) { return Replay(Text(forced)); }

    // Runs the scenario under `schedule`, or returns the stored run of the same text. Two
    // spellings of one schedule are stored apart. The returned reference lasts as long as the
    // Play, even when further replays are added.
    const Replayed& Replay(const std::string& schedule)
    {
        auto& slot = replays[schedule];
        if (slot)
            return *slot;
        slot = std::make_unique<Replayed>();
        ::testing::TestPartResultArray checks;
        {
            // A check that fails in a replay is something to show to the player, so it is
            // collected here instead of failing the surrounding test.
            const ::testing::ScopedFakeTestPartResultReporter intercept(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &checks);
            // The hooks write into this run only between these two assignments.
            recording = slot.get();
            slot->replay = HostExploreReplay(settings, scenario, schedule);
            recording = nullptr;
        }
        // Read at once, before another replay can change the globals or leave an outcome of its
        // own.
        slot->atEnd = Now();
        slot->outcome = OutcomeOf(slot->replay);
        slot->failures = FailuresSince(checks, 0);
        return *slot;
    }

    std::string OutcomeOf(const ExploreReplay& replay) const
    {
        // Taken before the way the run ended is looked at, so that it is taken once for each
        // replay, also after a deadlock, whose outcome is named by its ending instead.
        std::string outcome = TakeReplayOutcome();
        if (replay.outcome == ReplayOutcome::Deadlock)
            return "a deadlock";
        if (replay.outcome == ReplayOutcome::TooLong)
            return "too long";
        return outcome.empty() ? "(the scenario names no outcome)" : outcome;
    }

    // Fills `outcomes`, whose order gives the numbers shown to the player. A table is used as it
    // stands, and `allKnown` then stays true; otherwise a search collects the distinct outcomes.
    void WorkOutOutcomes()
    {
        if (!exploration.table.empty())
        {
            outcomes = exploration.table;
            fromTable = true;
            return;
        }
        std::printf("working out every outcome of \"%s\" (every interleaving, up to %zu or %.0f s)...\n",
                    exploration.title.c_str(), kOutcomeSearchCap, kOutcomeSearchSeconds);
        std::fflush(stdout);
        // Built afresh instead of copied from `settings`, so the search does not carry the
        // recording hooks.
        ExploreSettings search = PlaySettings(exploration);
        search.maxSchedules = kOutcomeSearchCap;
        std::set<std::string> found;
        ::testing::TestPartResultArray checks;
        ExploreSummary summary;
        {
            const ::testing::ScopedFakeTestPartResultReporter intercept(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &checks);
            const auto start = std::chrono::steady_clock::now();
            summary = HostExplore(search, scenario, [&](const ExploreReplay& replay) {
                found.insert(OutcomeOf(replay));
                // The time is looked at after each replay, so the search can overrun the limit by
                // the length of one replay. Returning false stops it.
                const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
                return spent.count() < kOutcomeSearchSeconds;
            });
        }
        // The set hands them over sorted and without duplicates, so the numbers follow the text
        // and not the order of discovery.
        outcomes.assign(found.begin(), found.end());
        // A deadlock ends a search, and the cap may too: there may be more.
        allKnown = summary.exhausted;
        searched = summary.schedules;
        // A deadlock that was found explains the early stop only if the search was in fact cut
        // short.
        stoppedAtDeadlock = found.count("a deadlock") != 0 && !summary.exhausted;
    }

    // "row 2 of its table", "outcome 3 of 61", or that it is none of them.
    std::string Place(const std::string& outcome) const
    {
        // Numbers start at 1: the first entry is "row 1 of its table", or "outcome 1" when a
        // search found it.
        const auto found = std::find(outcomes.begin(), outcomes.end(), outcome);
        if (found == outcomes.end())
            return fromTable ? "NOT in its table" : "not among those the search found";
        const auto index = static_cast<std::size_t>(found - outcomes.begin()) + 1;
        return (fromTable ? "row " : "outcome ") + std::to_string(index) + (fromTable ? " of its table" : "");
    }

    // Adds the chosen thread to `picks` and returns an empty text, or leaves `picks` alone and
    // returns what was wrong. Must not be called at the end of the run, where no choice stands at
    // picks.size(); Run sees to that.
    std::string Choose(const std::string& line)
    {
        const Replayed& run = Replay(picks);
        const ExploreChoice& choice = run.replay.choices[picks.size()];
        int thread = -1;
        // Enter alone keeps the current thread going, or takes the first that can run when the
        // current one cannot.
        if (line.empty())
            thread = choice.current >= 0 ? choice.current : choice.Runnable().front();
        else
        {
            char* end = nullptr;
            const long number = std::strtol(line.c_str(), &end, 10);
            // The whole line must be a number: "x" stops at its start and "1x" before its end, and
            // both are refused.
            if (end == line.c_str() || *end != '\0')
                return "not a command: '" + line + "' (a thread's number, Enter, u, e, r, q; ? for help)";
            thread = static_cast<int>(number);
        }
        // The set holds one bit per thread, so 5 means that threads 0 and 2 can run. The range is
        // tested first because a shift by a negative or too large count is undefined.
        if (thread < 0 || thread >= 64 || ((choice.runnableSet >> thread) & 1u) == 0)
            return "thread " + line + " cannot run here; threads that can: " + Joined(choice.Runnable());
        picks.push_back(thread);
        return {};
    }

    std::string Help() const
    {
        return "at a choice: a thread's number runs that thread's next step; Enter runs the one marked\n"
               "  'goes on' (the running thread if it can, else the first); e runs the rest by default;\n"
               "  u steps back one choice; r starts again; q quits (so does the end of input).\n"
               "A preemption is a switch away from a thread that could have gone on.";
    }

    // The source line of one event of a replay, from the return addresses kept for it.
    std::string SourceOf(const Replayed& run, std::size_t event) const
    {
        // Return addresses are kept only for events that are not notes, so the index among them is
        // the number of such events before this one. For note, step, note, step, the event at 3
        // has one before it and uses entry 1. A note, or an event without an entry, has no source.
        std::size_t visible = 0;
        for (std::size_t i = 0; i < event; ++i)
            visible += run.replay.events[i].op != ExploreOp::Note ? 1 : 0;
        if (run.replay.events[event].op == ExploreOp::Note || visible >= run.pcs.size())
            return {};
        return StepSource(run.pcs[visible]);
    }

    // Prints the events before `end`, at most the last kShownSteps of them: with an `end` of 30,
    // events 18 to 29.
    void ShowTrace(const Replayed& run, std::size_t end) const
    {
        const ExploreReplay& replay = run.replay;
        const std::size_t from = end > kShownSteps ? end - kShownSteps : 0;
        std::printf("steps so far: %zu%s\n", end, from > 0 ? ", the last of them:" : "");
        std::size_t nextSwitch = 0;
        for (std::size_t i = from; i < end; ++i)
        {
            // Steps over every switch up to this event, including those from before the shown
            // part, and prints only a preemption that falls right here. This needs the switches in
            // the order of their events.
            for (; nextSwitch < replay.switches.size() && replay.switches[nextSwitch].beforeEvent <= i; ++nextSwitch)
            {
                const ExploreSwitch& change = replay.switches[nextSwitch];
                if (change.beforeEvent == i && change.preemption)
                    std::printf("      -- preemption: the %s runs, the %s could have gone on --\n",
                                ThreadInWords(exploration, replay, change.to).c_str(),
                                ThreadInWords(exploration, replay, change.from).c_str());
            }
            const ExploreEvent& event = replay.events[i];
            const std::string source = SourceOf(run, i);
            std::printf("  %s: %s%s\n", ThreadInWords(exploration, replay, event.thread).c_str(),
                        StepInWords(exploration, replay, event).c_str(),
                        source.empty() ? "" : ("   [" + source + "]").c_str());
        }
    }

    // Prints the shared values from the snapshot and rebuilds the message queues from the first
    // `end` events, so that both show the same moment even though the stored run goes on beyond
    // it.
    void ShowState(const Replayed& run, const Snapshot& now, std::size_t end) const
    {
        const ExploreReplay& replay = run.replay;
        std::printf("g_counter %ld, g_guarded %ld%s%s\n", static_cast<long>(now.counter),
                    static_cast<long>(now.guarded), now.tallies.empty() ? "" : "; ", now.tallies.c_str());
        // Each thread's queue, from the posts and retrievals so far.
        std::map<int, std::vector<const ExploreEvent*>> queues;
        for (std::size_t i = 0; i < end; ++i)
        {
            // A post counts only if its value is nonzero and its queue is known. A peek removes a
            // message only if it found one and takes it; otherwise the message stays in the queue.
            const ExploreEvent& event = replay.events[i];
            if (event.op == ExploreOp::Post && event.value != 0 && event.queue >= 0)
                queues[event.queue].push_back(&event);
            else if (event.op == ExploreOp::GetMessage || (event.op == ExploreOp::PeekMessage && event.value != 0 && event.takes))
            {
                auto& queue = queues[event.thread];
                // Equal posts cannot be told apart, so the oldest match is the one removed. A
                // retrieved message that no recorded post matches leaves the queue as it is.
                const auto taken = std::find_if(queue.begin(), queue.end(), [&event](const ExploreEvent* posted) {
                    return posted->address == event.address && posted->message == event.message &&
                           posted->wParam == event.wParam && posted->lParam == event.lParam;
                });
                if (taken != queue.end())
                    queue.erase(taken);
            }
            else if (event.op == ExploreOp::DestroyWindow && event.queue >= 0)
                std::erase_if(queues[event.queue], [&event](const ExploreEvent* posted) { return posted->address == event.address; });
            else if (event.op == ExploreOp::End)
                queues.erase(event.thread);
        }
        bool shown = false;
        for (const auto& [owner, queue] : queues)
        {
            if (queue.empty())
                continue;
            std::string text;
            for (const ExploreEvent* posted : queue)
                text += (text.empty() ? "" : ", ") + MessageInWords(*posted) + " from the " +
                        ThreadInWords(exploration, replay, posted->thread);
            std::printf("the %s's queue: %s\n", ThreadInWords(exploration, replay, owner).c_str(), text.c_str());
            shown = true;
        }
        // With nothing pending anywhere, thread 0's queue stands for them all, so that the line
        // does not vanish from the screen.
        if (!shown)
            std::printf("the %s's queue: empty\n", ThreadInWords(exploration, replay, 0).c_str());
    }

    // The threads started before event `end`, and what keeps each of those that cannot run.
    void ShowWaiting(const Replayed& run, const ExploreChoice& choice) const
    {
        const ExploreReplay& replay = run.replay;
        std::map<int, const ExploreEvent*> last;
        // Thread 0 is there from the beginning; the others join when their Start event is met.
        std::set<int> started{0};
        for (std::size_t i = 0; i < choice.beforeEvent; ++i)
        {
            const ExploreEvent& event = replay.events[i];
            if (event.op == ExploreOp::Start && event.other >= 0)
                started.insert(event.other);
            // The last event of a thread that cannot run tells what it waits for, so notes must
            // not hide it.
            if (event.op != ExploreOp::Note)
                last[event.thread] = &event;
        }
        for (const int thread : started)
        {
            // Threads that can run are already listed by ShowChoice.
            if (((choice.runnableSet >> thread) & 1u) != 0)
                continue;
            const auto found = last.find(thread);
            const bool ended = found != last.end() && found->second->op == ExploreOp::End;
            std::printf("  -  %-18s cannot run: %s\n", ThreadInWords(exploration, replay, thread).c_str(),
                        ended ? "it has ended"
                        : found != last.end() ? StepInWords(exploration, replay, *found->second).c_str()
                                              : "it has not started yet");
        }
    }

    // Shows where the play stands; true at the end of the run.
    bool Show(const std::string& message)
    {
        const Replayed& run = Replay(picks);
        const ExploreReplay& replay = run.replay;
        // Moves the cursor home and erases the screen, on a terminal only, so that output sent to
        // a file or a pipe stays plain text.
        if (clear)
            std::printf("\033[H\033[2J");
        std::printf("== %s ==\n", exploration.title.c_str());
        if (replay.outcome == ReplayOutcome::Diverged)
        {
            std::printf("error: the play's own schedule was refused: %s\n", replay.refused.c_str());
            std::fflush(stdout);
            std::_Exit(3);
        }
        // The run is over once there is a pick for every choice it met. A scenario that offers no
        // choice is at its end on the first screen.
        const bool ended = picks.size() >= replay.choices.size();
        if (ended)
            ShowEnd(run);
        else
            ShowChoice(run);
        if (!message.empty())
            std::printf("%s\n", message.c_str());
        return ended;
    }

    // Shows the choice that comes right after the picks. The replay has run on past it by default,
    // so the trace and the state are cut at the choice's first event.
    void ShowChoice(const Replayed& run)
    {
        const ExploreReplay& replay = run.replay;
        const std::size_t at = picks.size();
        const ExploreChoice& choice = replay.choices[at];
        ShowTrace(run, choice.beforeEvent);
        ShowState(run, at < run.atChoice.size() ? run.atChoice[at] : run.atEnd, choice.beforeEvent);
        const std::string played = PlayedSchedule(replay, at);
        std::printf("choice %zu; the schedule so far: '%s'. Who runs next?\n", at, played.c_str());
        const int goesOn = choice.current >= 0 ? choice.current : choice.Runnable().front();
        for (const int thread : choice.Runnable())
        {
            // What a thread would do next is known only by letting it run, so each alternative is
            // replayed with that thread picked. The thread that this run chose needs no trial. A
            // trial is stored under the same text that the pick will have, so choosing it
            // afterwards runs nothing new.
            std::vector<int> trial = picks;
            trial.push_back(thread);
            const Replayed& peek = thread == choice.chosen ? run : Replay(trial);
            std::string next = "(nothing more)";
            std::string source;
            // Other threads may run between the choice and this thread's step, and notes are not
            // steps, so both are passed over.
            for (std::size_t i = choice.beforeEvent; i < peek.replay.events.size(); ++i)
            {
                const ExploreEvent& event = peek.replay.events[i];
                if (event.thread == thread && event.op != ExploreOp::Note)
                {
                    next = StepInWords(exploration, peek.replay, event);
                    source = SourceOf(peek, i);
                    break;
                }
            }
            // Leaving a current thread that can still go on is a preemption; when there is no such
            // thread, any pick is free.
            std::printf("  %d  %-18s next: %s%s%s\n", thread, ThreadInWords(exploration, replay, thread).c_str(),
                        next.c_str(), source.empty() ? "" : ("   [" + source + "]").c_str(),
                        thread == goesOn ? "   (Enter)"
                        : choice.current >= 0 ? "   (a preemption)"
                                              : "");
        }
        ShowWaiting(run, choice);
        std::printf("type a thread's number, then Enter, to run it; Enter alone runs the one marked (Enter)\n"
                    "u steps back, e runs to the end, r starts again, q quits, ? helps\n");
    }

    // The schedule string of the first `choices` choices: those that differ from the default.
    static std::string PlayedSchedule(const ExploreReplay& replay, std::size_t choices)
    {
        // With 0, 0 and 1 as the threads that would go on, and 0, 1 and 1 chosen, only the second
        // choice differs and the text is "1:1". A run that takes every default gives an empty
        // text.
        std::string text;
        for (std::size_t i = 0; i < choices && i < replay.choices.size(); ++i)
        {
            const ExploreChoice& choice = replay.choices[i];
            const int goesOn = choice.current >= 0 ? choice.current : choice.Runnable().front();
            if (choice.chosen != goesOn)
                text += (text.empty() ? "" : ",") + std::to_string(i) + ":" + std::to_string(choice.chosen);
        }
        return text;
    }

    // Shows the finished run, notes its outcome as reached, and lists what this session has still
    // to find.
    void ShowEnd(const Replayed& run)
    {
        const ExploreReplay& replay = run.replay;
        ShowTrace(run, replay.events.size());
        ShowState(run, run.atEnd, replay.events.size());
        const std::string how = ReplayEndInWords(exploration, replay);
        std::printf("the end: %s", how.empty() ? "every thread has ended\n" : how.c_str());
        reached.insert(run.outcome);
        std::printf("outcome: %s\n  = %s\n", run.outcome.c_str(), Place(run.outcome).c_str());
        if (!run.failures.empty())
            std::printf("this schedule fails the scenario's checks:\n%s", run.failures.c_str());
        std::size_t notReached = 0;
        std::string list;
        for (std::size_t i = 0; i < outcomes.size(); ++i)
        {
            // Numbered by the place in `outcomes`, so an entry keeps its number while others drop
            // off the list.
            if (reached.count(outcomes[i]) != 0)
                continue;
            // All missing outcomes are counted but only the first kListedOutcomes are written out:
            // with 15 missing, 12 are listed and the next line says "... and 3 more".
            if (++notReached <= kListedOutcomes)
                list += "  " + std::string(fromTable ? "row " : "outcome ") + std::to_string(i + 1) + ": " + outcomes[i] + '\n';
        }
        if (notReached > kListedOutcomes)
            list += "  ... and " + std::to_string(notReached - kListedOutcomes) + " more\n";
        const std::string count = std::to_string(outcomes.size()) + (outcomes.size() == 1 ? " outcome" : " outcomes");
        std::printf("the scenario has %s%s; reached in this session: %zu; not reached yet: %zu%s\n%s",
                    allKnown ? "" : "at least ", count.c_str(), reached.size(), notReached, notReached ? ":" : "",
                    list.c_str());
        if (!allKnown)
            std::printf("(the search for them stopped after %zu interleavings, %s)\n", searched,
                        stoppedAtDeadlock ? "at a deadlock" : "to keep the wait short");
        const std::string played = PlayedSchedule(replay, replay.choices.size());
        std::printf("schedule: '%s' (%d %s)\nreplay it: scripts/play %s --schedule '%s'\n", played.c_str(),
                    replay.preemptions, replay.preemptions == 1 ? "preemption" : "preemptions", name.c_str(),
                    played.c_str());
        std::printf("u steps back, r starts again, q quits\n");
    }

    // Prints the schedule only as far as the player went, without the default choices that the
    // replay made after that.
    void Quit()
    {
        const Replayed& run = Replay(picks);
        std::printf("played: '%s'\n", PlayedSchedule(run.replay, picks.size()).c_str());
        std::fflush(stdout);
    }

    // This and `scenario` are references to the caller's objects, which must outlive the Play.
    const Exploration& exploration;
    const std::function<void()>& scenario;
    const std::string name;
    ExploreSettings settings;
    const bool clear;
    // Keyed by the schedule's text. Each run is held by pointer, so references to it stay good
    // while trials are added, as ShowChoice needs.
    std::map<std::string, std::unique_ptr<Replayed>> replays;
    // The run that the hooks write to; null outside a replay made by Replay.
    Replayed* recording = nullptr;
    // The thread chosen at each choice so far.
    std::vector<int> picks;
    // Settled before the first screen and not changed afterwards, even if the player reaches an
    // outcome that is not in it.
    std::vector<std::string> outcomes;
    bool fromTable = false;
    bool allKnown = true;
    std::size_t searched = 0;
    bool stoppedAtDeadlock = false;
    // Outcomes absent from `outcomes` are counted here as well, so this size and the number not
    // reached yet need not add up to the number known.
    std::set<std::string> reached;
};

} // namespace

// The variable counts when it is set at all, even to an empty value.
bool PlayRequested()
{
    return std::getenv(kPlayVariable) != nullptr;
}

// Does not return to the test. Without a name in the variable, the replay command shows "?" in its
// place.
void PlaySchedules(const Exploration& exploration, const std::function<void()>& scenario, const char* schedule)
{
    const char* const name = std::getenv(kPlayVariable);
    Play(exploration, scenario, name != nullptr && *name != '\0' ? name : "?").Run(schedule);
    // Nothing of a test's report belongs on the player's screen, and the threads of a replay that
    // deadlocked are still waiting: the play ends here.
    std::fflush(stdout);
    std::_Exit(0);
}
