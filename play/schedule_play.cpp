#include "play/schedule_play.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "race/shared_state.h"
#include "scenarios/support/check.h"
#include "scenarios/support/expected_texts.h"
#include "play/play_platform.h"

namespace
{

// Steps of the trace shown above each choice at least; every step since the last screen is shown.
constexpr std::size_t kShownSteps = 12;
// Outcomes listed as not reached yet in the text screens; the rest are counted.
constexpr std::size_t kListedOutcomes = 12;
// The search that works out a scenario's outcomes, and how few preemptions each needs, stops at
// this many replays or after this long, whichever comes first: the player waits for it.
constexpr std::size_t kOutcomeSearchCap = 5000;
constexpr double kOutcomeSearchSeconds = 10;
// The most preemptions the search for the fewest of a table's outcomes tries.
constexpr int kMostPreemptionsTried = 6;

// "race/worker_thread.cpp:23": a return address's line, its file relative to the project. The
// build names the file by its whole path, or from its own tree ("../../race/worker_thread.cpp").
std::string ProjectSourceLine(std::uintptr_t pc)
{
    static std::map<std::uintptr_t, std::string> known;
    const auto found = known.find(pc);
    if (found != known.end())
        return found->second;
    std::string line = SourceLineOf(pc);
    const std::string root = std::string(MTE_SOURCE_DIR) + "/";
    if (line.rfind(root, 0) == 0)
        line.erase(0, root.size());
    while (line.rfind("../", 0) == 0 || line.rfind("./", 0) == 0)
        line.erase(0, line.find('/') + 1);
    return known[pc] = line;
}

// Whether `line` is in `folder` but not in its support/.
bool OwnLineOf(const std::string& line, const std::string& folder)
{
    return line.rfind(folder, 0) == 0 && line.rfind(folder + "support/", 0) != 0;
}

// The line of the program (race/, monitor/) that made a step, else the scenario's own line.
std::string StepSource(const std::vector<std::uintptr_t>& pcs)
{
    std::string scenario;
    for (const std::uintptr_t pc : pcs)
    {
        const std::string line = ProjectSourceLine(pc);
        if (line.rfind("race/", 0) == 0 || line.rfind("monitor/", 0) == 0)
            return line;
        if (scenario.empty() && (OwnLineOf(line, "scenarios/") || OwnLineOf(line, "tests/")))
            scenario = line;
    }
    return scenario;
}

std::string Joined(const std::vector<int>& threads)
{
    std::string text;
    for (const int thread : threads)
        text += (text.empty() ? "" : " ") + std::to_string(thread);
    return text;
}

// The play's words that a learner may not know yet, each with its sentence: the terminal's ? prints
// them all, and the page explains each where it shows (a hover, a tap or the focus).
struct Word
{
    const char* id;
    const char* word;
    const char* sentence;
};

const Word kWords[] = {
    {"preemption", "a preemption",
     "A preemption is a switch away from a thread that could have gone on: the scheduler takes the processor from "
     "it between two of its steps. The fewer preemptions a schedule needs, the likelier it is on a real machine."},
    {"goes-on", "goes on",
     "The thread that goes on is the one that ran last, if it can run now (else the first that can): Enter picks it, "
     "and picking it is never a preemption."},
    {"skip", "skip",
     "After each switch of mode the window procedure drops the next report (the skip is armed): that report may have "
     "been made in the old mode. Skip off: the next report is tallied, if its tag is the mode now."},
    {"tag", "tag",
     "A report's tag is the mode (g_guarded) the worker read just before it read the counter; the window procedure "
     "drops a report whose tag is not the mode now."},
    {"schedule", "the schedule",
     "The schedule string names, choice by choice, only the threads picked that are not the one that goes on: '' "
     "means every choice so far went the default way. scripts/play --schedule and the page's address replay it."},
    {"row", "A2",
     "An outcome's name: A2 is row 2 of A's table, one way the scenario can end. A scenario without a table numbers "
     "the outcomes its search found (outcome 3)."},
};

std::string TalliesInWords(const WindowTallies& tallies)
{
    return "tallies " + std::to_string(tallies.equal) + " == 10, " + std::to_string(tallies.unequal) + " != 10; skip " +
           (tallies.skipArmed ? "armed" : "off");
}

std::string Preemptions(int count)
{
    return std::to_string(count) + (count == 1 ? " preemption" : " preemptions");
}

// A JSON string. Bytes past ASCII (the program's Shift-JIS texts) become \u00XX, one per byte:
// the page decodes them as code page 932, as Windows shows them.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (c == '\n')
            out += "\\n";
        else if (byte < 0x20 || byte >= 0x7F)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        }
        else
            out += c;
    }
    return out + "\"";
}

