// Counts heap use while a benchmark asks for it: replaces the global operator new and delete,
// so include this header in exactly one .cpp of a program.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace corvdesk::bench {

struct HeapUse {
    std::int64_t peak_bytes = 0;   // highest heap growth over the starting point
    std::int64_t allocations = 0;  // operator new calls
};

namespace heap_detail {
inline std::atomic<bool> counting{false};
inline std::atomic<std::int64_t> current{0};
inline std::atomic<std::int64_t> peak{0};
inline std::atomic<std::int64_t> allocations{0};

inline void note_allocation(void* block) {
    const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
    const std::int64_t now = current.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
    allocations.fetch_add(1, std::memory_order_relaxed);
}

inline void note_release(void* block) {
    current.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)),
                      std::memory_order_relaxed);
}
}  // namespace heap_detail

// Runs `work` once and reports the heap it needed at its peak (malloc's usable sizes, so
// slightly above the requested bytes). Blocks allocated before and released during `work`
// count negatively.
template <class Work>
HeapUse measure_heap(Work&& work) {
    using namespace heap_detail;
    current.store(0);
    peak.store(0);
    allocations.store(0);
    counting.store(true);
    work();
    counting.store(false);
    return HeapUse{peak.load(), allocations.load()};
}

}  // namespace corvdesk::bench

// Kept out of line so that the compiler does not pair a delete it sees with malloc.
[[gnu::noinline]] void* operator new(std::size_t size) {
    void* block = std::malloc(std::max<std::size_t>(size, 1));
    if (block == nullptr) throw std::bad_alloc();
    if (corvdesk::bench::heap_detail::counting.load(std::memory_order_relaxed)) {
        corvdesk::bench::heap_detail::note_allocation(block);
    }
    return block;
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    if (corvdesk::bench::heap_detail::counting.load(std::memory_order_relaxed)) {
        corvdesk::bench::heap_detail::note_release(block);
    }
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}
