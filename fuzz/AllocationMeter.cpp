/*
 * Counts the heap blocks asked for anywhere in the process while an AllocationMeter lives: with
 * AddressSanitizer through the runtime's malloc hook, otherwise by fronting malloc, calloc and
 * realloc over glibc's __libc_ functions. Both routes end in Count, which adds to shared atomic
 * totals only while gCounting is set. Making a meter installs the hook once, zeroes the totals and
 * starts counting; destroying it stops counting. Read gives the totals so far, and
 * CheckAllocations holds them to a bound linear in the input's size.
 */
#include "AllocationMeter.h"

#include "FuzzInput.h"

#include <atomic>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TW_FUZZ_ASAN 1
#endif

#ifdef TW_FUZZ_ASAN
// The sanitizer runtime's hook (clang's and GCC's alike), declared here because GCC installs
// no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace tw::fuzz {

namespace {

std::atomic<bool> gCounting{false};
std::atomic<uint64_t> gBlocks{0};
std::atomic<uint64_t> gBytes{0};
std::atomic<uint64_t> gLargest{0};

void Count(size_t size) {
    if (!gCounting.load(std::memory_order_relaxed))
        return;
    gBlocks.fetch_add(1, std::memory_order_relaxed);
    gBytes.fetch_add(size, std::memory_order_relaxed);
    uint64_t largest = gLargest.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads `largest`, so the loop ends once the stored maximum
    // is at least `size`; calls with 40 and 90 leave 90, in either order.
    while (size > largest &&
           !gLargest.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
    }
}

#ifdef TW_FUZZ_ASAN
void OnMalloc(const volatile void*, size_t size) {
    Count(size);
}
void OnFree(const volatile void*) {}

void Install() {
    // The static's initializer runs on the first meter only, so the hooks are installed once per
    // process.
    static const bool installed = [] {
        __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
        return true;
    }();
    (void)installed;
}
#else
void Install() {}
#endif

} // namespace

AllocationMeter::AllocationMeter() {
    Install();
    // Totals are zeroed before counting starts, so Read sees only requests made after this meter
    // was made.
    gBlocks = 0;
    gBytes = 0;
    gLargest = 0;
    gCounting = true;
}

AllocationMeter::~AllocationMeter() {
    gCounting = false;
}

Allocations AllocationMeter::Read() const {
    return {gBlocks.load(), gBytes.load(), gLargest.load()};
}

void CheckAllocations(const Allocations& used, size_t inputSize, uint64_t perInputByte,
                      uint64_t slack, const char* what) {
    // With 64 per byte, 1000 input bytes and 262144 slack, the bound is 326144.
    const uint64_t bound = perInputByte * inputSize + slack;
    if (used.bytes > bound || used.largest > bound)
        Fail(what, QStringLiteral("%1 bytes in %2 blocks, the largest %3, for %4 input bytes "
                                  "(bound %5)")
                       .arg(used.bytes)
                       .arg(used.blocks)
                       .arg(used.largest)
                       .arg(inputSize)
                       .arg(bound));
}

} // namespace tw::fuzz

#ifndef TW_FUZZ_ASAN
// The plain build: the C library's allocator behind a counting front. glibc lets a program
// replace malloc, free, calloc and realloc; its own aligned allocators and free still meet in
// the same heap, since these go straight to it.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);

void* malloc(size_t size) noexcept {
    tw::fuzz::Count(size);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    tw::fuzz::Count(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) noexcept {
    // The whole new size counts, even when the block grows in place.
    tw::fuzz::Count(size);
    return __libc_realloc(block, size);
}
void free(void* block) noexcept {
    __libc_free(block);
}
}
#endif
