// Fibers on Linux. On x86-64 a switch saves the callee-saved registers on the stack it leaves and
// takes them from the one it enters: no system call, no signal mask (swapcontext, the fallback on
// other machines, makes one of each, and AddressSanitizer's hook on it clears the whole stack it
// enters). The sanitizers are told of each switch either way.
#include "explorer/fiber.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#if !defined(__x86_64__)
#include <ucontext.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define HOST_FIBER_ASAN 1
// AddressSanitizer's run-time switch for frames on a separate "fake" stack, which catch a use of a
// local after its function returned. Not in its public headers, but read by every instrumented
// function as it enters.
extern "C" int __asan_option_detect_stack_use_after_return;
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define HOST_FIBER_TSAN 1
#endif

#if defined(__x86_64__)
// host_fiber_switch(&from->sp, to->sp): the System V callee-saved registers, MXCSR and the x87
// control word go onto the stack being left, whose top is stored in *from; then the same come off
// the stack at `to`, and its `ret` resumes there.
extern "C" void host_fiber_switch(void** from, void* to);
asm(R"(
    .text
    .globl host_fiber_switch
    .type host_fiber_switch, @function
host_fiber_switch:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size host_fiber_switch, .-host_fiber_switch
    .section .note.GNU-stack,"",@progbits
    .text
)");
#endif

