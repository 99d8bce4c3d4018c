#include "scenarios/support/allocation_fault.h"

#include <atomic>
#include <mutex>
#include <new>

namespace
{

// Constant-initialised, so they work even for allocations made during static start-up.
std::mutex g_faultLock;
int g_skipBeforeFault = 0;
int g_faultsLeft = 0;
std::atomic<std::size_t> g_nothrowAllocations{0};

bool TakeFault()
{
    std::lock_guard<std::mutex> lock(g_faultLock);
    if (g_faultsLeft == 0)
        return false;
    if (g_skipBeforeFault > 0)
    {
        --g_skipBeforeFault;
        return false;
    }
    --g_faultsLeft;
    return true;
}

} // namespace

void FailNothrowAllocations(int skip, int count)
{
    std::lock_guard<std::mutex> lock(g_faultLock);
    g_skipBeforeFault = skip;
    g_faultsLeft = count;
}

void ClearAllocationFaults()
{
    FailNothrowAllocations(0, 0);
}

int PendingAllocationFaults()
{
    std::lock_guard<std::mutex> lock(g_faultLock);
    return g_faultsLeft;
}

std::size_t NothrowAllocationCount()
{
    return g_nothrowAllocations.load();
}

// The allocation itself goes through the throwing form, so that the matching operator delete
// (the program's plain delete) frees what the allocator it pairs with handed out; sanitizers
// check that pairing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    g_nothrowAllocations.fetch_add(1);
    if (TakeFault())
        return nullptr;
    try
    {
        return ::operator new(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
