// Zero-filled allocation with a given alignment, and its matching release.
#ifndef MORVANE_PLATFORM_ALIGNED_H
#define MORVANE_PLATFORM_ALIGNED_H

#include <stddef.h>

// Null when the memory cannot be had. alignment is a power of two.
void *alignedAllocZeroed(size_t size, size_t alignment);
void alignedRelease(void *block);

#endif
