/*
 * Counts allocation calls, makes chosen ones fail and reports the heap in use, through a back end
 * picked by the preprocessor: sanitizer hooks, rewritten Windows import slots, nothing under
 * ThreadSanitizer, or replacements for the process's malloc family. Where calls are intercepted,
 * each goes through countCall, and outside AddressSanitizer the aligned and zeroed ones also ask
 * failsNow before reaching the real allocator. Counter and countdown are thread-local, so a thread
 * must watch or arm for itself. On Windows nothing is intercepted until watchModule has run for
 * the module.
 */
#include "tools/morvane-validate/memory.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VALIDATE_HEAP_SANITIZER 1
// AddressSanitizer's allocator interface; GCC ships no header for it.
extern "C" {
size_t __sanitizer_get_current_allocated_bytes(void);
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, size_t),
                                              void (*onFree)(const volatile void *));
}
#elif defined(_WIN32)
#define VALIDATE_HEAP_IMPORTS 1
#include <malloc.h>
#include <string.h>
#include <windows.h>
#elif defined(__SANITIZE_THREAD__)
#define VALIDATE_HEAP_NONE 1
#else
// This branch depends on glibc, for mallinfo2 and the __libc_ entry points.
#define VALIDATE_HEAP_INTERPOSED 1
#include <cerrno>
#include <malloc.h>
#endif

namespace validate {

namespace {

// These are read inside malloc itself, so they stay plain constant-initialised values: an
// initialiser that allocated would recurse.
thread_local bool watching = false;
thread_local size_t watched = 0;
thread_local int failCountdown = 0;
thread_local bool failureHappened = false;

// Each allocation call the validator sees: counted while its thread watches,
// and made to fail when it is the one armed.
[[maybe_unused]] inline void countCall() {
    if (watching) {
        ++watched;
    }
}

// Armed with 2, the first call takes the countdown to 1 and goes ahead; the second takes it to 0,
// records the failure and returns true. Later calls stop at the > 0 test, so one arming fails at
// most one call.
[[maybe_unused]] inline bool failsNow() {
    if (failCountdown > 0 && --failCountdown == 0) {
        failureHappened = true;
        return true;
    }
    return false;
}

} // namespace

// Leaves the count as it is, so successive watches add up; measure one stretch as the difference
// of two watchedAllocations readings.
void watchAllocations(bool on) {
    watching = on;
}

size_t watchedAllocations() {
    return watched;
}

// Disarming with 0 clears the failure flag too, so read allocationFailed first.
void failAllocation(int nth) {
    failCountdown = nth;
    failureHappened = false;
}

bool allocationFailed() {
    return failureHappened;
}

#if !defined(VALIDATE_HEAP_IMPORTS)
void watchModule(const void *) {}
#endif

#if defined(VALIDATE_HEAP_SANITIZER)

namespace {

// The hook returns nothing: it can observe an allocation but not refuse it, hence the reason
// failuresUninjected gives below.
void countAllocation(const volatile void *, size_t) {
    countCall();
}

void countRelease(const volatile void *) {}

// Constructed during static initialisation, so the hooks are in place before main.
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
const char *heapUnmeasured() {
    return "the heap in use is not measured under ThreadSanitizer";
}
const char *allocationsUncounted() {
    return "allocation calls are not counted under ThreadSanitizer";
}
const char *failuresUninjected() {
    return "allocations are not made to fail under ThreadSanitizer";
}

#elif defined(VALIDATE_HEAP_IMPORTS)

namespace {

// The C library's functions, as the module file imported them.
void *(*realMalloc)(size_t);
void *(*realCalloc)(size_t, size_t);
void *(*realRealloc)(void *, size_t);
void *(*realAlignedMalloc)(size_t, size_t);
void *(*realAlignedRealloc)(void *, size_t, size_t);

// Reached through an import slot that watchModule rewrote after storing realMalloc, so the pointer
// is set by then.
void *countedMalloc(size_t size) {
    countCall();
    return realMalloc(size);
}
void *countedCalloc(size_t count, size_t size) {
    countCall();
    return failsNow() ? nullptr : realCalloc(count, size);
}
// Counted, but it neither fails nor uses up a step of the countdown.
void *countedRealloc(void *block, size_t size) {
    countCall();
    return realRealloc(block, size);
}
void *countedAlignedMalloc(size_t size, size_t alignment) {
    countCall();
    return failsNow() ? nullptr : realAlignedMalloc(size, alignment);
}
void *countedAlignedRealloc(void *block, size_t size, size_t alignment) {
    countCall();
    return realAlignedRealloc(block, size, alignment);
}

// Ties an imported name to its counting replacement and to the pointer that keeps the original
// address.
struct Redirect {
    const char *name;
    void *counting;
    void **real;
};
const Redirect redirects[] = {
    {"malloc", reinterpret_cast<void *>(countedMalloc), reinterpret_cast<void **>(&realMalloc)},
    {"calloc", reinterpret_cast<void *>(countedCalloc), reinterpret_cast<void **>(&realCalloc)},
    {"realloc", reinterpret_cast<void *>(countedRealloc), reinterpret_cast<void **>(&realRealloc)},
    {"_aligned_malloc", reinterpret_cast<void *>(countedAlignedMalloc),
     reinterpret_cast<void **>(&realAlignedMalloc)},
    {"_aligned_realloc", reinterpret_cast<void *>(countedAlignedRealloc),
     reinterpret_cast<void **>(&realAlignedRealloc)},
};

} // namespace

void watchModule(const void *address) {
    MEMORY_BASIC_INFORMATION region{};
    if (address == nullptr || VirtualQuery(address, &region, sizeof region) == 0) {
        return;
    }
    // For an address inside a loaded image, the allocation base is where its DOS header lies; the
    // offsets in the headers are relative to it.
    auto base = static_cast<unsigned char *>(region.AllocationBase);
    auto dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return;
    }
    for (auto dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
         dll->Name != 0; ++dll) {
        // The loader overwrites the FirstThunk entries with function addresses, so names are read
        // from the parallel OriginalFirstThunk table. Both pointers must advance together to keep
        // each name with its slot.
        auto names = reinterpret_cast<IMAGE_THUNK_DATA *>(
            base + (dll->OriginalFirstThunk != 0 ? dll->OriginalFirstThunk : dll->FirstThunk));
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            for (const Redirect &redirect : redirects) {
                // Only the function name is compared, whichever DLL the descriptor names.
                if (strcmp(reinterpret_cast<const char *>(byName->Name), redirect.name) != 0) {
                    continue;
                }
                // The slot's page may be read-only, so it is made writable for the swap and then
                // given back its former protection.
                DWORD was = 0;
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                               &was);
                *redirect.real = reinterpret_cast<void *>(slots->u1.Function);
                // Switched only after the original is saved, since a call on another thread may
                // come through the new address at once.
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(redirect.counting);
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
            }
        }
    }
}

