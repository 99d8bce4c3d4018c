// The reduced search held to the plain one on small scenarios drawn from seeds (generated_scenario.h),
// every operation of the list among them. Each scenario runs under the plain search without a bound
// (every schedule) and under the reduced search; what each thread saw, and where the variables,
// the mutex and the events were left, must come to the same set of outcomes, with one replay of
// each class of the plain search, none twice.
//
// The seeds are picked by a rule, here, at test time: for each kind alone, the first seeds (by
// their part, 1, 2, ...) that may run and that the plain search can finish, eight at least and
// until every action of that kind has been drawn; for each pair of kinds, the first such seed. More seeds:
//   MTE_REDUCTION_SEEDS='mutex:3,queue:1'          one seed
//   MTE_REDUCTION_SEEDS='mutex+queue:1-500'        parts 1 to 500 of those kinds, alike
//   build/host/tests/explore/explore_tests --gtest_filter='MoreGeneratedScenarios.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/explore/generated_scenario.h"

namespace
{

// A set of kinds whose parts of the seed are drawn: one kind, or two.
struct Kinds
{
    Kind first;
    int second; // -1: only the first

    std::string Name() const
    {
        std::string name = KindName(first);
        if (second >= 0)
            name += std::string(" and ") + KindName(static_cast<Kind>(second));
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    }

