// One witness for each visible operation of the list (operations.h): a scenario of two threads,
// worked out by hand, whose outcomes need both the operation's scheduling point (a state between
// the step before it and it, which another thread sees) and its footprint (the other order of it
// and a step of another thread that it does not commute with). Each is run by the plain search
// and the reduced search, and both must come to exactly the outcomes written here. Take away the
// point, and the outcome marked "needs the point" is lost; take away what it touches, and the
// reduced search runs one order of the two steps and loses the other's outcomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/explore/generated_scenario.h"

namespace
{

struct Witness
{
    ExploreOp op;
    const char* how;
    Scenario scenario;
    std::vector<int> logsOf;
    std::set<std::string> outcomes;
};

// W1 changes y, then does `act`; the UI reads y, then reads what `act` changed: the UI's first
// read sees y changed and its second one `act` not yet done only with a point before `act`.
Witness WriterThenOperation(ExploreOp op, Act act, LONG value, const char* before, const char* after)
{
    const auto both = [&](const char* y, const char* x) { return std::string("UI: y=") + y + "; x=" + x + ";"; };
    return {op,
            "W1 stores y, then changes x; the UI reads y, then x",
            {{{{Act::Load, 1}, {Act::Load, 0}}, {{Act::Store, 1, 1}, {act, 0, value}}}},
            {0},
            {both("0", before), both("0", after), both("1", before) /* needs the point */, both("1", after)}};
}

const std::vector<Witness>& Witnesses()
{
    static const std::vector<Witness> witnesses = {
        {ExploreOp::Load,
         "W1 stores y, then loads x; the UI loads y, then stores x",
         {{{{Act::Load, 1}, {Act::Store, 0, 1}}, {{Act::Store, 1, 1}, {Act::Load, 0}}}},
         {0, 1},
         {"UI: y=0; | W1: x=0;", "UI: y=0; | W1: x=1;", "UI: y=1; | W1: x=0;",
          "UI: y=1; | W1: x=1;" /* needs the point */}},
        WriterThenOperation(ExploreOp::Store, Act::Store, 2, "0", "2"),
        WriterThenOperation(ExploreOp::InterlockedIncrement, Act::Increment, 0, "0", "1"),
        WriterThenOperation(ExploreOp::InterlockedDecrement, Act::Decrement, 0, "0", "-1"),
        WriterThenOperation(ExploreOp::InterlockedExchange, Act::Exchange, 2, "0", "2"),
        WriterThenOperation(ExploreOp::InterlockedExchangeAdd, Act::ExchangeAdd, 2, "0", "2"),
        WriterThenOperation(ExploreOp::InterlockedCompareExchange, Act::CompareExchange, 2, "0", "2"),
        {ExploreOp::Wait,
         "a mutex: W1 stores y, then polls M; the UI loads y, then takes M around a store",
         {{{{Act::Load, 1}, {Act::LockedStore, 0, 1}}, {{Act::Store, 1, 1}, {Act::PollMutex}}}},
         {0, 1},
         {"UI: y=0; | W1: poll M: got;", "UI: y=0; | W1: poll M: timed out;", "UI: y=1; | W1: poll M: got;",
          "UI: y=1; | W1: poll M: timed out;" /* needs the point */}},
        {ExploreOp::Wait,
         "an event: W1 stores y, then polls N; the UI loads y, then sets N",
         {{{{Act::Load, 1}, {Act::SetEvent, 1}}, {{Act::Store, 1, 1}, {Act::PollEvent, 1}}}},
         {0, 1},
         {"UI: y=0; SetEvent N; | W1: poll N: timed out;", "UI: y=0; SetEvent N; | W1: poll N: got;",
          "UI: y=1; SetEvent N; | W1: poll N: timed out;",
          "UI: y=1; SetEvent N; | W1: poll N: got;" /* needs the point */}},
        {ExploreOp::Wait,
         "a thread: the UI stores y, then polls W1; W1 loads y and ends",
         {{{{Act::Store, 1, 1}, {Act::PollThread, 1}}, {{Act::Load, 1}}}},
         {0, 1},
         {"UI: poll thread W1: still running; | W1: y=0;", "UI: poll thread W1: ended; | W1: y=0;",
          "UI: poll thread W1: still running; | W1: y=1;",
          "UI: poll thread W1: ended; | W1: y=1;" /* needs the point */}},
        {ExploreOp::ReleaseMutex,
         "W1 takes M, stores y, releases M; the UI loads y, then polls M",
         {{{{Act::Load, 1}, {Act::PollMutex}}, {{Act::LockedStore, 1, 1}}}},
         {0},
         {"UI: y=0; poll M: got;", "UI: y=0; poll M: timed out;", "UI: y=1; poll M: timed out;" /* needs the point */,
          "UI: y=1; poll M: got;"}},
        {ExploreOp::SetEvent,
         "W1 stores y, then sets N; the UI loads y, then polls N",
         {{{{Act::Load, 1}, {Act::PollEvent, 1}}, {{Act::Store, 1, 1}, {Act::SetEvent, 1}}}},
         {0},
         {"UI: y=0; poll N: timed out;", "UI: y=0; poll N: got;", "UI: y=1; poll N: timed out;" /* needs the point */,
          "UI: y=1; poll N: got;"}},
        {ExploreOp::ResetEvent,
         "W1 sets N, stores y, resets N; the UI loads y, then polls N",
         {{{{Act::Load, 1}, {Act::PollEvent, 1}}, {{Act::SetEvent, 1}, {Act::Store, 1, 1}, {Act::ResetEvent, 1}}}},
         {0},
         {"UI: y=0; poll N: timed out;", "UI: y=0; poll N: got;", "UI: y=1; poll N: got;" /* needs the point */,
          "UI: y=1; poll N: timed out;"}},
        {ExploreOp::CloseHandle,
         "the UI stores y, then closes N; W1 loads y, then polls N",
         {{{{Act::Store, 1, 1}, {Act::CloseEvent, 1}}, {{Act::Load, 1}, {Act::PollEvent, 1}}}},
         {1},
         {"W1: y=0; poll N: timed out;", "W1: y=0; poll N: failed;", "W1: y=1; poll N: timed out;" /* needs the point */,
          "W1: y=1; poll N: failed;"}},
        {ExploreOp::Post,
         "W1 stores y, then posts; the UI loads y, then peeks",
         {{{{Act::Load, 1}, {Act::PeekRemove}}, {{Act::Store, 1, 1}, {Act::Post}}}},
         {0},
         {"UI: y=0; PeekMessageA(PM_REMOVE) found nothing;", "UI: y=0; PeekMessageA(PM_REMOVE) found #10;",
          "UI: y=1; PeekMessageA(PM_REMOVE) found nothing;" /* needs the point */,
          "UI: y=1; PeekMessageA(PM_REMOVE) found #10;"}},
        {ExploreOp::GetMessage,
         "with a WM_QUIT pending, the UI stores y, then retrieves; W1 loads y, then posts",
         {{{{Act::PostQuit}, {Act::Store, 1, 1}, {Act::Get}}, {{Act::Load, 1}, {Act::Post}}}},
         {0, 1},
         {"UI: GetMessageA took #10; | W1: y=0; post #10;", "UI: GetMessageA took WM_QUIT; | W1: y=0; post #10;",
          "UI: GetMessageA took WM_QUIT; | W1: y=0; post #10 failed;",
          "UI: GetMessageA took #10; | W1: y=1; post #10;" /* needs the point */,
          "UI: GetMessageA took WM_QUIT; | W1: y=1; post #10;",
          "UI: GetMessageA took WM_QUIT; | W1: y=1; post #10 failed;"}},
        {ExploreOp::PeekMessage,
         "the UI stores y, then peeks; W1 loads y, then posts",
         {{{{Act::Store, 1, 1}, {Act::PeekRemove}}, {{Act::Load, 1}, {Act::Post}}}},
         {0, 1},
         {"UI: PeekMessageA(PM_REMOVE) found #10; | W1: y=0; post #10;",
          "UI: PeekMessageA(PM_REMOVE) found nothing; | W1: y=0; post #10;",
          "UI: PeekMessageA(PM_REMOVE) found nothing; | W1: y=0; post #10 failed;",
          "UI: PeekMessageA(PM_REMOVE) found #10; | W1: y=1; post #10;" /* needs the point */,
          "UI: PeekMessageA(PM_REMOVE) found nothing; | W1: y=1; post #10;",
          "UI: PeekMessageA(PM_REMOVE) found nothing; | W1: y=1; post #10 failed;"}},
        {ExploreOp::QueueStatus,
         "the UI stores y, then looks at its queue; W1 loads y, then posts",
         {{{{Act::Store, 1, 1}, {Act::QueueStatus}}, {{Act::Load, 1}, {Act::Post}}}},
         {0, 1},
         {"UI: GetQueueStatus 0x00080008; | W1: y=0; post #10;", "UI: GetQueueStatus 0x00000000; | W1: y=0; post #10;",
          "UI: GetQueueStatus 0x00000000; | W1: y=0; post #10 failed;",
          "UI: GetQueueStatus 0x00080008; | W1: y=1; post #10;" /* needs the point */,
          "UI: GetQueueStatus 0x00000000; | W1: y=1; post #10;",
          "UI: GetQueueStatus 0x00000000; | W1: y=1; post #10 failed;"}},
        {ExploreOp::Send,
         "W1 stores y, then sends; the UI loads y, then peeks (and handles what was sent first)",
         {{{{Act::Load, 1}, {Act::PeekRemove}}, {{Act::Store, 1, 1}, {Act::Send}}}},
         {0},
         {"UI: y=0; PeekMessageA(PM_REMOVE) found nothing;", "UI: y=0; handles #10; PeekMessageA(PM_REMOVE) found nothing;",
          "UI: y=1; PeekMessageA(PM_REMOVE) found nothing;" /* needs the point */,
          "UI: y=1; handles #10; PeekMessageA(PM_REMOVE) found nothing;"}},
        {ExploreOp::End,
         "W1 stores y and ends; the UI loads y, then polls W1",
         {{{{Act::Load, 1}, {Act::PollThread, 1}}, {{Act::Store, 1, 1}}}},
         {0},
         {"UI: y=0; poll thread W1: still running;", "UI: y=0; poll thread W1: ended;",
          "UI: y=1; poll thread W1: still running;" /* needs the point */, "UI: y=1; poll thread W1: ended;"}},
        {ExploreOp::ExitCode,
         "the UI stores y, then asks for W1's exit code; W1 loads y and ends",
         {{{{Act::Store, 1, 1}, {Act::ExitCode, 1}}, {{Act::Load, 1}}}},
         {0, 1},
         {"UI: GetExitCodeThread of W1: still active; | W1: y=0;", "UI: GetExitCodeThread of W1: 0; | W1: y=0;",
          "UI: GetExitCodeThread of W1: still active; | W1: y=1;",
          "UI: GetExitCodeThread of W1: 0; | W1: y=1;" /* needs the point */}},
        // W1 keeps its window until the UI has looked (a thread's end takes its windows with it).
        {ExploreOp::CreateWindow,
         "W1 stores y, then makes its window, and waits for N; the UI loads y, looks for the window, sets N",
         {{{{Act::Load, 1}, {Act::FindWorkerWindow}, {Act::SetEvent, 1}},
           {{Act::Store, 1, 1}, {Act::CreateOwnWindow}, {Act::WaitEvent, 1}}}},
         {0},
         {"UI: y=0; did not find a worker's window; SetEvent N;", "UI: y=0; found a worker's window; SetEvent N;",
          "UI: y=1; did not find a worker's window; SetEvent N;" /* needs the point */,
          "UI: y=1; found a worker's window; SetEvent N;"}},
        {ExploreOp::DestroyWindow,
         "the UI stores y, then destroys its window; W1 loads y, then asks whether it is there",
         {{{{Act::Store, 1, 1}, {Act::DestroyWindow}}, {{Act::Load, 1}, {Act::IsWindow}}}},
         {1},
         {"W1: y=0; the UI's window is there;", "W1: y=0; the UI's window is gone;",
          "W1: y=1; the UI's window is there;" /* needs the point */, "W1: y=1; the UI's window is gone;"}},
        // The UI keeps its window until W1 has looked (a thread's end takes its windows with it).
        {ExploreOp::Retitle,
         "the UI stores y, then retitles its window and joins W1; W1 loads y, then looks for it by its first title",
         {{{{Act::Store, 1, 1}, {Act::Retitle}, {Act::Join, 1}}, {{Act::Load, 1}, {Act::FindByTitle}}}},
         {1},
         {"W1: y=0; found a window titled 'first';", "W1: y=0; did not find a window titled 'first';",
          "W1: y=1; found a window titled 'first';" /* needs the point */,
          "W1: y=1; did not find a window titled 'first';"}},
        // A handle value closed is the next one made: a poll through the old value finds the event,
        // nothing, or the thread that got the value, as the close and the start fall.
        {ExploreOp::MakeHandle,
         "the UI closes N, then starts W3, whose handle takes N's value; W1 polls N",
         {{{{Act::CloseEvent, 1}, {Act::StartLate}}, {{Act::PollEvent, 1}}}},
         {1},
         {"W1: poll N: timed out;", "W1: poll N: failed;" /* needs the close before the start */,
          "W1: poll N: got;"}},
        // The same with an event made where the thread was started: the new event, set, is
        // changed by nobody after its making, so only the making's own footprint orders the poll.
        {ExploreOp::MakeHandle,
         "the UI closes N, then makes L, set, which takes N's value; W1 polls N",
         {{{{Act::CloseEvent, 1}, {Act::MakeEvent}}, {{Act::PollEvent, 1}}}},
         {1},
         {"W1: poll N: timed out;", "W1: poll N: failed;" /* needs the point before the making */,
          "W1: poll N: got;"}},
        // A thread may run as soon as it is started, before its creator's next step: here, before
        // the creator suspends it.
        {ExploreOp::Start,
         "the UI starts W1, then suspends it around a store of y; W1 loads y",
         {{{{Act::SuspendAround}}, {{Act::Load, 1}}}},
         {1},
         {"W1: y=0;" /* needs the point after the start */, "W1: y=1;"}},
        // Each SuspendThread and ResumeThread returns the count the one before left, whichever
        // thread made it: every change of the count is seen, not only those that stop or free W1.
        {ExploreOp::Suspend,
         "the UI and W2 each suspend W1 around a store of y",
         {{{{Act::SuspendAround}}, {}, {{Act::SuspendAround}}}},
         {0, 2},
         {"UI: suspended W1 (0), resumed it (1); | W2: suspended W1 (0), resumed it (1);",
          "UI: suspended W1 (0), resumed it (2); | W2: suspended W1 (1), resumed it (1);",
          "UI: suspended W1 (0), resumed it (1); | W2: suspended W1 (1), resumed it (2);",
          "UI: suspended W1 (1), resumed it (2); | W2: suspended W1 (0), resumed it (1);",
          "UI: suspended W1 (1), resumed it (1); | W2: suspended W1 (0), resumed it (2);"}},
        {ExploreOp::ReadWindowTree,
         "W1 stores y, then looks for the UI's window; the UI loads y, then destroys it",
         {{{{Act::Load, 1}, {Act::DestroyWindow}}, {{Act::Store, 1, 1}, {Act::FindWindow}}}},
         {0, 1},
         {"UI: y=0; | W1: found the UI's window;", "UI: y=0; | W1: did not find the UI's window;",
          "UI: y=1; | W1: found the UI's window;",
          "UI: y=1; | W1: did not find the UI's window;" /* needs the point */}},
    };
    return witnesses;
}

std::string Listed(const std::set<std::string>& outcomes)
{
    std::string text;
    for (const std::string& outcome : outcomes)
        text += "  " + outcome + "\n";
    return text;
}

TEST(Witnesses, EachComesToExactlyWhatWasWorkedOutByHand)
{
    for (const Witness& witness : Witnesses())
    {
        const std::string label = std::string(Operation(witness.op).name) + ": " + witness.how;
        SCOPED_TRACE(label);
        ASSERT_TRUE(MayRun(witness.scenario));
        const Compared compared = CompareSearches(witness.scenario, label, witness.logsOf);
        ASSERT_TRUE(compared.checked) << label << ": the plain search could not run every schedule";
        EXPECT_EQ(compared.plainLogs, witness.outcomes)
            << label << ": the plain search came to\n" << Listed(compared.plainLogs) << "where the witness says\n"
            << Listed(witness.outcomes) << "scenario:\n" << Describe(witness.scenario);
        EXPECT_EQ(compared.reducedLogs, witness.outcomes)
            << label << ": the reduced search came to\n" << Listed(compared.reducedLogs) << "where the witness says\n"
            << Listed(witness.outcomes) << "scenario:\n" << Describe(witness.scenario);
    }
}

// Scenarios where the reduced search once lost an outcome or a class that the plain search ran,
// each worked out by hand, with the rule that mends it. Both searches must come to exactly these
// outcomes, and CompareSearches holds them to the same classes, none run twice.
struct Mend
{
    const char* rule;
    Scenario scenario;
    std::vector<int> logsOf;
    std::set<std::string> outcomes;
};

const std::vector<Mend>& Mends()
{
    static const std::vector<Mend> mends = {
        // W2's second call comes after its first, and each sees W1 running, ended or its handle
        // closed: six outcomes. Still active, then 0 needs W1's end between the two calls and the
        // close after both; without the close's object in the footprint of a call that fails, the
        // reduced search took the close (which commutes with W1's end) for a way into that class.
        {"a use that fails on a closed handle still looks at what the handle named (handles.cpp)",
         {{{{Act::CloseThread, 1}}, {}, {{Act::ExitCode, 1}, {Act::ExitCode, 1}}}},
         {2},
         {"W2: GetExitCodeThread of W1: still active; GetExitCodeThread of W1: still active;",
          "W2: GetExitCodeThread of W1: still active; GetExitCodeThread of W1: 0;",
          "W2: GetExitCodeThread of W1: still active; GetExitCodeThread of W1: failed;",
          "W2: GetExitCodeThread of W1: 0; GetExitCodeThread of W1: 0;",
          "W2: GetExitCodeThread of W1: 0; GetExitCodeThread of W1: failed;",
          "W2: GetExitCodeThread of W1: failed; GetExitCodeThread of W1: failed;"}},
        {"a poll that fails on a closed handle still looks at the thread it named (handles.cpp)",
         {{{{Act::CloseThread, 1}}, {}, {{Act::PollThread, 1}, {Act::PollThread, 1}}}},
         {2},
         {"W2: poll thread W1: still running; poll thread W1: still running;",
          "W2: poll thread W1: still running; poll thread W1: ended;",
          "W2: poll thread W1: still running; poll thread W1: failed;",
          "W2: poll thread W1: ended; poll thread W1: ended;", "W2: poll thread W1: ended; poll thread W1: failed;",
          "W2: poll thread W1: failed; poll thread W1: failed;"}},
        // y is 0; the UI holds W1 only around its store of 1. W1's compare-exchange (to 2 where y
        // is 0) comes before the suspension or after the resumption, W2's decrement anywhere: W1
        // sees 0 (and W2 then 2 or, after the store, 1), or -1 (W2 first), or 1 (after the store,
        // with W2 before it or after W1). -1 and -1 needs W2's decrement and then W1's step
        // before the suspension: the step that the suspension held back is tried before it with
        // what ran meanwhile (W2's step) first.
        {"a thread that a step held back is tried before that step, after what ran meanwhile (explorer.cpp)",
         {{{{Act::SuspendAround}}, {{Act::CompareExchange, 1, 2}}, {{Act::Decrement, 1}}}},
         {1, 2},
         {"W1: InterlockedCompareExchange=0; | W2: InterlockedDecrement=1;",
          "W1: InterlockedCompareExchange=0; | W2: InterlockedDecrement=0;",
          "W1: InterlockedCompareExchange=-1; | W2: InterlockedDecrement=-1;",
          "W1: InterlockedCompareExchange=1; | W2: InterlockedDecrement=-1;",
          "W1: InterlockedCompareExchange=1; | W2: InterlockedDecrement=0;"}},
        // W1's window is made after the state where W2 may send to the UI's window, made long
        // before: a footprint kept from another replay stands for things first touched after its
        // state, never for the UI's window, so W1, asleep, is not woken by the send, and the two
        // orders of the send and W1's steps (which commute) run once, not twice.
        {"a footprint kept from another replay never stands for a thing touched before its state (dependency.cpp)",
         {{{}, {{Act::CreateOwnWindow}}, {{Act::SetTextAcross}}}},
         {},
         {}},
        // W2 polls M and holds it while the UI's timed take of M waits; it may run out before W2's
        // release (or get M after it), and W1 may end before W2 holds it back or after its
        // resumption. The branch that runs W2's poll first was a single step, and the race of W1's
        // end with the suspension asked for that poll, then the UI's wait running out, then the
        // suspension: taken for the same way in, the branch ran by default (W2 releasing at once),
        // and W1 asleep there kept the UI's wait from being tried, so that the class where the
        // UI's wait runs out and W1 ends after the suspension was never run. A sequence that
        // outgrows a branch still to run now grows it.
        {"a branch still to run that a longer way into its class begins is grown by it (explorer.cpp)",
         {{{{Act::TimedMutex}}, {}, {{Act::PollMutex}, {Act::SuspendAround}, {Act::Join, 1}}}},
         {},
         {}},
        // W1's send to the UI's window is answered when the UI ends; W2 suspends W1 around a
        // store. W1 held back after its answer came still needs the UI's end as well as its
        // resumption: taken for a step it could come before, the UI's end raced with W1's return,
        // and W2's steps before the UI's end were run as a class of their own, though they commute
        // with it.
        {"a blocked thread given what it waits for, then suspended, needs both the giving and the resumption "
         "(scheduler.cpp)",
         {{{{Act::Retitle}}, {{Act::SetTextAcross}}, {{Act::SuspendAround}, {Act::Yield}}}},
         {},
         {}},
        // The UI sends to W1's window once W1 has made it; W2 sends to the UI, which handles it
        // while it waits for W1's reply, unless W1's end answers first. Whether W2's message was
        // there when the UI's send began or came while it waited, the class is the same: the
        // handling is a step of its own either way, taken only while the reply has not come
        // (message_queue.cpp), and that the UI found it had to wait is no part of the class
        // (schedule_class.cpp). The handling of a message there already was once a part of
        // the send's step, and the class where W1's end comes first was never run.
        {"a send handles a message sent to its thread as a step of its own, whether it came before or while it "
         "waited (message_queue.cpp)",
         {{{{Act::SendToWorker}}, {{Act::CreateOwnWindow}}, {{Act::Send}, {Act::SetTextAcross}}}},
         {},
         {}},
        // The UI polls M, then suspends W1 around a store; W2 suspends W1 around a store, then
        // takes M within 10 ms, which runs out while the UI holds it; W1 ends anywhere outside
        // the two suspensions. Were a suspension a part of its caller's step, it would join the
        // step of the UI's release when the poll got M, and the poll's own step when it did not:
        // the poll's step touched more or less by how the poll went, a footprint kept from one
        // replay stood for the other's, and a class where W1 ends between the suspensions was
        // never run.
        {"SuspendThread is a scheduling point of its own (threads.cpp)",
         {{{{Act::PollMutex}, {Act::SuspendAround}}, {}, {{Act::SuspendAround}, {Act::TimedMutex}}}},
         {},
         {}},
        // W1 waits for M, which W2 takes and keeps as it ends (W1 then gets it abandoned); the UI
        // suspends W1 around a store. The suspension may come while W1 waits, or after W2's end
        // has let W1 take M: the suspension of a waiting thread races with its next step, as one
        // of a thread that could go on does, and that step needs its resumption as well as W2's
        // end. Without the first, the class where W1 takes M before the suspension, having waited
        // for it, was never run; without the second, W2's end was run on both sides of the UI's
        // store, one class twice.
        {"a suspension of a waiting thread races with its next step, which needs the resumption (scheduler.cpp)",
         {{{{Act::SuspendAround}}, {{Act::TakeAndEnd}}, {{Act::Yield}, {Act::TakeAndEnd}}}},
         {},
         {}},
        // W1 makes two windows, storing each time how many it has made; the UI reads the count,
        // then sends to the window it names. The handle was once one variable, written again by
        // the second make before its count: the UI, having read the first count, could send to
        // the second window through a read the explorer does not see, and a class of the plain
        // search was one the reduced search could not tell (generated_scenario.cpp).
        {"a worker's window is read through the count that published it, never while a later make writes it "
         "(generated_scenario.cpp)",
         {{{{Act::SendToWorker}}, {{Act::CreateOwnWindow}, {Act::CreateOwnWindow}, {Act::PeekRemove}}}},
         {},
         {}},
        // The UI sends to W1's window before W1 has made one: a send to a null handle, which
        // names no window. Named by first touch like a window, it was a thing that W1's window,
        // made later in another replay, stood for: W1, asleep, was woken by the failed send, and
        // a class was run twice (dependency.cpp).
        {"a null window handle has a name of its own, which no window made later stands for (dependency.cpp)",
         {{{{Act::QueueStatus}, {Act::SendToWorker}}, {{Act::CreateOwnWindow}}, {{Act::GetTextAcross}}}},
         {},
         {}},
        // The UI sends to W1's window, which W1 never makes (a send to a null handle that fails),
        // then joins W2 within 10 ms. Had the failed send touched nothing, it would have been a
        // step of its own when the join had to wait and a part of the join's step when it did not,
        // and the one class of the two been two (dependency.cpp, schedule_class.cpp).
        {"a send to a null handle still looks at something: the no-window",
         {{{{Act::SendToWorker}, {Act::TimedJoin, 2}}, {}, {}}},
         {},
         {}},
        // W1 and W2 each send to the UI, which suspends W1 around a store, then ends (answering
        // both); W2 also suspends W1 first. A suspension of W1 while it waits is tried after W1's
        // answer only where that answer could have come before the suspension: here it is the
        // UI's end, after the suspension in the UI's own order, and the order tried was W2's send
        // moved before it, the same class again.
        {"a suspended waiter is tried before its suspension only where what it waits for could come first "
         "(explorer.cpp)",
         {{{{Act::SuspendAround}}, {{Act::GetTextAcross}}, {{Act::SuspendAround}, {Act::GetTextAcross}}}},
         {},
         {}},
        // The UI closes its handle of W2 and A, then polls N; W1 resets N; W2 sets A and waits for
        // N within 10 ms. W2's set and wait
        // races with W1's reset (it reads N): its other order, the reset first, was taken to be
        // run already by the UI's close tried first, which commutes with the reset but not with
        // W2's set of A (it fails once A is closed), so the class where W1 resets N, W2 then sets
        // A and waits, and the UI closes A after, was never run.
        {"a thread tried first leads into a race's other order only if it commutes with the race's first step "
         "(explorer.cpp)",
         {{{{Act::CloseThread, 2}, {Act::CloseEvent, 0}, {Act::PollEvent, 1}}, {{Act::ResetEvent, 1}}, {{Act::SetAndWait, 0}}}},
         {},
         {}},
        // W1's send to the UI is answered when the UI ends; W2 suspends W1 around a store twice.
        // W1 may return between the two suspensions: the second suspension of a thread whose wait
        // was not yet met races with its next step too, not only the first since it last ran.
        {"each suspension of a waiting thread races with its next step (scheduler.cpp)",
         {{{}, {{Act::GetTextAcross}}, {{Act::CreateOwnWindow}, {Act::SuspendAround}, {Act::SuspendAround}}}},
         {},
         {}},
        // A Sleep ends the step it falls in: whether W2's join shares that step or has one of its
        // own, the class is the same (schedule_class.cpp).
        {"a Sleep says nothing of a replay's class",
         {{{}, {}, {{Act::Yield}, {Act::TimedJoin, 1}}}},
         {2},
         {"W2: join within 10 ms W1: still running;", "W2: join within 10 ms W1: ended;"}},
    };
    return mends;
}

// Both searches of `mend` come to exactly the outcomes worked out by hand, each class once.
void ExpectAsWorkedOutByHand(const Mend& mend)
{
    SCOPED_TRACE(mend.rule);
    ASSERT_TRUE(MayRun(mend.scenario)) << mend.rule;
    const Compared compared = CompareSearches(mend.scenario, mend.rule, mend.logsOf);
    ASSERT_TRUE(compared.checked) << mend.rule << ": the plain search could not run every schedule";
    if (mend.logsOf.empty())
        return; // a class run twice is all it can show, and CompareSearches holds that
    EXPECT_EQ(compared.plainLogs, mend.outcomes)
        << mend.rule << ": the plain search came to\n" << Listed(compared.plainLogs) << "where the hand says\n"
        << Listed(mend.outcomes) << "scenario:\n" << Describe(mend.scenario);
    EXPECT_EQ(compared.reducedLogs, mend.outcomes)
        << mend.rule << ": the reduced search came to\n" << Listed(compared.reducedLogs) << "where the hand says\n"
        << Listed(mend.outcomes) << "scenario:\n" << Describe(mend.scenario);
}

TEST(Witnesses, MendedFamiliesComeToWhatWasWorkedOutByHand)
{
    for (const Mend& mend : Mends())
        ExpectAsWorkedOutByHand(mend);
}

// Rules of the model that no seed's scenario reaches: each a scenario worked out by hand whose
// outcomes need the rule, held as the mends are. Break the rule and the reduced search loses one.
const std::vector<Mend>& Guards()
{
    static const std::vector<Mend> guards = {
        // W1's post comes before the UI's peek (found), after it (nothing), or after the UI has
        // ended with its window (nothing, and the post fails): three outcomes. A peek that keeps
        // the message still reads the queue, or the post before it and the post after it would
        // be one class, and one of the first two outcomes lost.
        {"a peek that keeps the message (PM_NOREMOVE) still reads the queue (message_queue.cpp)",
         {{{{Act::PeekKeep}}, {{Act::Post}}}},
         {0, 1},
         {"UI: PeekMessageA(PM_NOREMOVE) found #10; | W1: post #10;",
          "UI: PeekMessageA(PM_NOREMOVE) found nothing; | W1: post #10;",
          "UI: PeekMessageA(PM_NOREMOVE) found nothing; | W1: post #10 failed;"}},
        // W1 takes M and ends holding it; the UI and W2 each poll M once. A poll before W1's take
        // gets M (and gives it back), one while W1 or the other poller holds it times out, and
        // the first after W1's end is told M was abandoned (and takes it; the second then gets
        // it): every pair but two abandoned, eight outcomes. A take told WAIT_ABANDONED changes
        // the mutex as any take does, or the two pollers' takes after W1's end would commute, and
        // the order that tells the UI, not W2, would be lost.
        {"a take told WAIT_ABANDONED takes the mutex, as any take does (handles.cpp, mutex.cpp)",
         {{{{Act::PollMutex}}, {{Act::TakeAndEnd}}, {{Act::PollMutex}}}},
         {0, 2},
         {"UI: poll M: got; | W2: poll M: got;", "UI: poll M: got; | W2: poll M: timed out;",
          "UI: poll M: got; | W2: poll M: abandoned;", "UI: poll M: timed out; | W2: poll M: got;",
          "UI: poll M: timed out; | W2: poll M: timed out;", "UI: poll M: timed out; | W2: poll M: abandoned;",
          "UI: poll M: abandoned; | W2: poll M: got;", "UI: poll M: abandoned; | W2: poll M: timed out;"}},
        // The UI closes A and N; W1 sets A, W2 resets N, each before the close (done) or after it
        // (failed): four outcomes. A set or reset through a closed handle still looks at the
        // handle, or it would commute with the close, and only the run where both fail, the UI's
        // closes first, would be run.
        {"SetEvent and ResetEvent through a closed handle still look at the handle (event.cpp)",
         {{{{Act::CloseEvent, 0}, {Act::CloseEvent, 1}}, {{Act::SetEvent, 0}}, {{Act::ResetEvent, 1}}}},
         {1, 2},
         {"W1: SetEvent A; | W2: ResetEvent N;", "W1: SetEvent A; | W2: ResetEvent N: failed;",
          "W1: SetEvent A: failed; | W2: ResetEvent N;", "W1: SetEvent A: failed; | W2: ResetEvent N: failed;"}},
    };
    return guards;
}

TEST(Witnesses, GuardTheRulesNoSeedReaches)
{
    for (const Mend& guard : Guards())
        ExpectAsWorkedOutByHand(guard);
}

// A close while a wait may be pending on the handle, with a time-out or without, is undefined on
// Windows: no generated scenario holds one, and the model assumes none (handles.cpp).
TEST(Witnesses, NoScenarioClosesAHandleAWaitMayBePendingOn)
{
    const struct
    {
        const char* what;
        Scenario scenario;
    } refused[] = {
        {"a timed join of W1 beside a close of its handle", {{{{Act::CloseThread, 1}}, {}, {{Act::TimedJoin, 1}}}}},
        {"a timed wait for N beside a close of N", {{{{Act::CloseEvent, 1}}, {{Act::TimedEvent, 1}}}}},
        {"SignalObjectAndWait's timed wait for N beside a close of N", {{{{Act::CloseEvent, 1}}, {{Act::SetAndWait, 0}}}}},
        {"a release of M and a timed wait for N beside a close of N", {{{{Act::CloseEvent, 1}}, {{Act::ReleaseAndWait}}}}},
        {"a timed take of M beside a close of M", {{{{Act::CloseMutex}}, {{Act::TimedMutex}}}}},
    };
    for (const auto& one : refused)
        EXPECT_FALSE(MayRun(one.scenario)) << one.what << " is generated";
    // A zero time-out never leaves a wait pending.
    EXPECT_TRUE(MayRun({{{{Act::CloseThread, 1}}, {}, {{Act::PollThread, 1}}}})) << "a poll beside a close is refused";
    EXPECT_TRUE(MayRun({{{{Act::CloseEvent, 1}}, {{Act::PollEvent, 1}}}})) << "a poll beside a close is refused";
}

// Every operation that is a scheduling point of its own has a witness, but for those that touch
// nothing another thread can see (a yield), or whose point only gives the new or the handling
// thread its turn, each said here with the reason.
TEST(Witnesses, CoverEveryPointOfTheList)
{
    const std::set<ExploreOp> withoutOne = {
        // Sleep touches nothing: its point is where a bounded worker is parked, and a yield.
        ExploreOp::Sleep,
        // The point before the handling of each sent message lets another thread take its turn
        // there; what the handling touches is witnessed with the sends above.
        ExploreOp::SendHandled,
        // A test's own wait, only in the program's scenarios (tests/explore/interleavings_test.cpp).
        ExploreOp::WaitUntil,
    };
    for (const OperationInfo& operation : kOperations)
    {
        if (operation.role != OperationRole::Point || withoutOne.count(operation.op) != 0)
            continue;
        const bool witnessed = std::any_of(Witnesses().begin(), Witnesses().end(),
                                           [&](const Witness& w) { return w.op == operation.op; });
        EXPECT_TRUE(witnessed) << operation.name << " (" << operation.calls
                               << ") is a scheduling point with no witness in witness_scenarios_test.cpp";
    }
}

} // namespace
