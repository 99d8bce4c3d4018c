// A step's return addresses from glibc's backtrace, and their lines from the sanitizers'
// symbolizer.
#include "tests/support/play_platform.h"

#include <execinfo.h>

#include <map>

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

std::string ProjectSourceLine(std::uintptr_t pc)
{
    static std::map<std::uintptr_t, std::string> known;
    const auto found = known.find(pc);
    if (found != known.end())
        return found->second;
    std::string line;
    if (__sanitizer_symbolize_pc != nullptr)
    {
        char text[1024] = {};
        // The call, not the instruction after it.
        __sanitizer_symbolize_pc(reinterpret_cast<void*>(pc - 1), "%s:%l", text, sizeof text);
        line = text;
        const std::string root = std::string(MTE_SOURCE_DIR) + "/";
        if (line.rfind(root, 0) == 0)
            line.erase(0, root.size());
        else
            line.clear();
    }
    known[pc] = line;
    return line;
}