    Seed SeedOf(std::uint16_t part) const
    {
        Seed seed;
        seed.parts[static_cast<std::size_t>(first)] = part;
        if (second >= 0)
            seed.parts[static_cast<std::size_t>(second)] = part;
        return seed;
    }
};

// gtest names each case by its kinds, not by its bytes.
void PrintTo(const Kinds& kinds, std::ostream* out)
{
    *out << kinds.Name();
}

std::vector<Kinds> EveryKindAndPair()
{
    std::vector<Kinds> all;
    for (std::size_t a = 0; a < kKinds; ++a)
        all.push_back({static_cast<Kind>(a), -1});
    for (std::size_t a = 0; a < kKinds; ++a)
    {
        for (std::size_t b = a + 1; b < kKinds; ++b)
            all.push_back({static_cast<Kind>(a), static_cast<int>(b)});
    }
    return all;
}

// Seeds tried before a kind gives up on drawing every action it has.
constexpr std::uint16_t kMostParts = 400;
// Seeds that a kind alone runs at least, however soon it has drawn every action.
constexpr std::size_t kFewestOfAKind = 8;

class GeneratedScenarios : public testing::TestWithParam<Kinds>
{
};

TEST_P(GeneratedScenarios, ReducedSearchReachesWhatThePlainSearchReaches)
{
    const Kinds kinds = GetParam();
    // A kind alone draws until it has drawn each of its actions; a pair, once.
    std::set<Act> toDraw;
    if (kinds.second < 0)
    {
        for (const ActionInfo& action : Actions())
        {
            if (action.kind == kinds.first)
                toDraw.insert(action.act);
        }
    }
    std::size_t run = 0;
    std::uint16_t part = 1;
    const std::size_t fewest = kinds.second < 0 ? kFewestOfAKind : 1;
    for (; part <= kMostParts && (run < fewest || !toDraw.empty()) && !HasFailure(); ++part)
    {
        const Seed seed = kinds.SeedOf(part);
        const Scenario scenario = Generate(seed);
        if (!MayRun(scenario))
            continue;
        const std::string label = "seed " + seed.Text() + " (" + seed.Variable() + " to run it alone)";
        const Compared compared = CompareSearches(scenario, label);
        if (!compared.checked)
        {
            std::printf("%s: %s, left out\n", label.c_str(),
                        compared.deadlocked ? "a schedule deadlocks" : "too big for the plain search");
            continue;
        }
        ++run;
        for (const std::vector<Action>& actions : scenario.threads)
        {
            for (const Action& action : actions)
                toDraw.erase(action.act);
        }
        std::printf("%s: %zu outcomes, plain %zu schedules, reduced %zu\n%s", label.c_str(), compared.outcomes.size(),
                    compared.plainSchedules, compared.reducedSchedules, Describe(scenario).c_str());
    }
    EXPECT_GT(run, 0u) << "no seed of " << kinds.Name() << " up to part " << kMostParts << " could be run";
    std::string left;
    for (const Act act : toDraw)
    {
        for (const ActionInfo& action : Actions())
            left += action.act == act ? std::string(" '") + action.name + "'" : "";
    }
    EXPECT_TRUE(toDraw.empty()) << "the seeds of " << kinds.Name() << " up to part " << kMostParts
                                << " never drew:" << left;
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedScenarios, testing::ValuesIn(EveryKindAndPair()),
                         [](const testing::TestParamInfo<Kinds>& info) { return info.param.Name(); });

// What the list says the explorer sees, the generated scenarios make: every operation of the list
// is made by some action, but for those only the program's own scenarios make (a parked worker,
// a test's wait and its notes).
TEST(GeneratedScenarioActions, MakeEveryOperationOfTheList)
{
    const std::set<ExploreOp> programOnly = {ExploreOp::Park, ExploreOp::WaitUntil, ExploreOp::Note};
    // Every scenario starts its workers and ends its threads.
    const std::set<ExploreOp> always = {ExploreOp::Start, ExploreOp::End};
    for (const OperationInfo& operation : kOperations)
    {
        if (programOnly.count(operation.op) != 0 || always.count(operation.op) != 0)
            continue;
        const bool made = std::any_of(Actions().begin(), Actions().end(), [&](const ActionInfo& action) {
            return std::find(action.shows.begin(), action.shows.end(), operation.op) != action.shows.end();
        });
        EXPECT_TRUE(made) << "no action of the generated scenarios makes " << operation.name << " ("
                          << operation.calls << "): add one to generated_scenario.cpp";
    }
}

// Every kind of kinds.h has actions to draw: a seed's part of each kind is drawn from them.
TEST(GeneratedScenarioActions, DrawSomethingOfEveryKind)
{
    for (const KindInfo& kind : kKindInfo)
    {
        const bool drawn = std::any_of(Actions().begin(), Actions().end(),
                                       [&](const ActionInfo& action) { return action.kind == kind.kind; });
        EXPECT_TRUE(drawn) << "the kind '" << kind.name << "' (kinds.h) has no generated action: give it rows in "
                           << "Entries() (tests/explore/generated_scenario.cpp)";
    }
}

// Every action of GENERATED_ACTIONS is one row of the table, and only one.
TEST(GeneratedScenarioActions, AreEachOneRow)
{
    for (std::size_t i = 0; i < kActs; ++i)
    {
        const Act act = static_cast<Act>(i);
        const auto rows = std::count_if(Actions().begin(), Actions().end(),
                                        [&](const ActionInfo& action) { return action.act == act; });
        EXPECT_EQ(rows, 1) << "the action " << ActName(act) << " has " << rows << " rows in Entries() "
                           << "(tests/explore/generated_scenario.cpp): it needs one";
    }
}

// The same seed, the same scenario; a kind's part of the seed says what it draws, whatever the
// other parts are.
TEST(GeneratedScenarioSeeds, ReadBackAndLeaveOtherKindsAlone)
{
    Seed seed;
    ASSERT_TRUE(ParseSeed("mutex:3,window-tree:12", seed));
    EXPECT_EQ(seed.Text(), "mutex 3, window tree 12");
    EXPECT_EQ(seed.Variable(), "MTE_REDUCTION_SEEDS='mutex:3,window-tree:12'");
    EXPECT_EQ(Describe(Generate(seed)), Describe(Generate(seed)));
    for (const char* refused : {"", "mutex", "mutex:0", "mutex:x", "semaphore:1", "mutex:3;queue:1"})
    {
        Seed none;
        EXPECT_FALSE(ParseSeed(refused, none)) << "'" << refused << "'";
    }
    // The actions of the mutex part alone are among those of the seed with a queue part added,
    // each thread's in the same order.
    Seed alone;
    ASSERT_TRUE(ParseSeed("mutex:3", alone));
    Seed more = alone;
    more.parts[static_cast<std::size_t>(Kind::Queue)] = 5;
    const Scenario a = Generate(alone);
    const Scenario b = Generate(more);
    for (std::size_t t = 0; t < a.threads.size(); ++t)
    {
        ASSERT_LT(t, b.threads.size());
        std::vector<Act> kept;
        for (const Action& action : b.threads[t])
        {
            const auto info = std::find_if(Actions().begin(), Actions().end(),
                                           [&](const ActionInfo& i) { return i.act == action.act; });
            if (info->kind == Kind::Mutex)
                kept.push_back(action.act);
        }
        std::vector<Act> own;
        for (const Action& action : a.threads[t])
            own.push_back(action.act);
        EXPECT_EQ(kept, own) << "thread " << t;
    }
}

// Scenarios worked out by hand, each with an outcome that a step comes to only by coming first
// (a peek, a send handled before a retrieval, a poll, a wait that takes an auto-reset event): the
// reduced search must reverse that race.
TEST(HandWorkedScenarios, ReachTheOutcomesThatOnlyComingFirstGives)
{
    struct Case
    {
        const char* name;
        Scenario scenario;
        const char* outcome; // part of an outcome that must be reached
    };
    const Case cases[] = {
        {"an event set, then a post; the UI waits for the event and peeks once",
         {{{{Act::WaitEvent, 1}, {Act::PeekRemove}}, {{Act::SetEvent, 1}, {Act::Post}}}},
         "UI: wait for N: got; PeekMessageA(PM_REMOVE) found nothing;"},
        {"the same with a peek that leaves the message",
         {{{{Act::WaitEvent, 1}, {Act::PeekKeep}}, {{Act::SetEvent, 1}, {Act::Post}}}},
         "UI: wait for N: got; PeekMessageA(PM_NOREMOVE) found nothing;"},
        {"a send to the UI, which peeks once and then retrieves",
         {{{{Act::PeekRemove}, {Act::Get}}, {{Act::Send}, {Act::Post}, {Act::Post}}}},
         "UI: PeekMessageA(PM_REMOVE) found nothing; handles #10; GetMessageA took #11;"},
        {"an auto-reset event set, polled and set again while another thread waits for it",
         {{{}, {{Act::SetEvent, 0}, {Act::PollEvent, 0}, {Act::SetEvent, 0}}, {{Act::WaitEvent, 0}}}},
         "W1: SetEvent A; poll A: timed out;"},
        {"a post, then a store; a load, then a send; the UI retrieves once",
         {{{{Act::Get}}, {{Act::Post}, {Act::Store, 0, 1}}, {{Act::Load, 0}, {Act::Send}}}},
         "UI: handles #20; GetMessageA took #10; W1: post #10; W2: x=1; send #20 -> 120;"},
        {"a WM_QUIT pending, a load, a retrieval; a store, then a post",
         {{{{Act::PostQuit}, {Act::Load, 1}, {Act::Get}}, {{Act::Store, 1, 1}, {Act::Post}}}},
         "UI: y=1; GetMessageA took WM_QUIT;"},
        {"an event set, then a store; the UI waits for the event and polls the thread",
         {{{{Act::WaitEvent, 1}, {Act::PollThread, 1}}, {{Act::SetEvent, 1}, {Act::Store, 0, 1}}}},
         "UI: wait for N: got; poll thread W1: still running;"},
        // Closed while a worker polls it: the poll before the close finds it clear, after it fails.
        {"an event closed while a worker polls it twice",
         {{{{Act::CloseEvent, 1}}, {{Act::PollEvent, 1}, {Act::PollEvent, 1}}}},
         "W1: poll N: timed out; poll N: failed;"},
        // A thread that ends holding the mutex leaves it abandoned: the next taker is told.
        {"a mutex abandoned by a thread that ended holding it",
         {{{{Act::TimedMutex}}, {{Act::TakeAndEnd}}}},
         "UI: take M within 10 ms: abandoned;"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(MayRun(c.scenario));
        const Compared compared = CompareSearches(c.scenario, c.name);
        ASSERT_TRUE(compared.checked);
        const bool reached = std::any_of(compared.reduced.begin(), compared.reduced.end(), [&c](const std::string& outcome) {
            return outcome.find(c.outcome) != std::string::npos;
        });
        EXPECT_TRUE(reached) << "the reduced search never came to \"" << c.outcome << "\"\nscenario:\n"
                             << Describe(c.scenario);
    }
}

// Seeds of the wide ranges (tests/explore/wide_seeds.sh) in which the reduced search once lost
// a class or ran one twice, one for each family, so that every run holds each family as drawn,
// beside its hand-worked mend (witness_scenarios_test.cpp). Each row keeps the scenario its seed
// drew: a change of the drawing that moves a family away from its seed fails here, and a seed
// that draws the family again takes the row's place.
TEST(GeneratedScenarioSeeds, HoldEveryFamilyTheWideRangesFound)
{
    const struct
    {
        const char* family;
        const char* seed;
        const char* scenario;
    } families[] = {
        {"a sequence that outgrows a one-step branch still to run", "mutex:58,thread:58",
         "  UI: take M within 10 ms;\n"
         "  W1:\n"
         "  W2: poll M; suspend W1 around a store of y; join W1;\n"},
        {"a thread answered, then suspended and resumed", "thread:83,window:83",
         "  UI: SetWindowTextA of its window;\n"
         "  W1: SetWindowTextA of the UI's window;\n"
         "  W2: suspend W1 around a store of y; Sleep(1);\n"},
        {"a send that finds a message sent to its thread already", "queue:51,window:51",
         "  UI: send to W1's window;\n"
         "  W1: make its own window;\n"
         "  W2: send to the UI; SetWindowTextA of the UI's window;\n"},
        {"a suspension that would join a step touching more or less by how the call before it went",
         "thread:6256,window:6256",
         "  UI: DestroyWindow;\n"
         "  W1:\n"
         "  W2: suspend W1 around a store of y; SetWindowTextA of the UI's window; suspend W1 around a store of y;\n"},
        {"a suspension of a waiting thread, and its resumption", "mutex:1361,thread:1361",
         "  UI: suspend W1 around a store of y;\n"
         "  W1: take M and end holding it;\n"
         "  W2: poll M; Sleep(1); take M and end holding it;\n"},
        {"a second suspension of a waiting thread", "thread:6623,window:6623",
         "  UI:\n"
         "  W1: GetWindowTextA of the UI's window;\n"
         "  W2: make its own window; suspend W1 around a store of y; suspend W1 around a store of y;\n"},
        {"a send to a null handle", "queue:8562,window:8562",
         "  UI: GetQueueStatus; send to W1's window;\n"
         "  W1: make its own window;\n"
         "  W2: GetWindowTextA of the UI's window;\n"},
        {"a worker's second window beside a send to it", "queue:7507,window:7507",
         "  UI: send to W1's window;\n"
         "  W1: make its own window; make its own window; PeekMessageA(PM_REMOVE);\n"},
        {"a failed send, then a timed join", "thread:446,queue:446",
         "  UI: send to W1's window; join within 10 ms W2;\n"
         "  W1:\n"
         "  W2:\n"},
        {"a waiting thread suspended where what it waits for comes after the suspension", "thread:2440,window:2440",
         "  UI: suspend W1 around a store of y;\n"
         "  W1: GetWindowTextA of the UI's window;\n"
         "  W2: suspend W1 around a store of y; GetWindowTextA of the UI's window;\n"},
        {"a close of the handle a set-and-wait sets, beside a reset of the event it waits for", "handle:7242,event:7242",
         "  UI: CloseHandle of W2; CloseHandle A; poll N;\n"
         "  W1: ResetEvent N;\n"
         "  W2: SignalObjectAndWait within 10 ms: set A;\n"},
        {"a close racing GetExitCodeThread", "handle:6716,thread:6716",
         "  UI: CloseHandle of W1;\n"
         "  W1:\n"
         "  W2: GetExitCodeThread of W1; GetExitCodeThread of W1;\n"},
        {"a suspension around a store beside two interlocked steps", "memory:6150,thread:6150",
         "  UI: suspend W1 around a store of y;\n"
         "  W1: InterlockedCompareExchange y 2;\n"
         "  W2: InterlockedDecrement y;\n"},
        {"a Sleep, then a join", "thread:50",
         "  UI: Sleep(1); join W2;\n"
         "  W1:\n"
         "  W2:\n"},
        {"a suspension and a poll", "handle:60,thread:60",
         "  UI: CloseHandle M; suspend W1 around a store of y;\n"
         "  W1:\n"
         "  W2: poll thread W1;\n"},
    };
    for (const auto& row : families)
    {
        SCOPED_TRACE(row.family);
        Seed seed;
        ASSERT_TRUE(ParseSeed(row.seed, seed)) << row.seed;
        const Scenario scenario = Generate(seed);
        EXPECT_EQ(Describe(scenario), row.scenario) << "the seed " << row.seed << " no longer draws " << row.family;
        ASSERT_TRUE(MayRun(scenario)) << row.seed;
        const Compared compared = CompareSearches(scenario, std::string(row.family) + " (" + seed.Variable() + ")");
        EXPECT_TRUE(compared.checked) << row.family << ": the plain search could not run every schedule";
    }
}

// More seeds than every run can afford.
TEST(MoreGeneratedScenarios, FromTheEnvironment)
{
    const char* variable = std::getenv("MTE_REDUCTION_SEEDS");
    if (variable == nullptr)
        GTEST_SKIP() << "set MTE_REDUCTION_SEEDS='mutex:3,queue:1' (a seed) or 'mutex+queue:1-500' (a range)";
    const std::string text = variable;
    std::vector<Seed> seeds;
    Seed one;
    if (ParseSeed(text, one))
    {
        seeds.push_back(one);
    }
    else
    {
        // KIND[+KIND...]:FIRST-LAST: each part number in the range, for every kind named.
        const std::size_t colon = text.rfind(':');
        ASSERT_NE(colon, std::string::npos) << "'" << text << "' is neither a seed nor a range";
        const std::string kinds = text.substr(0, colon);
        char* end = nullptr;
        const unsigned long first = std::strtoul(text.c_str() + colon + 1, &end, 10);
        const unsigned long last = *end == '-' ? std::strtoul(end + 1, nullptr, 10) : first;
        ASSERT_GE(first, 1u);
        ASSERT_LE(last, 0xFFFFu);
        for (unsigned long part = first; part <= last; ++part)
        {
            std::string seedText;
            std::size_t at = 0;
            while (at <= kinds.size())
            {
                const std::size_t plus = std::min(kinds.find('+', at), kinds.size());
                seedText += (seedText.empty() ? "" : ",") + kinds.substr(at, plus - at) + ":" + std::to_string(part);
                at = plus + 1;
            }
            Seed seed;
            ASSERT_TRUE(ParseSeed(seedText, seed)) << "'" << text << "' names a kind that does not exist";
            seeds.push_back(seed);
        }
    }
    std::size_t checked = 0;
    std::size_t left = 0;
    for (const Seed& seed : seeds)
    {
        if (HasFailure())
            break;
        const Scenario scenario = Generate(seed);
        const std::string label = "seed " + seed.Text() + " (" + seed.Variable() + ")";
        if (!MayRun(scenario))
        {
            ++left;
            continue;
        }
        const Compared compared = CompareSearches(scenario, label);
        if (!compared.checked)
            std::printf("%s: %s, left out\n", label.c_str(), compared.deadlocked ? "a schedule deadlocks" : "too big");
        (compared.checked ? checked : left) += 1;
    }
    std::printf("%zu scenarios compared, %zu left out\n", checked, left);
}

} // namespace
