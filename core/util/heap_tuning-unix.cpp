#include "core/util/heap_tuning.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvdesk {

namespace {

// Blocks up to the largest WebSocket message we accept come from the heap; only larger ones are
// mapped on their own.
constexpr int kMmapThresholdBytes = 64 * 1024 * 1024;
// Freed memory stays with the process for reuse until this much is free at the heap's top.
constexpr int kTrimThresholdBytes = 128 * 1024 * 1024;

}  // namespace

void tune_heap_for_short_run() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
#endif
}

}  // namespace corvdesk
