// The play's entry point, for every front end (the terminal, the page, node):
//   play [--schedule STRING] SCENARIO   plays the scenario, from the end of the schedule if given
//   play --list                         the scenarios' names, one a line
// SCENARIO is a name as scripts/play and the page give it (A, E2). Status 0 once the player
// quits; 2 for a refused schedule or a command line that is not one.
#include <cstdio>
#include <cstring>
#include <string>

#include "play/play_platform.h"
#include "play/play_scenarios.h"
#include "play/schedule_play.h"

namespace
{

int Usage(const char* why)
{
    std::fprintf(stderr, "play: %s\nusage: play [--schedule STRING] SCENARIO | play --list\n", why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* schedule = nullptr;
    const char* name = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--list") == 0)
        {
            for (const PlayScenario& scenario : PlayScenarios())
                std::printf("%s\n", scenario.name.c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--schedule") == 0)
        {
            if (i + 1 == argc)
                return Usage("--schedule needs a schedule string ('' for the default one)");
            schedule = argv[++i];
        }
        else if (name == nullptr && argv[i][0] != '-')
        {
            name = argv[i];
        }
        else
        {
            return Usage((std::string("not an argument it takes: ") + argv[i]).c_str());
        }
    }
    if (name == nullptr)
        return Usage("no scenario named");
    const PlayScenario* const scenario = FindPlayScenario(name);
    if (scenario == nullptr)
        return Usage((std::string("no scenario '") + name + "' (play --list names them)").c_str());
    // The threads of a replay that deadlocked are still waiting: the play ends the process itself.
    EndPlay(PlaySchedules(scenario->exploration, scenario->scenario, scenario->name, schedule));
}
