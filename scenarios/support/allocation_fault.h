// Makes chosen non-throwing allocations fail, so the program's "allocation failed, pointer is
// null" paths run for real. This code replaces the global operator new(std::size_t, const
// std::nothrow_t&) of every program it is linked into: the tests, and the play and the page,
// whose scenarios A, B and C rely on it.
#pragma once

#include <cstddef>

// Lets the next `skip` non-throwing allocations succeed, then makes the `count` after them fail.
void FailNothrowAllocations(int skip, int count);
// Forgets any failures still armed.
void ClearAllocationFaults();
// Failures armed and not yet used: 0 once the code under test made the allocations expected.
int PendingAllocationFaults();
// Non-throwing allocations made since the program started (failed ones included).
std::size_t NothrowAllocationCount();
