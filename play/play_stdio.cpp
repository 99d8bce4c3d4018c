// The play at a terminal, or any stdin and stdout: screens out, commands in.
#include "play/play_platform.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

// The format is worked out afresh at each call, and json in MTE_PLAY_FORMAT wins even at a
// terminal.
PlayFormat PlayerFormat()
{
    const char* const format = std::getenv("MTE_PLAY_FORMAT");
    if (format != nullptr && std::strcmp(format, "json") == 0)
        return PlayFormat::Json;
    return isatty(STDOUT_FILENO) != 0 ? PlayFormat::Terminal : PlayFormat::Text;
}

void ShowPlayer(const std::string& screen)
{
    if (PlayerFormat() == PlayFormat::Terminal)
        std::fputs("\033[H\033[2J", stdout);
    std::fputs(screen.c_str(), stdout);
    // The text screen's prompt "> " ends without a newline, so line buffering alone could hold it
    // back.
    std::fflush(stdout);
}

bool NextPlayerCommand(std::string& line)
{
    return static_cast<bool>(std::getline(std::cin, line));
}

void EndPlay(int status)
{
    // _Exit runs no destructors or atexit handlers and need not flush stdio.
    std::fflush(stdout);
    std::_Exit(status);
}