// Builds one JSON object, field by field.
class Json
{
public:
    Json& Field(const char* name, const std::string& value) { return Raw(name, Quoted(value)); }
    Json& Field(const char* name, const char* value) { return Raw(name, Quoted(value)); }
    Json& Field(const char* name, long long value) { return Raw(name, std::to_string(value)); }
    Json& Flag(const char* name, bool value) { return Raw(name, value ? "true" : "false"); }
    Json& Raw(const char* name, const std::string& json)
    {
        text += (text.empty() ? "{" : ",") + Quoted(name) + ":" + json;
        return *this;
    }
    std::string Text() const { return text.empty() ? "{}" : text + "}"; }

private:
    std::string text;
};

template <typename Items, typename Each>
std::string Array(const Items& items, Each each)
{
    std::string text = "[";
    for (const auto& item : items)
        text += (text.size() > 1 ? "," : "") + each(item);
    return text + "]";
}

// One step of the trace as the screen shows it.
struct ShownStep
{
    int thread = 0;
    std::string who;
    std::string text;
    std::string source;
    // Said before the step: the switch to it was a preemption.
    std::string preemption;
};

// A thread that can run at the choice, and what it would do.
struct Option
{
    int thread = 0;
    std::string who;
    std::string next;
    std::string source;
    bool goesOn = false;
    bool preemption = false;
};

struct Held
{
    int thread = 0;
    std::string who;
    std::string why;
};

struct OutcomeRow
{
    std::string label; // "A2", or "outcome 3"
    std::string outcome;
    bool reached = false;
    int fewest = -1; // the fewest preemptions that reach it; -1: not known
};

// Everything one screen of the play shows.
struct Screen
{
    std::string scenario;
    std::string title;
    std::size_t stepCount = 0;
    std::size_t firstShown = 0;
    std::vector<ShownStep> steps;
    LONG counter = 0;
    LONG guarded = 0;
    // The window's tallies, where the scenario has a window: the page draws it from them and the mode.
    std::optional<WindowTallies> tallies;
    std::string talliesNote;
    std::string mutex; // who holds the mutex and who waits for it, in words; empty: no mutex yet
    std::vector<std::pair<std::string, std::vector<std::string>>> queues;
    bool ended = false;
    std::size_t choice = 0;
    std::string schedule;
    std::vector<Option> options;
    std::vector<Held> held;
    // At the end.
    std::string how;
    std::string outcome;
    std::string place;
    std::string failures;
    int preemptions = 0;
    int fewest = -1;
    bool fewestExact = false;
    std::vector<OutcomeRow> outcomes;
    bool allKnown = true;
    std::size_t searched = 0;
    bool stoppedAtDeadlock = false;
    std::size_t reached = 0;
    std::string message;
    // Each outcome known so far with a schedule that reaches it with the fewest preemptions: the
    // page shows a learner who asks the way there one choice at a time.
    std::vector<std::pair<std::string, std::string>> ways;
};

