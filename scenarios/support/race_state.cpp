#include "scenarios/support/race_state.h"

#include "race/shared_state.h"

void ResetRaceState()
{
    SharedStore(g_counter, static_cast<LONG>(10));
    SharedStore(g_guarded, static_cast<LONG>(1));
}
