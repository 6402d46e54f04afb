/*
 * Picks the platform's aligned allocator and the release that belongs to it: _aligned_malloc
 * memory must not go to free.
 */
#include "platform/aligned.h"

#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <malloc.h>
#endif

void *alignedAllocZeroed(size_t size, size_t alignment) {
#ifdef _WIN32
    void *block = _aligned_malloc(size, alignment);
#else
    void *block = nullptr;
    // posix_memalign rejects alignments below a pointer's size, so 4 becomes 8 on 64-bit systems.
    if (posix_memalign(&block, alignment < sizeof(void *) ? sizeof(void *) : alignment, size) !=
        0) {
        block = nullptr;
    }
#endif
    if (block != nullptr) {
        memset(block, 0, size);
    }
    return block;
}

void alignedRelease(void *block) {
#ifdef _WIN32
    _aligned_free(block);
#else
    free(block);
#endif
}
