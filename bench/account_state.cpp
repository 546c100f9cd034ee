// AccountState::apply_event on the events a DXtrade login produces: a large ORDERS snapshot,
// quote updates, an order rejection matched against many orders, instrument lists.
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_inputs.hpp"
#include "core/dxtrade/stream/frame_decoder.hpp"
#include "core/state/account_state.hpp"
#include "heap_counter.hpp"

namespace corvdesk::bench {
namespace {

// The broker events of a frame, decoded and converted as the stream thread does.
std::vector<BrokerEvent> events_of(const std::string& frame) {
    std::vector<BrokerEvent> events;
    for (auto& message : dxtrade::decode_frame(frame).events) {
        for (auto& event : dxtrade::to_broker_events(std::move(message))) {
            events.push_back(std::move(event));
        }
    }
    return events;
}

AccountState state_with_current_account() {
    AccountState state;
    AccountInfo account;
    account.id = "default:ACC-1001";
    state.apply_event(event::Accounts{account, {account}});
    return state;
}

// Replacing a 500-order snapshot with another: the move in, and the old snapshot's release.
void BM_ApplyOrdersSnapshot500(benchmark::State& state) {
    const BrokerEvent snapshot = events_of(orders_frame(500)).front();
    AccountState account_state = state_with_current_account();
    account_state.apply_event(snapshot);
    for (auto _ : state) {
        state.PauseTiming();
        BrokerEvent event = snapshot;
        state.ResumeTiming();
        account_state.apply_event(std::move(event));
        benchmark::DoNotOptimize(account_state.orders.data());
    }
    state.counters["orders"] = static_cast<double>(account_state.orders.size());
}
BENCHMARK(BM_ApplyOrdersSnapshot500)->Unit(benchmark::kMicrosecond);

// The same snapshot including the copy of the event (what a caller holding a const event pays).
void BM_ApplyOrdersSnapshot500_WithCopy(benchmark::State& state) {
    const BrokerEvent snapshot = events_of(orders_frame(500)).front();
    AccountState account_state = state_with_current_account();
    for (auto _ : state) {
        account_state.apply_event(snapshot);
        benchmark::DoNotOptimize(account_state.orders.data());
    }
    const HeapUse use = measure_heap([&] { account_state.apply_event(snapshot); });
    state.counters["heap_peak_bytes"] = static_cast<double>(use.peak_bytes);
    state.counters["allocs"] = static_cast<double>(use.allocations);
}
BENCHMARK(BM_ApplyOrdersSnapshot500_WithCopy)->Unit(benchmark::kMicrosecond);

// Orders arriving before any account is current are parked per account.
void BM_ApplyOrdersSnapshot500_Buffered(benchmark::State& state) {
    const BrokerEvent snapshot = events_of(orders_frame(500)).front();
    AccountState account_state;
    for (auto _ : state) {
        state.PauseTiming();
        BrokerEvent event = snapshot;
        state.ResumeTiming();
        account_state.apply_event(std::move(event));
    }
    state.counters["parked"] = static_cast<double>(account_state.buffered_orders.size());
}
BENCHMARK(BM_ApplyOrdersSnapshot500_Buffered)->Unit(benchmark::kMicrosecond);

// A rejection is matched against every held order.
void BM_ApplyOrderRejection_Over500Orders(benchmark::State& state) {
    AccountState account_state = state_with_current_account();
    account_state.apply_event(events_of(orders_frame(500)).front());
    const BrokerEvent rejection = event::OrderRejection{"OC-700250", "SYM0", "Not enough funds"};
    for (auto _ : state) {
        account_state.apply_event(rejection);
        benchmark::DoNotOptimize(account_state.orders.data());
    }
}
BENCHMARK(BM_ApplyOrderRejection_Over500Orders)->Unit(benchmark::kMicrosecond);

// One quote frame of 100 symbols, folded into the quote map (after the first pass, updates).
void BM_ApplyQuotes100(benchmark::State& state) {
    const std::vector<BrokerEvent> quotes = events_of(quotes_frame(100));
    AccountState account_state = state_with_current_account();
    for (auto _ : state) {
        for (const auto& quote : quotes) account_state.apply_event(quote);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(quotes.size()));
}
BENCHMARK(BM_ApplyQuotes100)->Unit(benchmark::kMicrosecond);

// An instrument list folded into a state that already knows every symbol (replace by symbol).
void BM_ApplyInstruments(benchmark::State& state) {
    std::string body = "[";
    for (int i = 0; i < state.range(0); ++i) {
        if (i > 0) body += ',';
        body += instrument_json(i);
    }
    body += ']';
    const BrokerEvent instruments = events_of(framed(envelope("INSTRUMENTS", body))).front();
    AccountState account_state = state_with_current_account();
    account_state.apply_event(instruments);
    for (auto _ : state) {
        state.PauseTiming();
        BrokerEvent event = instruments;
        state.ResumeTiming();
        account_state.apply_event(std::move(event));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ApplyInstruments)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvdesk::bench

BENCHMARK_MAIN();
