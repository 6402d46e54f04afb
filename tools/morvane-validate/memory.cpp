#include "memory.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VALIDATE_HEAP_SANITIZER 1
// AddressSanitizer's allocator interface; GCC ships no header for it.
extern "C" {
size_t __sanitizer_get_current_allocated_bytes(void);
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, size_t),
                                              void (*onFree)(const volatile void *));
}
#elif defined(__SANITIZE_THREAD__) || defined(_WIN32)
#define VALIDATE_HEAP_NONE 1
#else
#define VALIDATE_HEAP_INTERPOSED 1
#include <cerrno>
#include <malloc.h>
#endif

namespace validate {

namespace {

thread_local bool watching = false;
thread_local size_t watched = 0;
thread_local int failCountdown = 0;
thread_local bool failureHappened = false;

} // namespace

void watchAllocations(bool on) {
    watching = on;
}

size_t watchedAllocations() {
    return watched;
}

void failAllocation(int nth) {
    failCountdown = nth;
    failureHappened = false;
}

bool allocationFailed() {
    return failureHappened;
}

#if defined(VALIDATE_HEAP_SANITIZER)

namespace {

void countAllocation(const volatile void *, size_t) {
    if (watching) {
        ++watched;
    }
}

void countRelease(const volatile void *) {}

struct InstallHooks {
    InstallHooks() { __sanitizer_install_malloc_and_free_hooks(countAllocation, countRelease); }
} installHooks;

} // namespace

std::optional<size_t> heapInUse() {
    return __sanitizer_get_current_allocated_bytes();
}
const char *heapUnmeasured() {
    return nullptr;
}
const char *allocationsUncounted() {
    return nullptr;
}
const char *failuresUninjected() {
    return "allocations are not made to fail under AddressSanitizer";
}

#elif defined(VALIDATE_HEAP_NONE)

std::optional<size_t> heapInUse() {
    return std::nullopt;
}
#if defined(_WIN32)
const char *heapUnmeasured() {
    return "the heap in use is measured only in native builds (mallinfo2)";
}
const char *allocationsUncounted() {
    return "allocation calls are counted only in native builds, where the validator "
           "interposes the allocator";
}
const char *failuresUninjected() {
    return "allocations are made to fail only in native builds";
}
#else
const char *heapUnmeasured() {
    return "the heap in use is not measured under ThreadSanitizer";
}
const char *allocationsUncounted() {
    return "allocation calls are not counted under ThreadSanitizer";
}
const char *failuresUninjected() {
    return "allocations are not made to fail under ThreadSanitizer";
}
#endif

#else // interposed

std::optional<size_t> heapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
const char *heapUnmeasured() {
    return nullptr;
}
const char *allocationsUncounted() {
    return nullptr;
}
const char *failuresUninjected() {
    return nullptr;
}

#endif

} // namespace validate

#if defined(VALIDATE_HEAP_INTERPOSED)

// The validator's process allocates through these, the module file's calls
// included: each counts on its thread, and the aligned and zeroed ones fail
// on request. They hand the work to the C library's own allocator.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *block);
}

namespace {

inline void counted() {
    if (validate::watching) {
        ++validate::watched;
    }
}

inline bool failsNow() {
    if (validate::failCountdown > 0 && --validate::failCountdown == 0) {
        validate::failureHappened = true;
        return true;
    }
    return false;
}

} // namespace

extern "C" {

void *malloc(size_t size) {
    counted();
    return __libc_malloc(size);
}

void free(void *block) {
    __libc_free(block);
}

void *calloc(size_t count, size_t size) {
    counted();
    return failsNow() ? nullptr : __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) {
    counted();
    return __libc_realloc(block, size);
}

void *memalign(size_t alignment, size_t size) {
    counted();
    return failsNow() ? nullptr : __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) {
    counted();
    return failsNow() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void **result, size_t alignment, size_t size) {
    counted();
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof(void *) != 0) {
        return EINVAL;
    }
    if (failsNow()) {
        return ENOMEM;
    }
    void *block = __libc_memalign(alignment, size);
    if (block == nullptr) {
        return ENOMEM;
    }
    *result = block;
    return 0;
}

} // extern "C"

#endif
