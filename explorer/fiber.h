// A fiber: a stack of its own and a place to switch to, on the calling system thread. The schedule
// explorer runs the threads of a replay as fibers, one at a time on the exploring thread, so that
// handing the turn to another thread is a switch of stacks, not a wake-up of another system thread.
// The sanitizers are told of every switch, so that AddressSanitizer knows which stack is in use and
// ThreadSanitizer sees each fiber as a thread of its own whose turn follows the last one's.
// Host builds only.
#pragma once

#include <cstddef>
#include <memory>

namespace host
{

class Fiber
{
public:
    using Entry = void (*)(void* argument);

    // A new fiber that will run entry(argument) the first time it is switched to. The entry must
    // never return: a fiber ends by switching away for the last time (SwitchTo with `last`).
    Fiber(Entry entry, void* argument);
    ~Fiber();

    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // The calling system thread's own stack, as a fiber to switch back to.
    static Fiber& OfThisThread();

    // Leaves `from` (the fiber running now) and runs this one until something switches back to
    // `from`. With `last`, `from` never runs again and may be deleted once this one runs.
    void SwitchFrom(Fiber& from, bool last = false);

    // What one fiber's stack holds at most.
    static constexpr std::size_t kStackSize = 512 * 1024;

    struct Context;

private:
    Fiber();

    std::unique_ptr<Context> context;
};

} // namespace host
