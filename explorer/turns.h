// How the threads of one replay take turns. By default each is a fiber on the exploring thread,
// and passing the turn is a switch of stacks. They can also run as system threads that hand a
// baton to one another, as the explorer first ran them: kept so that the bench can set one beside
// the other, and so that a test can hold both to the same schedules. Host builds only.
#pragma once

#include <memory>

namespace host::explore
{

enum class TurnTaking
{
    Fibers,
    SystemThreads,
};

// How a replay's threads take turns unless a test says otherwise: fibers, but under
// ThreadSanitizer system threads, since its runtime copies a whole thread's state (tens of
// kilobytes) at every switch of fibers, which then costs far more than a wake-up of a thread.
TurnTaking DefaultTurnTaking();

// One thread's place in the taking of turns.
class Turn
{
public:
    virtual ~Turn() = default;

    // Called by the thread that has the turn: gives it to `next`, and returns once some thread
    // gives it back. With `last` the caller gives it up for good and must end without touching
    // the replay again.
    virtual void Pass(Turn& next, bool last) = 0;
};

// The exploring thread's own turn, which runs the search between replays.
std::unique_ptr<Turn> ExploringTurn(TurnTaking taking);
// A new thread of the replay, which runs entry(argument) once it is first given the turn. The
// entry ends by passing the turn on with `last`.
std::unique_ptr<Turn> StartTurn(TurnTaking taking, void (*entry)(void*), void* argument);

} // namespace host::explore
