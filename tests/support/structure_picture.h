// The README's picture of how the program works: the shared state, the two workers' cycle with
// the part the mutex covers, and the road of a report through the UI thread's queue and window
// procedure to the labels. Drawn in the same style as the pictures of schedules, and checked
// against docs/ the same way.
#pragma once

#include <string>

std::string DrawStructureSvg();
