#include "core/util/heap_tuning.hpp"

#include <cstdint>
#include <cstdlib>  // first: it tells whether the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace corvdesk {

#if defined(__GLIBC__)
namespace {

// Blocks up to the largest WebSocket message we accept come from the heap; only larger ones are
// mapped on their own.
constexpr int kMmapThresholdBytes = 64 * 1024 * 1024;
// Freed memory stays with the process for reuse until this much is free at the heap's top.
constexpr int kTrimThresholdBytes = 128 * 1024 * 1024;
// Address space the heap takes at once (none of it is touched here), backed by 2 MiB pages where
// the kernel allows. It holds what is written densely: the set-up's blocks, a snapshot frame and
// the records built after it in the room the frame and the parser's working buffers left. The
// parsed document lies beyond, on ordinary pages: its buffers are sized for the worst case and
// only their start is written, and 2 MiB pages there would make the rest resident too (the large
// snapshot of the benchmark peaked 7 MB higher at 48 MiB for about 2,200 fewer page faults, 2 MB
// higher at 16 MiB for about 460 fewer).
constexpr std::size_t kHeapReserveBytes = 12 * 1024 * 1024;
constexpr std::uintptr_t kHugePageBytes = 2 * 1024 * 1024;

// Grows the heap by kHeapReserveBytes and lets the kernel back that range with 2 MiB pages where
// it can (transparent huge pages in "madvise" mode): a snapshot's parse then costs one fault per
// 2 MiB instead of one per 4 KiB. Where the kernel does not offer them, nothing changes.
void reserve_heap_with_huge_pages() {
    const auto start = reinterpret_cast<std::uintptr_t>(sbrk(0));
    void* block = std::malloc(kHeapReserveBytes);
    if (block == nullptr) return;
    std::free(block);  // back to the heap's top; the trim threshold keeps it there
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t last = end & ~(kHugePageBytes - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // advice only
    }
}

}  // namespace
#endif

void tune_heap_for_short_run() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
    reserve_heap_with_huge_pages();
#endif
}

}  // namespace corvdesk
