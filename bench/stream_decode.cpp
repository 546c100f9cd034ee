// Stream frame decoding: the handshake frame, a 500-order snapshot, a 100-quote update, and
// the conversion of decoded messages into broker events.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_inputs.hpp"
#include "core/dxtrade/stream/frame_decoder.hpp"
#include "heap_counter.hpp"

namespace corvdesk::bench {
namespace {

using dxtrade::decode_frame;
using dxtrade::to_broker_events;

// Attaches the heap peak and allocation count of one decode of `frame` as counters.
void report_heap_of_one_decode(benchmark::State& state, const std::string& frame) {
    // Callers run this after their timed loop, so the counting adds nothing to the reported time.
    // The decoded frame is released inside the lambda, which lowers the current use but leaves the
    // recorded peak as it was.
    const HeapUse use = measure_heap([&] {
        auto decoded = decode_frame(frame);
        benchmark::DoNotOptimize(decoded);
    });
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
    state.counters["heap_peak_bytes"] = static_cast<double>(use.peak_bytes);
    state.counters["allocs"] = static_cast<double>(use.allocations);
}

void BM_DecodeFrame_Handshake(benchmark::State& state) {
    for (auto _ : state) {
        auto decoded = decode_frame(kHandshakeFrame);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_DecodeFrame_Handshake);

void BM_DecodeFrame_Orders(benchmark::State& state) {
    // The benchmark argument is the number of orders; the frame is built before timing starts.
    const std::string frame = orders_frame(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto decoded = decode_frame(frame);
        benchmark::DoNotOptimize(decoded);
    }
    // The frame size includes the length prefix and both bars, not just the JSON.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    report_heap_of_one_decode(state, frame);
}
// Runs once with a single order and once with 500; comparing their items per second shows how much
// of the cost belongs to the frame and not to its orders.
BENCHMARK(BM_DecodeFrame_Orders)->Arg(1)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_DecodeFrame_Quotes(benchmark::State& state) {
    const std::string frame = quotes_frame(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto decoded = decode_frame(frame);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    report_heap_of_one_decode(state, frame);
}
BENCHMARK(BM_DecodeFrame_Quotes)->Arg(100)->Unit(benchmark::kMicrosecond);

// Two length-prefixed envelopes glued the way Atmosphere sometimes writes them.
void BM_DecodeFrame_TwoSmallEnvelopes(benchmark::State& state) {
    const std::string first = envelope("ACCOUNT_SWITCHED", R"({"accountId":"default:ACC-1001"})");
    const std::string second = envelope("QUOTE", quotes_array(1));
    // Each envelope keeps its own length prefix, so the joined text reads length, envelope,
    // length, envelope, and the second prefix follows directly on the first closing bar.
    const std::string frame = framed(first) + framed(second);
    for (auto _ : state) {
        auto decoded = decode_frame(frame);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_DecodeFrame_TwoSmallEnvelopes);

// to_broker_events alone; the decoded message is copied outside the timed region.
void BM_ToBrokerEvents_Orders500(benchmark::State& state) {
    // Kept const and decoded once, as the source from which every pass takes its copy.
    const auto decoded = decode_frame(orders_frame(500));
    for (auto _ : state) {
        state.PauseTiming();
        // The conversion is given the message by move, so each pass needs a fresh copy; reusing
        // one would hand a moved-from message to the second pass.
        dxtrade::StreamEvent event = decoded.events.front();
        state.ResumeTiming();
        // The produced events and what is left of the message are destroyed at the end of the
        // pass, with the clock running, so their release counts too.
        auto events = to_broker_events(std::move(event));
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_ToBrokerEvents_Orders500)->Unit(benchmark::kMicrosecond);

void BM_ToBrokerEvents_Quotes100(benchmark::State& state) {
    const auto decoded = decode_frame(quotes_frame(100));
    for (auto _ : state) {
        state.PauseTiming();
        dxtrade::StreamEvent event = decoded.events.front();
        state.ResumeTiming();
        auto events = to_broker_events(std::move(event));
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_ToBrokerEvents_Quotes100)->Unit(benchmark::kMicrosecond);

// What the stream thread does per frame: decode, then move every message into broker events.
void BM_FramePipeline(benchmark::State& state, int orders, int quotes) {
    // A positive order count wins and quotes is then ignored; quotes matters only when orders is
    // 0, as in the quotes100 case below.
    const std::string frame = orders > 0 ? orders_frame(orders) : quotes_frame(quotes);
    for (auto _ : state) {
        auto decoded = decode_frame(frame);
        std::size_t produced = 0;
        // Moving the messages out is fine here because every pass decodes the frame anew. Adding
        // up the sizes gives one value that depends on each conversion, which DoNotOptimize then
        // keeps alive.
        for (auto& event : decoded.events) produced += to_broker_events(std::move(event)).size();
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
// The second macro argument becomes the suffix of the reported name, BM_FramePipeline/orders500;
// the values after it are passed as orders and quotes.
BENCHMARK_CAPTURE(BM_FramePipeline, orders500, 500, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FramePipeline, quotes100, 0, 100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvdesk::bench

BENCHMARK_MAIN();