std::string ScreenText(const Screen& screen)
{
    std::ostringstream out;
    out << "== " << screen.title << " ==\n";
    out << "steps so far: " << screen.stepCount << (screen.firstShown > 0 ? ", the last of them:" : "") << '\n';
    for (const ShownStep& step : screen.steps)
    {
        if (!step.preemption.empty())
            out << "      -- " << step.preemption << " --\n";
        out << "  " << step.who << ": " << step.text << (step.source.empty() ? "" : "   [" + step.source + "]") << '\n';
    }
    out << "g_counter " << screen.counter << ", g_guarded " << screen.guarded
        << (screen.tallies ? "; " + TalliesInWords(*screen.tallies) : "") << '\n';
    if (!screen.mutex.empty())
        out << screen.mutex << '\n';
    for (const auto& [owner, messages] : screen.queues)
    {
        std::string text;
        for (const std::string& message : messages)
            text += (text.empty() ? "" : ", ") + message;
        out << "the " << owner << "'s queue: " << (text.empty() ? "empty" : text) << '\n';
    }
    if (!screen.talliesNote.empty())
        out << screen.talliesNote << '\n';
    if (!screen.ended)
    {
        out << "choice " << screen.choice << "; the schedule so far: '" << screen.schedule << "'. Who runs next?\n";
        char line[512];
        for (const Option& option : screen.options)
        {
            std::snprintf(line, sizeof line, "  %d  %-18s next: %s%s%s\n", option.thread, option.who.c_str(),
                          option.next.c_str(), option.source.empty() ? "" : ("   [" + option.source + "]").c_str(),
                          option.goesOn ? "   (Enter)" : option.preemption ? "   (a preemption)" : "");
            out << line;
        }
        for (const Held& held : screen.held)
        {
            std::snprintf(line, sizeof line, "  -  %-18s cannot run: %s\n", held.who.c_str(), held.why.c_str());
            out << line;
        }
        out << "type a thread's number, then Enter, to run it; Enter alone runs the one marked (Enter)\n"
               "u steps back, e runs to the end, r starts again, q quits, ? helps\n";
    }
    else
    {
        out << "the end: " << (screen.how.empty() ? "every thread has ended\n" : screen.how);
        out << "outcome: " << screen.outcome << "\n  = " << screen.place;
        if (screen.fewest >= 0)
            out << ", which needs " << (screen.fewestExact ? "" : "as few as ") << Preemptions(screen.fewest)
                << (screen.fewestExact ? " at the fewest" : " in the interleavings searched");
        out << '\n';
        if (!screen.failures.empty())
            out << "this schedule fails the scenario's checks:\n" << screen.failures;
        std::size_t notReached = 0;
        std::string list;
        for (const OutcomeRow& row : screen.outcomes)
        {
            if (row.reached)
                continue;
            if (++notReached <= kListedOutcomes)
                list += "  " + row.label + ": " + row.outcome +
                        (row.fewest >= 0 ? "   (" + Preemptions(row.fewest) + (screen.fewestExact ? ")" : " seen)") : "") +
                        '\n';
        }
        if (notReached > kListedOutcomes)
            list += "  ... and " + std::to_string(notReached - kListedOutcomes) + " more\n";
        out << "the scenario has " << (screen.allKnown ? "" : "at least ") << screen.outcomes.size()
            << (screen.outcomes.size() == 1 ? " outcome" : " outcomes") << "; reached in this session: " << screen.reached
            << "; not reached yet: " << notReached << (notReached ? ":" : "") << '\n'
            << list;
        if (!screen.allKnown)
            out << "(the search for them stopped after " << screen.searched << " interleavings, "
                << (screen.stoppedAtDeadlock ? "at a deadlock" : "to keep the wait short") << ")\n";
        out << "schedule: '" << screen.schedule << "' (" << Preemptions(screen.preemptions) << ")\nreplay it: scripts/play "
            << screen.scenario << " --schedule '" << screen.schedule << "'\n";
        out << "u steps back, r starts again, q quits\n";
    }
    if (!screen.message.empty())
        out << screen.message << '\n';
    out << "> ";
    return out.str();
}

std::string ScreenJson(const Screen& screen)
{
    Json json;
    json.Field("scenario", screen.scenario).Field("title", screen.title);
    json.Field("stepCount", static_cast<long long>(screen.stepCount)).Field("firstShown", static_cast<long long>(screen.firstShown));
    json.Raw("steps", Array(screen.steps, [](const ShownStep& step) {
        return Json()
            .Field("thread", step.thread)
            .Field("who", step.who)
            .Field("text", step.text)
            .Field("source", step.source)
            .Field("preemption", step.preemption)
            .Text();
    }));
    json.Field("counter", screen.counter).Field("guarded", screen.guarded);
    json.Field("talliesNote", screen.talliesNote).Field("mutex", screen.mutex);
    if (screen.tallies)
    {
        const WindowTallies& tallies = *screen.tallies;
        json.Field("tallies", TalliesInWords(tallies));
        json.Raw("window", Json()
                               .Field("title", "MultiThread example")
                               .Field("equalLabel", kEqualCaption)
                               .Field("unequalLabel", kUnequalCaption)
                               .Field("equal", static_cast<long long>(tallies.equal))
                               .Field("unequal", static_cast<long long>(tallies.unequal))
                               .Field("button", screen.guarded != 0 ? kGuardOnCaption : kGuardOffCaption)
                               .Flag("skipArmed", tallies.skipArmed)
                               .Text());
    }
    json.Raw("queues", Array(screen.queues, [](const auto& queue) {
        return Json().Field("owner", queue.first).Raw("messages", Array(queue.second, Quoted)).Text();
    }));
    json.Flag("ended", screen.ended).Field("choice", static_cast<long long>(screen.choice)).Field("schedule", screen.schedule);
    json.Raw("options", Array(screen.options, [](const Option& option) {
        return Json()
            .Field("thread", option.thread)
            .Field("who", option.who)
            .Field("next", option.next)
            .Field("source", option.source)
            .Flag("goesOn", option.goesOn)
            .Flag("preemption", option.preemption)
            .Text();
    }));
    json.Raw("held", Array(screen.held, [](const Held& held) { return Json().Field("thread", held.thread).Field("who", held.who).Field("why", held.why).Text(); }));
    if (screen.ended)
    {
        json.Field("how", screen.how).Field("outcome", screen.outcome).Field("place", screen.place);
        json.Field("failures", screen.failures).Field("preemptions", screen.preemptions).Field("fewest", screen.fewest);
        json.Flag("fewestExact", screen.fewestExact).Flag("allKnown", screen.allKnown);
        json.Field("searched", static_cast<long long>(screen.searched)).Field("reached", static_cast<long long>(screen.reached));
        json.Raw("outcomes", Array(screen.outcomes, [](const OutcomeRow& row) {
            return Json()
                .Field("label", row.label)
                .Field("outcome", row.outcome)
                .Flag("reached", row.reached)
                .Field("fewest", row.fewest)
                .Text();
        }));
    }
    json.Field("message", screen.message);
    json.Raw("ways", Array(screen.ways, [](const auto& way) {
        return Json().Field("outcome", way.first).Field("schedule", way.second).Text();
    }));
    json.Raw("words", Array(kWords, [](const Word& word) {
        return Json().Field("id", word.id).Field("word", word.word).Field("sentence", word.sentence).Text();
    }));
    return json.Text() + "\n";
}

