// Small scenarios drawn from a seed, to hold the reduced search to the plain one: the UI thread,
// up to two workers (and a third thread one of them may start late), each taking a few actions
// from every operation the explorer models. A seed has a part for each kind of thing (kinds.h):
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

// One action a generated thread can take.
enum class Act
{
    // memory
    Load,
    Store,
    Increment,
    Decrement,
    Exchange,
    ExchangeAdd,
    CompareExchange,
    // the mutex M
    LockedStore,    // take M without a time-out, store, release M
    PollMutex,      // take M with a zero time-out; release it if taken
    TimedMutex,     // the same with a time-out of 10 ms
    TakeTwice,      // take M twice, release it twice: it is recursive
    TakeAndEnd,     // take M and end holding it: the next taker finds it abandoned
    ReleaseAndWait, // take M, then SignalObjectAndWait(M, N, 10 ms): released and waited for at once
    // the events A (auto-reset) and N (manual-reset)
    SetEvent,
    ResetEvent,
    PollEvent,
    TimedEvent,
    WaitEvent, // without a time-out
    SetAndWait, // SignalObjectAndWait(the event, the other one, 10 ms)
    // handles, closed during the run
    CloseMutex,
    CloseEvent,
    CloseThread,
    MakeEvent, // the UI makes a manual-reset event L, set: a closed value is the next one made
    // threads
    Join, // without a time-out
    PollThread,
    TimedJoin,
    ExitCode,  // GetExitCodeThread
    StartLate, // the UI starts W3 while the workers run; W3 stores z = 1 and ends
    Resume,    // ResumeThread of W2, which the UI started suspended
    SuspendAround, // the UI or W2 suspends W1, stores y = 1, and resumes W1
    Yield,     // Sleep(1)
    // message queues
    Post,         // to the UI's window
    PostThread,   // PostThreadMessageA to the UI thread
    Send,         // to the UI's window
    SendNested,   // to the UI's window, whose procedure sends on to this worker's window
    SendToWorker, // the UI sends to W1's window
    PostQuit,     // PostQuitMessage: a WM_QUIT for the UI's next retrieval when nothing else waits
    Get,
    GetFiltered, // GetMessageA with a range of messages as its filter
    PeekRemove,
    PeekKeep,
    QueueStatus, // GetQueueStatus
    WorkerGet,   // a worker posts to itself, then retrieves with GetMessageA
    // windows
    CreateOwnWindow,  // a worker makes a top-level window of its own
    DestroyWindow,    // the UI's window: posts and sends to it fail from then on
    DestroyOwnWindow, // a worker's own window
    Retitle,          // the UI gives its window another title
    SetTextAcross,    // a worker sets the UI window's title: a send to the UI thread
    GetTextAcross,    // a worker reads it: the same
    // the window tree
    FindWindow,  // FindWindowA of the UI's window by its class
    FindByTitle, // by its first title
    FindWorkerWindow, // FindWindowA of a worker's window, by its class
    GetDlgItem,  // the UI window's control
    IsWindow,    // of the UI's window
    GetParent,   // of the UI window's control
    GetWindow,   // GW_CHILD of the UI's window
    EnumThreadWindows, // of the UI thread
};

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
