// The payload part of wire trace lines on small and large bodies, text and binary.
#include <cstddef>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_inputs.hpp"
#include "core/diag/payload_preview.hpp"
#include "heap_counter.hpp"
#include "table_rows.hpp"

namespace corvdesk::bench {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// JSON-like text with a line feed every few hundred bytes and some multi-byte characters.
std::string text_body(std::size_t size) {
    std::string body;
    body.reserve(size + 1024);
    int i = 0;
    while (body.size() < size) {
        body += order_json(i++);
        body += i % 3 == 0 ? "\r\n" : "\n";
        if (i % 7 == 0) body += "caf\u00e9 \u2014 \u00fcber\n";
    }
    body.resize(size);
    // Cutting may split a multi-byte character; keep the body valid UTF-8.
    while (!body.empty() && (static_cast<unsigned char>(body.back()) & 0x80) != 0) body.pop_back();
    return body;
}

// Bytes that are not UTF-8 (as a gzip or image body would be).
std::string binary_body(std::size_t size) {
    std::string body(size, '\0');
    unsigned state = 2463534242u;
    for (auto& byte : body) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xff);
    }
    body[0] = static_cast<char>(0x1f);
    body[1] = static_cast<char>(0x8b);
    return body;
}

void run_preview(benchmark::State& state, const std::string& body) {
    for (auto _ : state) {
        auto preview = payload_preview(body);
        benchmark::DoNotOptimize(preview);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    const HeapUse use = measure_heap([&] {
        auto preview = payload_preview(body);
        benchmark::DoNotOptimize(preview);
    });
    state.counters["body_bytes"] = static_cast<double>(body.size());
    state.counters["heap_peak_bytes"] = static_cast<double>(use.peak_bytes);
}

void BM_PayloadPreview_Text(benchmark::State& state) {
    run_preview(state, text_body(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_PayloadPreview_Text)
    ->Arg(512)
    ->Arg(16 * 1024)
    ->Arg(kMiB)
    ->Unit(benchmark::kMicrosecond);

void BM_PayloadPreview_Binary(benchmark::State& state) {
    run_preview(state, binary_body(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_PayloadPreview_Binary)->Arg(512)->Arg(kMiB)->Unit(benchmark::kMicrosecond);

// A received ORDERS frame as the stream trace sees it, cut to `size` bytes (the text is ASCII).
constexpr std::size_t kLargeFrame = 3'400'000;
const std::string& orders_frame_text() {
    static const std::string frame = orders_frame(4200);
    return frame;
}

void BM_PayloadPreview_OrdersFrame(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    run_preview(state, orders_frame_text().substr(0, size));
}
BENCHMARK(BM_PayloadPreview_OrdersFrame)
    ->Arg(kPreviewLimit)
    ->Arg(kLargeFrame)
    ->Unit(benchmark::kMicrosecond);

// Beyond its first 16 KiB a frame is only read (is it UTF-8, how long is it escaped), never
// copied: this is how fast that reading must be at least.
constexpr double kRestScanBytesPerSecond = 1e9;
// The line itself is bounded by the limit: its heap may not grow with the frame.
constexpr double kHeapBudgetBytes = 4.0 * kPreviewLimit;

void print_rows(const Medians& medians) {
    const auto small = medians.find(fmt::format("BM_PayloadPreview_OrdersFrame/{}", kPreviewLimit));
    const auto large = medians.find(fmt::format("BM_PayloadPreview_OrdersFrame/{}", kLargeFrame));
    if (small == medians.end() || large == medians.end()) return;
    const double heap_small = small->second.counters.at("heap_peak_bytes");
    const double heap_large = large->second.counters.at("heap_peak_bytes");
    const double rest_rate = static_cast<double>(kLargeFrame - kPreviewLimit) /
                             (large->second.cpu_seconds - small->second.cpu_seconds);
    fmt::print(
        "| trace line of a received frame (`payload_preview`): 3.4 MB ORDERS frame vs its first "
        "16 KiB | {} vs {}, heap {:.0f} KB vs {:.0f} KB; the rest of the frame read at {:.1f} GB/s "
        "| heap ≤ {:.0f} KB whatever the frame; the rest only read, ≥ {:.0f} GB/s | {} |\n",
        time_text(large->second.cpu_seconds), time_text(small->second.cpu_seconds),
        heap_large / 1e3, heap_small / 1e3, rest_rate / 1e9, kHeapBudgetBytes / 1e3,
        kRestScanBytesPerSecond / 1e9,
        yes_no(heap_large <= kHeapBudgetBytes && rest_rate >= kRestScanBytesPerSecond));
}

}  // namespace
}  // namespace corvdesk::bench

int main(int argc, char** argv) {
    return corvdesk::bench::table_main(argc, argv, corvdesk::bench::print_rows);
}