void Present(const Screen& screen)
{
    ShowPlayer(PlayerFormat() == PlayFormat::Json ? ScreenJson(screen) : ScreenText(screen));
}

// A refusal, or an end, said in the player's format.
void Say(const std::string& key, const std::string& text)
{
    if (PlayerFormat() == PlayFormat::Json)
        ShowPlayer(Json().Field(key.c_str(), text).Text() + "\n");
    else
        ShowPlayer(text + "\n");
}

class Play
{
public:
    Play(const Exploration& exploration, const std::function<void()>& scenario, std::string name)
        : exploration(exploration), scenario(scenario), name(std::move(name)), settings(PlaySettings(exploration))
    {
        settings.preemptionBound = kNoPreemptionBound;
        const auto observer = settings.onEvent;
        settings.onEvent = [this, observer](const ExploreEvent& event) {
            if (recording != nullptr)
                recording->pcs.push_back(StackOfThisStep());
            if (observer)
                observer(event);
        };
        settings.onChoice = [this](std::size_t) {
            if (recording != nullptr)
                recording->atChoice.push_back(Now());
        };
    }

    // The play's status: 0 when the player has gone, 2 when the given schedule is refused.
    int Run(const char* schedule)
    {
        std::string message;
        if (schedule != nullptr)
        {
            const Replayed& given = Replay(schedule);
            if (given.replay.outcome == ReplayOutcome::Diverged)
            {
                Say("refused", std::string("error: the schedule '") + schedule + "' is refused: " + given.replay.refused);
                return 2;
            }
            for (const ExploreChoice& choice : given.replay.choices)
                picks.push_back(choice.chosen);
            message = std::string("replayed '") + schedule + "'";
            // The same schedule may be written several ways; what the play prints from here on
            // is its shortest form, and the learner is told so rather than left to wonder.
            const std::string shortest = PlayedSchedule(Replay(picks).replay, picks.size());
            if (shortest != schedule)
                message += ", written shortest as '" + shortest +
                           "' (its pairs in the order of their choices, without those that name the thread that goes on anyway)";
        }
        WorkOutOutcomes();
        for (;;)
        {
            const bool ended = Show(message);
            message.clear();
            std::string line;
            if (!NextPlayerCommand(line))
            {
                Quit("\n");
                return 0;
            }
            line.erase(0, line.find_first_not_of(" \t"));
            line.erase(line.find_last_not_of(" \t\r") + 1);
            if (line == "q")
            {
                Quit("");
                return 0;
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
    struct Snapshot
    {
        LONG counter = 0;
        LONG guarded = 0;
        WindowTallies tallies;
    };

    struct Replayed
    {
        ExploreReplay replay;
        std::vector<Snapshot> atChoice;
        Snapshot atEnd;
        // The return addresses of each event that is not a note, in order.
        std::vector<std::vector<std::uintptr_t>> pcs;
        std::string outcome;
        std::string failures;
    };

    Snapshot Now() const
    {
        Snapshot now;
        now.counter = SharedLoad(g_counter);
        now.guarded = SharedLoad(g_guarded);
        if (exploration.tallies)
            now.tallies = exploration.tallies();
        return now;
    }

    static std::string Text(const std::vector<int>& picks)
    {
        std::string text;
        for (std::size_t i = 0; i < picks.size(); ++i)
            text += (i == 0 ? "" : ",") + std::to_string(i) + ":" + std::to_string(picks[i]);
        return text;
    }

    const Replayed& Replay(const std::vector<int>& forced) { return Replay(Text(forced)); }

    const Replayed& Replay(const std::string& schedule)
    {
        auto& slot = replays[schedule];
        if (slot)
            return *slot;
        slot = std::make_unique<Replayed>();
        TakeCheckFailures();
        recording = slot.get();
        slot->replay = HostExploreReplay(settings, scenario, schedule);
        recording = nullptr;
        slot->atEnd = Now();
        slot->outcome = OutcomeOf(slot->replay);
        slot->failures = TakeCheckFailures();
        return *slot;
    }

    std::string OutcomeOf(const ExploreReplay& replay) const
    {
        std::string outcome = TakeReplayOutcome();
        if (replay.outcome == ReplayOutcome::Deadlock)
            return "a deadlock";
        if (replay.outcome == ReplayOutcome::TooLong)
            return "too long";
        // A scenario that names no outcome of its own (E8 names only its deadlock) still ends one
        // way: every thread has ended, none waits for another.
        return outcome.empty() ? "every thread ended: no deadlock" : outcome;
    }

    // Runs `settings` as a search, each replay's outcome to `seen`, until it ends or the time
    // is up; the summary of the search.
    ExploreSummary Search(const ExploreSettings& search, const std::chrono::steady_clock::time_point& start,
                          const std::function<void(const std::string&, const ExploreReplay&)>& seen)
    {
        return HostExplore(search, scenario, [&](const ExploreReplay& replay) {
            // The search wants only outcomes: a failed check is the replay's own business.
            TakeCheckFailures();
            seen(OutcomeOf(replay), replay);
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            return spent.count() < kOutcomeSearchSeconds;
        });
    }

    // The scenario's outcomes, from its table or by a search, and how few preemptions each needs.
    void WorkOutOutcomes()
    {
        const auto start = std::chrono::steady_clock::now();
        ExploreSettings search = PlaySettings(exploration);
        search.maxSchedules = kOutcomeSearchCap;
        if (!exploration.table.empty())
        {
            outcomes = exploration.table;
            fromTable = true;
            // The plain search with 0 preemptions, then 1, and so on: the first bound that reaches
            // an outcome is the fewest it needs.
            for (int bound = 0; bound <= kMostPreemptionsTried && fewest.size() < outcomes.size(); ++bound)
            {
                search.preemptionBound = bound;
                const ExploreSummary summary =
                    Search(search, start, [&](const std::string& outcome, const ExploreReplay& replay) {
                        fewest.emplace(outcome, bound);
                        ways.emplace(outcome, replay.schedule);
                    });
                if (!summary.exhausted)
                    break;
            }
            fewestExact = true;
            return;
        }
        if (PlayerFormat() != PlayFormat::Json)
            ShowPlayer("working out every outcome of \"" + exploration.title + "\" (every interleaving, up to " +
                       std::to_string(kOutcomeSearchCap) + " or " + std::to_string(static_cast<int>(kOutcomeSearchSeconds)) +
                       " s)...\n");
        std::set<std::string> found;
        const ExploreSummary summary = Search(search, start, [&](const std::string& outcome, const ExploreReplay& replay) {
            found.insert(outcome);
            const auto known = fewest.find(outcome);
            if (known == fewest.end() || known->second > replay.preemptions)
            {
                fewest[outcome] = replay.preemptions;
                ways[outcome] = replay.schedule;
            }
        });
        outcomes.assign(found.begin(), found.end());
        // In the order of their words, but a deadlock last: the way a run goes wrong after those it ends.
        std::stable_partition(outcomes.begin(), outcomes.end(), [](const std::string& o) { return o != "a deadlock"; });
        // A deadlock ends a search, and the cap may too: there may be more.
        allKnown = summary.exhausted;
        searched = summary.schedules;
        stoppedAtDeadlock = found.count("a deadlock") != 0 && !summary.exhausted;
    }

    int FewestFor(const std::string& outcome) const
    {
        const auto found = fewest.find(outcome);
        return found == fewest.end() ? -1 : found->second;
    }

    // "A2" for the second row of A's table; "outcome 3" of a scenario without a table.
    std::string Label(std::size_t index) const
    {
        return fromTable ? name + std::to_string(index + 1) : "outcome " + std::to_string(index + 1);
    }

    // "A2, row 2 of A's table", "outcome 3 of 61", or that it is none of them.
    std::string Place(const std::string& outcome) const
    {
        const auto found = std::find(outcomes.begin(), outcomes.end(), outcome);
        if (found == outcomes.end())
            return fromTable ? "NOT in " + name + "'s table" : "not among those the search found";
        const auto index = static_cast<std::size_t>(found - outcomes.begin());
        if (fromTable)
            return Label(index) + ", row " + std::to_string(index + 1) + " of " + name + "'s table";
        // Said as the list below says it: where the search for them stopped, there may be more.
        return Label(index) + " of " + (allKnown ? "" : "at least ") + std::to_string(outcomes.size());
    }

    std::string Choose(const std::string& line)
    {
        const Replayed& run = Replay(picks);
        const ExploreChoice& choice = run.replay.choices[picks.size()];
        int thread = -1;
        if (line.empty())
            thread = GoesOn(choice);
        else
        {
            char* end = nullptr;
            const long number = std::strtol(line.c_str(), &end, 10);
            if (end == line.c_str() || *end != '\0')
                return "not a command: '" + line + "' (a thread's number, Enter, u, e, r, q; ? for help)";
            thread = number >= 0 && number < 64 ? static_cast<int>(number) : -1;
        }
        if (thread < 0 || ((choice.runnableSet >> thread) & 1u) == 0)
            return "thread " + line + " cannot run here; threads that can: " + Joined(choice.Runnable());
        picks.push_back(thread);
        return {};
    }

    static int GoesOn(const ExploreChoice& choice) { return choice.current >= 0 ? choice.current : choice.Runnable().front(); }

    std::string Help() const
    {
        std::string help = "at a choice: a thread's number runs that thread's next step; Enter runs the one marked\n"
                           "  'goes on' (the running thread if it can, else the first); e runs the rest by default;\n"
                           "  u steps back one choice; r starts again; q quits (so does the end of input).\n"
                           "The words:";
        for (const Word& word : kWords)
            help += std::string("\n  ") + word.word + ": " + word.sentence;
        return help;
    }

    // The source line of one event of a replay, from the return addresses kept for it.
    std::string SourceOf(const Replayed& run, std::size_t event) const
    {
        std::size_t visible = 0;
        for (std::size_t i = 0; i < event; ++i)
            visible += run.replay.events[i].op != ExploreOp::Note ? 1 : 0;
        if (run.replay.events[event].op == ExploreOp::Note || visible >= run.pcs.size())
            return {};
        return StepSource(run.pcs[visible]);
    }

    // The steps up to `end`: every one since the last choice, and at least the last few. A screen
    // drawn again at the same choice (a refused key, the help) shows the same steps.
    void AddTrace(Screen& screen, const Replayed& run, std::size_t end) const
    {
        const ExploreReplay& replay = run.replay;
        std::size_t from = end > kShownSteps ? end - kShownSteps : 0;
        if (seenUpTo < from)
            from = seenUpTo;
        if (picks == shownPicks && shownFrom <= end)
            from = shownFrom;
        screen.stepCount = end;
        screen.firstShown = from;
        std::size_t nextSwitch = 0;
        for (std::size_t i = from; i < end; ++i)
        {
            ShownStep step;
            for (; nextSwitch < replay.switches.size() && replay.switches[nextSwitch].beforeEvent <= i; ++nextSwitch)
            {
                const ExploreSwitch& change = replay.switches[nextSwitch];
                if (change.beforeEvent == i && change.preemption)
                    step.preemption = "preemption: the " + ThreadInWords(exploration, replay, change.to) + " runs, the " +
                                      ThreadInWords(exploration, replay, change.from) + " could have gone on";
            }
            const ExploreEvent& event = replay.events[i];
            step.thread = event.thread;
            step.who = ThreadInWords(exploration, replay, event.thread);
            step.text = StepInWords(exploration, replay, event);
            step.source = SourceOf(run, i);
            screen.steps.push_back(std::move(step));
        }
    }

    // The shared state after the first `end` events: the variables, the tallies, the mutex and
    // each thread's queue.
    void AddState(Screen& screen, const Replayed& run, const Snapshot& now, std::size_t end) const
    {
        const ExploreReplay& replay = run.replay;
        screen.counter = now.counter;
        screen.guarded = now.guarded;
        if (exploration.tallies)
            screen.tallies = now.tallies;
        screen.talliesNote = exploration.talliesNote;
        std::map<int, std::vector<const ExploreEvent*>> queues;
        std::map<const volatile void*, int> owners;
        std::map<const volatile void*, std::set<int>> waiters;
        for (std::size_t i = 0; i < end; ++i)
        {
            const ExploreEvent& event = replay.events[i];
            if (event.op == ExploreOp::Post && event.value != 0 && event.queue >= 0)
                queues[event.queue].push_back(&event);
            else if (event.op == ExploreOp::GetMessage || (event.op == ExploreOp::PeekMessage && event.value != 0 && event.takes))
            {
                auto& queue = queues[event.thread];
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
            else if (event.object == Kind::Mutex && event.op == ExploreOp::WaitBlocked)
                waiters[event.address].insert(event.thread);
            else if (event.object == Kind::Mutex && event.op == ExploreOp::Wait)
            {
                waiters[event.address].erase(event.thread);
                if (event.value == WAIT_OBJECT_0 || event.value == WAIT_ABANDONED)
                    owners[event.address] = event.thread;
            }
            else if (event.object == Kind::Mutex && event.op == ExploreOp::ReleaseMutex && event.value != 0)
                owners.erase(event.address);
            if (event.object == Kind::Mutex)
                owners.emplace(event.address, -1);
        }
        for (const auto& [mutex, owner] : owners)
        {
            std::string waiting;
            for (const int thread : waiters[mutex])
                waiting += (waiting.empty() ? "" : ", the ") + ThreadInWords(exploration, replay, thread);
            screen.mutex += (screen.mutex.empty() ? "" : "; ") + std::string("the mutex: ") +
                            (owner >= 0 ? "held by the " + ThreadInWords(exploration, replay, owner) : "free") +
                            (waiting.empty() ? "" : "; waiting for it: the " + waiting);
        }
        for (const auto& [owner, queue] : queues)
        {
            if (queue.empty())
                continue;
            std::vector<std::string> messages;
            for (const ExploreEvent* posted : queue)
                messages.push_back(MessageInWords(*posted) + " from the " + ThreadInWords(exploration, replay, posted->thread));
            screen.queues.emplace_back(ThreadInWords(exploration, replay, owner), std::move(messages));
        }
        if (screen.queues.empty())
            screen.queues.emplace_back(ThreadInWords(exploration, replay, 0), std::vector<std::string>{});
    }

    // The threads started before the choice that cannot run there, and what keeps each.
    void AddHeld(Screen& screen, const Replayed& run, const ExploreChoice& choice) const
    {
        const ExploreReplay& replay = run.replay;
        std::map<int, const ExploreEvent*> last;
        std::set<int> started{0};
        for (std::size_t i = 0; i < choice.beforeEvent; ++i)
        {
            const ExploreEvent& event = replay.events[i];
            if (event.op == ExploreOp::Start && event.other >= 0)
                started.insert(event.other);
            if (event.op != ExploreOp::Note)
                last[event.thread] = &event;
        }
        for (const int thread : started)
        {
            if (((choice.runnableSet >> thread) & 1u) != 0)
                continue;
            const auto found = last.find(thread);
            const bool ended = found != last.end() && found->second->op == ExploreOp::End;
            screen.held.push_back({thread, ThreadInWords(exploration, replay, thread),
                                   ended                 ? "it has ended"
                                   : found != last.end() ? StepInWords(exploration, replay, *found->second)
                                                         : "it has not started yet"});
        }
    }

    // Shows where the play stands; true at the end of the run.
    bool Show(const std::string& message)
    {
        const Replayed& run = Replay(picks);
        const ExploreReplay& replay = run.replay;
        if (replay.outcome == ReplayOutcome::Diverged)
        {
            // The play makes its schedules from the choices it offered: a refusal here is its own fault.
            Say("error", "error: the play's own schedule was refused: " + replay.refused);
            EndPlay(3);
        }
        Screen screen;
        screen.scenario = name;
        screen.title = exploration.title;
        screen.ended = picks.size() >= replay.choices.size();
        screen.message = message;
        screen.ways.assign(ways.begin(), ways.end());
        if (screen.ended)
            AddEnd(screen, run);
        else
            AddChoice(screen, run);
        Present(screen);
        seenUpTo = screen.stepCount;
        shownPicks = picks;
        shownFrom = screen.firstShown;
        return screen.ended;
    }

    void AddChoice(Screen& screen, const Replayed& run)
    {
        const ExploreReplay& replay = run.replay;
        const std::size_t at = picks.size();
        const ExploreChoice& choice = replay.choices[at];
        AddTrace(screen, run, choice.beforeEvent);
        AddState(screen, run, at < run.atChoice.size() ? run.atChoice[at] : run.atEnd, choice.beforeEvent);
        screen.choice = at;
        screen.schedule = PlayedSchedule(replay, at);
        for (const int thread : choice.Runnable())
        {
            std::vector<int> trial = picks;
            trial.push_back(thread);
            const Replayed& peek = thread == choice.chosen ? run : Replay(trial);
            Option option;
            option.thread = thread;
            option.who = ThreadInWords(exploration, replay, thread);
            option.next = "(nothing more)";
            for (std::size_t i = choice.beforeEvent; i < peek.replay.events.size(); ++i)
            {
                const ExploreEvent& event = peek.replay.events[i];
                if (event.thread == thread && event.op != ExploreOp::Note)
                {
                    option.next = StepInWords(exploration, peek.replay, event);
                    option.source = SourceOf(peek, i);
                    break;
                }
            }
            option.goesOn = thread == GoesOn(choice);
            option.preemption = !option.goesOn && choice.current >= 0;
            screen.options.push_back(std::move(option));
        }
        AddHeld(screen, run, choice);
    }

    // The schedule string of the first `choices` choices: those that differ from the default.
    static std::string PlayedSchedule(const ExploreReplay& replay, std::size_t choices)
    {
        std::string text;
        for (std::size_t i = 0; i < choices && i < replay.choices.size(); ++i)
        {
            const ExploreChoice& choice = replay.choices[i];
            if (choice.chosen != GoesOn(choice))
                text += (text.empty() ? "" : ",") + std::to_string(i) + ":" + std::to_string(choice.chosen);
        }
        return text;
    }

    void AddEnd(Screen& screen, const Replayed& run)
    {
        const ExploreReplay& replay = run.replay;
        AddTrace(screen, run, replay.events.size());
        AddState(screen, run, run.atEnd, replay.events.size());
        reached.insert(run.outcome);
        // A search without a bound runs each interleaving once, not always by its fewest
        // preemptions: a run played with fewer says how few it needs.
        const auto known = fewest.find(run.outcome);
        if (known == fewest.end() || replay.preemptions < known->second)
        {
            fewest[run.outcome] = replay.preemptions;
            ways[run.outcome] = PlayedSchedule(replay, replay.choices.size());
        }
        screen.how = ReplayEndInWords(exploration, replay);
        screen.outcome = run.outcome;
        screen.place = Place(run.outcome);
        screen.failures = run.failures;
        screen.fewest = FewestFor(run.outcome);
        screen.fewestExact = fewestExact;
        for (std::size_t i = 0; i < outcomes.size(); ++i)
            screen.outcomes.push_back({Label(i), outcomes[i], reached.count(outcomes[i]) != 0, FewestFor(outcomes[i])});
        screen.allKnown = allKnown;
        screen.searched = searched;
        screen.stoppedAtDeadlock = stoppedAtDeadlock;
        screen.reached = reached.size();
        screen.schedule = PlayedSchedule(replay, replay.choices.size());
        screen.preemptions = replay.preemptions;
    }

    void Quit(const std::string& before)
    {
        const Replayed& run = Replay(picks);
        Say("played", (PlayerFormat() == PlayFormat::Json ? "" : before) + "played: '" +
                          PlayedSchedule(run.replay, picks.size()) + "'");
    }

    const Exploration& exploration;
    const std::function<void()>& scenario;
    const std::string name;
    ExploreSettings settings;
    std::map<std::string, std::unique_ptr<Replayed>> replays;
    Replayed* recording = nullptr;
    // The thread chosen at each choice so far.
    std::vector<int> picks;
    // The steps shown on the last screen, the choices it was drawn at, and the first step it showed.
    std::size_t seenUpTo = 0;
    std::vector<int> shownPicks = {-1};
    std::size_t shownFrom = 0;
    std::vector<std::string> outcomes;
    std::map<std::string, int> fewest;
    std::map<std::string, std::string> ways;
    bool fewestExact = false;
    bool fromTable = false;
    bool allKnown = true;
    std::size_t searched = 0;
    bool stoppedAtDeadlock = false;
    std::set<std::string> reached;
};

} // namespace

int PlaySchedules(const Exploration& exploration, const std::function<void()>& scenario, const std::string& name,
                  const char* schedule)
{
    return Play(exploration, scenario, name).Run(schedule);
}