// The zeroed entry starts the walk at the first block. Only a walk that reaches _HEAPEND gives a
// total; any other ending gives none rather than a partial sum.
std::optional<size_t> heapInUse() {
    _HEAPINFO entry{};
    size_t used = 0;
    int status;
    while ((status = _heapwalk(&entry)) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) {
            used += entry._size;
        }
    }
    return status == _HEAPEND ? std::optional<size_t>(used) : std::nullopt;
}
// Finds out by walking the whole heap, so it costs as much as a measurement.
const char *heapUnmeasured() {
    return heapInUse() ? nullptr : "the C library's heap cannot be walked here";
}
const char *allocationsUncounted() {
    return nullptr;
}
const char *failuresUninjected() {
    return nullptr;
}

#else // interposed

std::optional<size_t> heapInUse() {
    struct mallinfo2 info = mallinfo2();
    // glibc reports blocks it maps directly in hblkhd, apart from the arena bytes in uordblks, so
    // both are added.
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

using validate::countCall;
using validate::failsNow;

extern "C" {

void *malloc(size_t size) {
    countCall();
    return __libc_malloc(size);
}

// Replaced along with the allocating functions so that blocks return to the allocator they came
// from; releases are not counted.
void free(void *block) {
    __libc_free(block);
}

void *calloc(size_t count, size_t size) {
    countCall();
    return failsNow() ? nullptr : __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) {
    countCall();
    return __libc_realloc(block, size);
}

void *memalign(size_t alignment, size_t size) {
    countCall();
    return failsNow() ? nullptr : __libc_memalign(alignment, size);
}

// Calls __libc_memalign rather than the memalign above, so one request counts once and takes one
// countdown step.
void *aligned_alloc(size_t alignment, size_t size) {
    countCall();
    return failsNow() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void **result, size_t alignment, size_t size) {
    countCall();
    // Accepts powers of two that are multiples of the pointer size. With 8-byte pointers, 24 fails
    // because 24 & 23 is 16, 4 fails because 4 % 8 is 4, and 16 passes. A rejected request has
    // been counted but leaves the countdown alone.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof(void *) != 0) {
        return EINVAL;
    }
    // Errors come back as the return value, and *result is written only on success.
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
