// Fibers in WebAssembly, on emscripten's fibers (built with -sASYNCIFY): no browser threads and
// no SharedArrayBuffer, so that the explorer runs in any page from any static file server.
#include "platform/host/fiber.h"

#include <emscripten/fiber.h>

#include <cstdio>
#include <cstdlib>

namespace host
{

struct Fiber::Context
{
    emscripten_fiber_t fiber = {};
    std::unique_ptr<char[]> stack;
    // What asyncify saves of the fiber's call stack while it is away.
    std::unique_ptr<char[]> saved;
    Entry entry = nullptr;
    void* argument = nullptr;
};

namespace
{

// What asyncify keeps of a suspended fiber's call stack: the program's deepest calls fit.
constexpr std::size_t kSavedSize = 64 * 1024;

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
    context->saved = std::make_unique<char[]>(kSavedSize);
    emscripten_fiber_init_from_current_context(&context->fiber, context->saved.get(), kSavedSize);
}

Fiber::Fiber(Entry entry, void* argument) : context(std::make_unique<Context>())
{
    context->entry = entry;
    context->argument = argument;
    context->stack = std::make_unique<char[]>(kStackSize);
    context->saved = std::make_unique<char[]>(kSavedSize);
    emscripten_fiber_init(&context->fiber, Trampoline, context.get(), context->stack.get(), kStackSize,
                          context->saved.get(), kSavedSize);
}

Fiber::~Fiber() = default;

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