namespace host
{

struct Fiber::Context
{
#if defined(__x86_64__)
    void* sp = nullptr;
#else
    ucontext_t registers = {};
#endif
    char* stack = nullptr;
    Entry entry = nullptr;
    void* argument = nullptr;
    // The thread's own stack runs from the start; a new fiber starts at its first switch.
    bool started = false;
    // For AddressSanitizer: the stack's extent, and the fake stack kept while the fiber is away.
    const void* bottom = nullptr;
    std::size_t size = 0;
    void* fakeStack = nullptr;
    // For ThreadSanitizer: the fiber as it knows it.
    void* tsan = nullptr;
};

namespace
{

// The fiber that switched to the one now starting or resuming, and the one starting: an arrival
// tells the sanitizers which stack it came from, and a new fiber finds its entry.
thread_local Fiber::Context* t_from = nullptr;
thread_local Fiber::Context* t_starting = nullptr;

// Stacks of fibers that have been deleted, to be used again: a replay makes a few fibers, and a
// search tens of thousands of replays. Under ThreadSanitizer each keeps its fiber as TSan knows
// it too, whose making and unmaking cost more than the rest of a replay; a switch between fibers
// orders everything before it (flags 0), so a fiber that TSan knows from an earlier replay tells
// it nothing false. Made on first use and never destroyed, so that they stay reachable to the end.
struct Spare
{
    char* stack = nullptr;
    void* tsan = nullptr;
};

struct SpareStacks
{
    std::mutex lock;
    std::vector<Spare> stacks;
};

SpareStacks& Spares()
{
    static auto* const spares = new SpareStacks;
    return *spares;
}

Spare TakeStack()
{
    SpareStacks& spares = Spares();
    {
        std::lock_guard<std::mutex> hold(spares.lock);
        if (!spares.stacks.empty())
        {
            const Spare spare = spares.stacks.back();
            spares.stacks.pop_back();
            return spare;
        }
    }
    Spare made;
    made.stack = new char[Fiber::kStackSize];
#if defined(HOST_FIBER_TSAN)
    made.tsan = __tsan_create_fiber(0);
#endif
    return made;
}

void GiveBackStack(const Spare& spare)
{
#if defined(HOST_FIBER_ASAN)
    // A fiber that ended left its frames' red zones behind.
    __asan_unpoison_memory_region(spare.stack, Fiber::kStackSize);
#endif
    SpareStacks& spares = Spares();
    {
        std::lock_guard<std::mutex> hold(spares.lock);
        if (spares.stacks.size() < 64)
        {
            spares.stacks.push_back(spare);
            return;
        }
    }
#if defined(HOST_FIBER_TSAN)
    __tsan_destroy_fiber(spare.tsan);
#endif
    delete[] spare.stack;
}

void Arrived(Fiber::Context& here)
{
#if defined(HOST_FIBER_ASAN)
    // The thread's own stack learns its extent from the first switch away from it.
    const void* bottom = nullptr;
    std::size_t size = 0;
    __sanitizer_finish_switch_fiber(here.fakeStack, &bottom, &size);
    if (t_from != nullptr && t_from->stack == nullptr)
    {
        t_from->bottom = bottom;
        t_from->size = size;
    }
#else
    (void)here;
#endif
}

void Trampoline()
{
    Fiber::Context& here = *t_starting;
    t_starting = nullptr;
    Arrived(here);
    here.entry(here.argument);
    std::fprintf(stderr, "win32 host: a fiber's entry returned; it must switch away for the last time instead\n");
    std::abort();
}

} // namespace

Fiber::Fiber() : context(std::make_unique<Context>())
{
    context->started = true;
#if defined(HOST_FIBER_TSAN)
    context->tsan = __tsan_get_current_fiber();
#endif
}

Fiber::Fiber(Entry entry, void* argument) : context(std::make_unique<Context>())
{
    context->entry = entry;
    context->argument = argument;
    const Spare spare = TakeStack();
    context->stack = spare.stack;
    context->tsan = spare.tsan;
    context->bottom = context->stack;
    context->size = kStackSize;
#if defined(__x86_64__)
    // What host_fiber_switch takes off a stack, laid out for a first switch that "returns" into
    // the trampoline with the stack aligned as at a function's entry; the slot above the return
    // address stands for the trampoline's own, which it never uses.
    auto top = reinterpret_cast<std::uintptr_t>(context->stack + kStackSize) & ~std::uintptr_t{15};
    auto* slots = reinterpret_cast<std::uint64_t*>(top) - 9;
    const std::uint32_t mxcsr = 0x1F80;
    const std::uint16_t x87 = 0x037F;
    slots[0] = mxcsr | (std::uint64_t{x87} << 32);
    for (int i = 1; i <= 6; ++i)
        slots[i] = 0; // r15, r14, r13, r12, rbx, rbp
    slots[7] = reinterpret_cast<std::uint64_t>(&Trampoline);
    slots[8] = 0;
    context->sp = slots;
#else
    if (getcontext(&context->registers) != 0)
    {
        std::perror("win32 host: getcontext");
        std::abort();
    }
    context->registers.uc_stack.ss_sp = context->stack;
    context->registers.uc_stack.ss_size = kStackSize;
    context->registers.uc_link = nullptr;
    makecontext(&context->registers, Trampoline, 0);
    // swapcontext does not use uc_stack once the context is made, but AddressSanitizer's hook on it
    // clears the shadow of that whole stack on every switch: told of each switch, it needs none.
    context->registers.uc_stack.ss_sp = nullptr;
    context->registers.uc_stack.ss_size = 0;
#endif
}

Fiber::~Fiber()
{
    if (context->stack == nullptr)
        return;
    GiveBackStack({context->stack, context->tsan});
}

Fiber& Fiber::OfThisThread()
{
    thread_local Fiber own;
    return own;
}

void Fiber::SwitchFrom(Fiber& from, bool last)
{
    Context& to = *context;
    Context& away = *from.context;
    t_from = &away;
    if (!to.started)
    {
        to.started = true;
        t_starting = &to;
    }
#if defined(HOST_FIBER_ASAN)
    // A replay that does not complete leaves its fibers where they stand for as long as the
    // process lives, and what their frames point to must stay reachable. The leak checker looks
    // at their own stacks (memory the replay keeps) but never at a fiber's saved fake stack, so
    // a fiber keeps its frames on its own stack; system threads keep the check.
    thread_local const int ownFakeFrames = __asan_option_detect_stack_use_after_return;
    __asan_option_detect_stack_use_after_return = to.stack == nullptr ? ownFakeFrames : 0;
    __sanitizer_start_switch_fiber(last ? nullptr : &away.fakeStack, to.bottom, to.size);
#else
    (void)last;
#endif
#if defined(HOST_FIBER_TSAN)
    __tsan_switch_to_fiber(to.tsan, 0);
#endif
#if defined(__x86_64__)
    host_fiber_switch(&away.sp, to.sp);
#else
    if (swapcontext(&away.registers, &to.registers) != 0)
    {
        std::perror("win32 host: swapcontext");
        std::abort();
    }
#endif
    // Back in `from`, switched to by some other fiber.
    Arrived(away);
}

} // namespace host
