// A page has one thread: there is nothing to pin.
#include "explorer/processor.h"

namespace host
{

int ProcessorOfThisThread()
{
    return -1;
}

void KeepThisThreadOn(int)
{
}

} // namespace host
