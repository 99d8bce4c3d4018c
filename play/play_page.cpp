// The play in a page: return addresses from the browser's stack traces, their lines from the
// build's source map (which the page's script reads), screens handed to the script as JSON and
// commands awaited from it (asyncify suspends the play, so the page stays live while it waits for
// a click or a key).
#include <emscripten/emscripten.h>

#include <cstdlib>

#include "play/play_platform.h"

// emscripten's library has these; its headers of this version do not declare them.
extern "C" std::uintptr_t emscripten_stack_snapshot();
extern "C" int emscripten_stack_unwind_buffer(std::uintptr_t pc, std::uintptr_t* buffer, int depth);

// A return address's "file:line" from the source map; 0 where it names none.
EM_JS(char*, PageSourceLine, (std::uintptr_t pc), {
    const line = Module.sourceLineOf(pc);
    if (!line)
        return 0;
    const size = lengthBytesUTF8(line) + 1;
    const text = _malloc(size);
    stringToUTF8(line, text, size);
    return text;
});
EM_JS(void, PageShowScreen, (const char* screen), { Module.showScreen(UTF8ToString(screen)); });
EM_JS(void, PagePlayEnded, (int status), { Module.playEnded(status); });
EM_ASYNC_JS(char*, PageNextCommand, (), {
    const line = await Module.nextCommand();
    if (line === null)
        return 0;
    const size = lengthBytesUTF8(line) + 1;
    const text = _malloc(size);
    stringToUTF8(line, text, size);
    return text;
});

std::vector<std::uintptr_t> StackOfThisStep()
{
    std::uintptr_t pcs[48];
    const int count = emscripten_stack_unwind_buffer(emscripten_stack_snapshot(), pcs, 48);
    return std::vector<std::uintptr_t>(pcs, pcs + (count > 0 ? count : 0));
}

std::string SourceLineOf(std::uintptr_t pc)
{
    char* const found = PageSourceLine(pc);
    if (found == nullptr)
        return {};
    std::string line = found;
    std::free(found);
    return line;
}

PlayFormat PlayerFormat()
{
    return PlayFormat::Json;
}

void ShowPlayer(const std::string& screen)
{
    PageShowScreen(screen.c_str());
}

bool NextPlayerCommand(std::string& line)
{
    char* const text = PageNextCommand();
    if (text == nullptr)
        return false;
    line = text;
    std::free(text);
    return true;
}

void EndPlay(int status)
{
    PagePlayEnded(status);
    std::_Exit(status);
}
