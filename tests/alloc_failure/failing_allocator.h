// The test program's own operator new: it counts the allocations made while the library runs
// an export (and not its reader driver) and fails the one the test names, as SQLite's
// test_malloc.c does. The library loaded with dlopen takes this operator new, as every
// library of the process does.
#pragma once

namespace velmora_test::failing_allocator {

enum class Failing {
    Once,        // only the chosen allocation fails
    FromThenOn,  // the chosen one and every later one fail
};

// Counts from zero again; the nth counted allocation (from 1) fails as mode says.
void Arm(long nth, Failing mode);
// Counts from zero again and fails nothing.
void CountOnly();

long CountedAllocations();
bool FailureInjected();

// While one exists, the allocations of the calling thread count (the test's call of an export).
class LibraryCall {
public:
    LibraryCall();
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;
};

// The reader driver in front of the fake one reports its entry and exit: what the driver
// allocates is not the library's.
extern "C" void PauseForDriver(int inDriver);

}  // namespace velmora_test::failing_allocator
