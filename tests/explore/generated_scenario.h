// Small scenarios drawn from a seed, to hold the reduced search to the plain one: the UI thread,
// up to two workers (and a third thread one of them may start late), each taking a few actions
// from every operation the explorer models (a kind's part draws one or two, a mutex's or an
// event's sometimes three). A seed has a part for each kind of thing (kinds.h):
// the part of a kind says which actions of that kind the scenario takes, and a part of 0 takes
// none, so that adding a kind leaves every older seed's scenario as it was. Host builds only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "explorer/explorer.h"
#include "platform/host/operations.h"

// Every action a generated thread can take, grouped by the kind whose part of a seed draws it.
// Each is one row of generated_scenario.cpp's table (what it runs, how it reads, what MayRun must
// know of it): an action without a row fails the seeds with its name.
#define GENERATED_ACTIONS(X) \
    /* memory */ X(Load) X(Store) X(Increment) X(Decrement) X(Exchange) X(ExchangeAdd) X(CompareExchange) \
    /* the mutex M */ X(LockedStore) X(PollMutex) X(TimedMutex) X(TakeTwice) X(TakeAndEnd) X(ReleaseAndWait) \
    /* the events A (auto-reset) and N (manual-reset) */ X(SetEvent) X(ResetEvent) X(PollEvent) X(TimedEvent) X(WaitEvent) X(SetAndWait) \
    /* handles, closed during the run */ X(CloseMutex) X(CloseEvent) X(CloseThread) X(MakeEvent) \
    /* threads */ X(Join) X(PollThread) X(TimedJoin) X(ExitCode) X(StartLate) X(Resume) X(SuspendAround) X(Yield) \
    /* message queues */ X(Post) X(PostThread) X(Send) X(SendNested) X(SendToWorker) X(PostQuit) X(Get) X(GetFiltered) X(PeekRemove) X(PeekKeep) X(QueueStatus) X(WorkerGet) \
    /* windows */ X(CreateOwnWindow) X(DestroyWindow) X(DestroyOwnWindow) X(Retitle) X(SetTextAcross) X(GetTextAcross) \
    /* the window tree */ X(FindWindow) X(FindByTitle) X(FindWorkerWindow) X(GetDlgItem) X(IsWindow) X(GetParent) X(GetWindow) X(EnumThreadWindows)

enum class Act
{
#define MTE_ACT(name) name,
    GENERATED_ACTIONS(MTE_ACT)
#undef MTE_ACT
};
#define MTE_ONE_ACT(name) +1
constexpr std::size_t kActs = 0 GENERATED_ACTIONS(MTE_ONE_ACT);
#undef MTE_ONE_ACT

// The action's name in GENERATED_ACTIONS ("LockedStore").
const char* ActName(Act act);

struct Action
{
    Act act;
    int target = 0; // a variable (x, y), an event (A, N), or a thread
    LONG value = 0;
};

// Thread 0 is the UI thread (it owns the window, and only it retrieves from its queue); 1 and 2
// are workers it starts in that order; 3 is the thread it may start later, while they run (under
// the explorer only the scenario's own thread starts threads).
struct Scenario
{
    std::vector<std::vector<Action>> threads;
    // W2 is started suspended, and some action resumes it.
    bool secondSuspended = false;
};

// A seed: one part for each kind; a part of 0 draws nothing of that kind.
struct Seed
{
    std::array<std::uint16_t, kKinds> parts = {};

    // "mutex 3, queue 1"
    std::string Text() const;
    // MTE_REDUCTION_SEEDS=... to run it alone: "mutex:3,queue:1".
    std::string Variable() const;
};

// Reads "mutex:3,queue:1"; false if it does not read as such.
bool ParseSeed(const std::string& text, Seed& seed);

Scenario Generate(const Seed& seed);
// Whether the scenario may be run: nothing in it is undefined on Windows (a handle closed while a
// wait without a time-out may be pending on it, a second close of a handle), and, as far as can
// be told without running it, no schedule deadlocks.
bool MayRun(const Scenario& scenario);
std::string Describe(const Scenario& scenario);

// What one action is for: the kind whose part of the seed draws it, and the operations of the
// list (operations.h) that it makes.
struct ActionInfo
{
    Act act;
    const char* name;
    Kind kind;
    std::vector<ExploreOp> shows;
};
const std::vector<ActionInfo>& Actions();

// Both searches of one scenario. `checked` is false when the plain search could not run every
// schedule within its cap, or some schedule deadlocked.
struct Compared
{
    bool checked = false;
    bool deadlocked = false;
    std::size_t plainSchedules = 0;
    std::size_t reducedSchedules = 0;
    std::set<std::string> outcomes; // the plain search's
    std::set<std::string> reduced;  // the reduced search's
    // Every operation of the list that some replay made.
    std::set<ExploreOp> operations;
    // What the threads named to CompareSearches saw, in each outcome of each search.
    std::set<std::string> plainLogs;
    std::set<std::string> reducedLogs;
};

// Runs the plain search without a bound and the reduced search, and fails the test (naming
// `label`, the scenario, and the traces by which one search came to what the other missed)
// unless they come to the same outcomes and the reduced search runs one schedule of each class
// of the plain search, none twice.
// With `logsOf`, it also keeps what those threads saw ("UI: y=1; | W1: poll N: got;").
Compared CompareSearches(const Scenario& scenario, const std::string& label, const std::vector<int>& logsOf = {});

// The most schedules the plain search runs for one scenario before it is left out.
constexpr std::size_t kMostPlainSchedules = 4000;
