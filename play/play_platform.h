// What the play (schedule_play.cpp) needs of where it runs: the return addresses of a step and
// their source lines, and a player to show screens to and take commands from. On the host, a
// terminal (play_stdio.cpp, play_stack_linux.cpp); in a browser, the page (play/play_page.cpp);
// under node, for the page's tests, stdin and stdout without source lines (web/).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The return addresses of the calling thread's stack, innermost first.
std::vector<std::uintptr_t> StackOfThisStep();
// "file:line" of a return address's call, the file as the build names it (its whole path, or
// relative to the build's tree); empty where the build keeps no lines.
std::string SourceLineOf(std::uintptr_t pc);

// How the player reads the screens.
enum class PlayFormat
{
    Terminal, // text, cleared between screens when it is a terminal
    Text,     // text, one screen after another
    Json,     // one JSON object per screen, on a line of its own
};
PlayFormat PlayerFormat();
// Shows one screen, whole.
void ShowPlayer(const std::string& screen);
// The player's next command (a line, without its end); false when the player has gone.
bool NextPlayerCommand(std::string& line);
// Ends the play, and the program, with `status`: nothing of a test's report belongs on the
// player's screen, and the threads of a replay that deadlocked are still waiting.
[[noreturn]] void EndPlay(int status);
