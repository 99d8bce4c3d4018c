// The race engine's globals are static data, set only when the program is loaded. Tests run
// many engines in one process, so they put the values back between runs.
#pragma once

// g_counter 10, g_guarded 1; g_mutex must already be null (its owner deletes it).
void ResetRaceState();
