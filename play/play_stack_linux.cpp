// A step's return addresses from glibc's backtrace, and their lines from the sanitizers'
// symbolizer.
#include "play/play_platform.h"

#include <execinfo.h>

// The sanitizers' symbolizer: every host preset has one. Weak, so that a build without a
// sanitizer still links and only goes without source lines.
extern "C" void __sanitizer_symbolize_pc(void* pc, const char* format, char* out, std::size_t size)
    __attribute__((weak));

std::vector<std::uintptr_t> StackOfThisStep()
{
    std::vector<void*> pcs(48);
    pcs.resize(static_cast<std::size_t>(backtrace(pcs.data(), static_cast<int>(pcs.size()))));
    std::vector<std::uintptr_t> stack;
    for (void* pc : pcs)
        stack.push_back(reinterpret_cast<std::uintptr_t>(pc));
    return stack;
}

std::string SourceLineOf(std::uintptr_t pc)
{
    if (__sanitizer_symbolize_pc == nullptr)
        return {};
    char text[1024] = {};
    // The call, not the instruction after it.
    __sanitizer_symbolize_pc(reinterpret_cast<void*>(pc - 1), "%s:%l", text, sizeof text);
    return text;
}
