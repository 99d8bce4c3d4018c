// Which processor a thread runs on, for the explorer's system-thread turns: the threads of a
// replay run one at a time, and on one processor a hand-over is a plain switch rather than a
// wake-up of another processor. One file for each platform.
#pragma once

namespace host
{

// The processor the calling thread runs on now; -1 where that cannot be told.
int ProcessorOfThisThread();
// Keeps the calling thread on `processor` from now on (where the platform can).
void KeepThisThreadOn(int processor);

} // namespace host
