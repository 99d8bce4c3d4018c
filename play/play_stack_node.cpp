// Under node the play names no source lines: node keeps no source map of the build.
#include "play/play_platform.h"

std::vector<std::uintptr_t> StackOfThisStep()
{
    return {};
}

std::string SourceLineOf(std::uintptr_t)
{
    return {};
}
