/*
 * Asks Linux for the current processor and narrows the calling thread's affinity to a single one.
 */
#include "explorer/processor.h"

#include <pthread.h>
#include <sched.h>

namespace host
{

int ProcessorOfThisThread()
{
    return sched_getcpu();
}

void KeepThisThreadOn(int processor)
{
    // An unknown processor, -1, leaves the affinity as it was.
    if (processor < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
}

} // namespace host
