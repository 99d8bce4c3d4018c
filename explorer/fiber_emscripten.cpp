// Fibers in WebAssembly, on emscripten's fibers (built with -sASYNCIFY): no browser threads and
// no SharedArrayBuffer, so that the explorer runs in any page from any static file server.
#include "explorer/fiber.h"

#include <emscripten/fiber.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace host
{

struct Fiber::Context
{
    emscripten_fiber_t fiber = {};
    char* stack = nullptr;
    // What asyncify saves of the fiber's call stack while it is away.
    char* saved = nullptr;
    Entry entry = nullptr;
    void* argument = nullptr;
};

namespace
{

// What asyncify keeps of a suspended fiber's call stack: the program's deepest calls fit.
constexpr std::size_t kSavedSize = 64 * 1024;

// Stacks and save areas of fibers that have been deleted, to be used again: a replay makes a few
// fibers, and a search tens of thousands of replays. Neither is cleared: a fiber writes its stack
// before it reads it, and emscripten_fiber_init writes what asyncify reads of the save area. (Made
// zeroed for each fiber, they took a fifth of a search's time.) One thread only: WebAssembly here
// has no others.
struct Spare
{
    char* stack = nullptr;
    char* saved = nullptr;
};

std::vector<Spare>& Spares()
{
    static auto* const spares = new std::vector<Spare>;
    return *spares;
}

Spare TakeSpare()
{
    std::vector<Spare>& spares = Spares();
    if (spares.empty())
        return Spare{new char[Fiber::kStackSize], new char[kSavedSize]};
    const Spare spare = spares.back();
    spares.pop_back();
    return spare;
}

void GiveBack(const Spare& spare)
{
    std::vector<Spare>& spares = Spares();
    if (spares.size() < 64)
    {
        spares.push_back(spare);
        return;
    }
    delete[] spare.stack;
    delete[] spare.saved;
}

void Trampoline(void* argument)
{
    auto& here = *static_cast<Fiber::Context*>(argument);
    here.entry(here.argument);
    std::fprintf(stderr, "win32 host: a fiber's entry returned; it must switch away for the last time instead\n");
    std::abort();
}

} // namespace

Fiber::Fiber() : context(std::make_unique<Context>())
{
    // The thread's own stack is the system's; only its save area is ours, for as long as it runs.
    context->saved = new char[kSavedSize];
    emscripten_fiber_init_from_current_context(&context->fiber, context->saved, kSavedSize);
}

Fiber::Fiber(Entry entry, void* argument) : context(std::make_unique<Context>())
{
    context->entry = entry;
    context->argument = argument;
    const Spare spare = TakeSpare();
    context->stack = spare.stack;
    context->saved = spare.saved;
    emscripten_fiber_init(&context->fiber, Trampoline, context.get(), context->stack, kStackSize, context->saved,
                          kSavedSize);
}

Fiber::~Fiber()
{
    if (context->stack != nullptr)
        GiveBack(Spare{context->stack, context->saved});
    else
        delete[] context->saved;
}

Fiber& Fiber::OfThisThread()
{
    static Fiber own;
    return own;
}

void Fiber::SwitchFrom(Fiber& from, bool)
{
    emscripten_fiber_swap(&from.context->fiber, &context->fiber);
}

} // namespace host
