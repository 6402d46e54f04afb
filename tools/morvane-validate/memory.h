// The validator's view of the heap: bytes in use, allocation calls counted on
// a thread, and allocations made to fail on purpose. What works depends on
// the build; each function says when it does not.
#ifndef MORVANE_VALIDATE_MEMORY_H
#define MORVANE_VALIDATE_MEMORY_H

#include <cstddef>
#include <optional>

namespace validate {

// Routes the allocation calls of the module file that holds address through
// the validator's counting. Natively the validator's allocator is the
// process's already; on Windows the module's imports are redirected.
void watchModule(const void *address);

// Bytes the process holds on the heap, or none where that is not measured.
std::optional<size_t> heapInUse();
// Why heapInUse gives none, or null.
const char *heapUnmeasured();

// Allocation calls made on the calling thread while it watches are counted.
const char *allocationsUncounted(); // why they are not counted here, or null
void watchAllocations(bool on);
size_t watchedAllocations(); // of the calling thread, since it began

// Makes the nth aligned or zeroed allocation of the calling thread from now
// fail (1: the next one); 0 disarms. allocationFailed tells whether the
// armed failure happened.
const char *failuresUninjected(); // why failures cannot be made here, or null
void failAllocation(int nth);
bool allocationFailed();

} // namespace validate

#endif
