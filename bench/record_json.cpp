// Strict JSON reading: the reading layer's parse against the generic tree library's parser, and
// the table-driven record readers (and the order writer) on realistic records.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_inputs.hpp"
#include "core/json/json_document.hpp"
#include "core/model/record_json.hpp"
#include "heap_counter.hpp"

namespace corvdesk::bench {
namespace {

void BM_ParseJson_Orders500(benchmark::State& state) {
    const std::string text = orders_array(500);
    for (auto _ : state) {
        // The result is destroyed at the end of each pass, so the time covers releasing it as well
        // as parsing.
        auto parsed = json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // One more parse, after the timed loop, so that counting does not slow the measured passes.
    // Memory still held from those passes is not counted as new.
    const HeapUse use = measure_heap([&] {
        auto parsed = json::parse(text);
        benchmark::DoNotOptimize(parsed);
    });
    state.counters["text_bytes"] = static_cast<double>(text.size());
    state.counters["heap_peak_bytes"] = static_cast<double>(use.peak_bytes);
    state.counters["allocs"] = static_cast<double>(use.allocations);
}
BENCHMARK(BM_ParseJson_Orders500)->Unit(benchmark::kMicrosecond);

// Baseline: the generic tree library's parser (no repeated-key check, a tree per value).
void BM_PlainLibraryParse_Orders500(benchmark::State& state) {
    // The same text as in BM_ParseJson_Orders500, so the bytes per second of the two can be
    // compared directly.
    const std::string text = orders_array(500);
    for (auto _ : state) {
        auto parsed = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainLibraryParse_Orders500)->Unit(benchmark::kMicrosecond);

void BM_ParseJson_Quotes100(benchmark::State& state) {
    const std::string text = quotes_array(100);
    for (auto _ : state) {
        auto parsed = json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJson_Quotes100)->Unit(benchmark::kMicrosecond);

// One order of 28 keys from an already parsed object.
void BM_ReadOrder(benchmark::State& state) {
    // Parsed once outside the loop, so only read_order is timed. Order 7 is a working one: its
    // averagePrice, rejectReason and lastFillTime are null.
    const auto parsed = json::parse(order_json(7));
    for (auto _ : state) {
        auto order = read_order(parsed->root());
        benchmark::DoNotOptimize(order);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadOrder);

// The body of a 500-order snapshot, read order by order.
void BM_ReadOrders500(benchmark::State& state) {
    const auto parsed = json::parse(orders_array(500));
    for (auto _ : state) {
        // A fresh vector per pass puts its allocation and the release of 500 orders inside the
        // timed part; the reserve keeps regrowth out of it.
        std::vector<Order> orders;
        orders.reserve(parsed->root().size());
        for (const json::Value element : parsed->root().elements()) {
            // Dereferenced without a check, which relies on every generated order being readable.
            orders.push_back(*read_order(element));
        }
        benchmark::DoNotOptimize(orders);
    }
    // The factor must match the count given to orders_array above, or the orders per second come
    // out wrong.
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_ReadOrders500)->Unit(benchmark::kMicrosecond);

// A repeated key is found and refused.
void BM_ReadOrder_RepeatedKey(benchmark::State& state) {
    std::string text = order_json(7);
    // Position 1 is just behind the opening brace, so "dup" comes first and the order's own
    // orderId, 700007, is the repeat. The trailing comma keeps the text well-formed.
    text.insert(1, R"("orderId":"dup",)");
    const auto parsed = json::parse(text);
    for (auto _ : state) {
        auto order = read_order(parsed->root());
        benchmark::DoNotOptimize(order);
    }
}
BENCHMARK(BM_ReadOrder_RepeatedKey);

void BM_ReadInstrument(benchmark::State& state) {
    // This instrument carries thirteen additional fields: attr0 to attr11 and borrowStatus.
    const auto parsed = json::parse(instrument_json(42));
    for (auto _ : state) {
        auto instrument = read_instrument(parsed->root());
        benchmark::DoNotOptimize(instrument);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadInstrument);

void BM_WriteOrder(benchmark::State& state) {
    // The parsed document is a temporary that lives until the end of this statement, long enough
    // for read_order to read from it. The loop then works on the order alone.
    const Order order = *read_order(json::parse(order_json(7))->root());
    for (auto _ : state) {
        auto written = write_order(order);
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteOrder);

}  // namespace
}  // namespace corvdesk::bench

BENCHMARK_MAIN();
