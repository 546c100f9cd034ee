/*
 * Builds a ready broker session in one pass: connect the client, choose the account, pass the
 * live-account guard, load a first snapshot, then subscribe to order updates and P&L. Every step
 * before the snapshot must succeed, while a failed snapshot fetch is merely recorded in the
 * outcome. The state filled on the way, the broker and a deferred stream start leave together in
 * the outcome. The order matters: the guard needs the accounts loaded, and the order queue is
 * emptied after the snapshot is taken.
 */
#include "core/ibkr/connect.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "core/broker/live_account_guard.hpp"
#include "core/broker/one_shot_stream.hpp"
#include "core/diag/diag_log.hpp"
#include "core/diag/quiet.hpp"
#include "core/ibkr/account_mapping.hpp"
#include "core/ibkr/account_queries.hpp"
#include "core/ibkr/ibkr_broker.hpp"
#include "core/ibkr/stream_threads.hpp"

namespace corvdesk::ibkr {
namespace {

// Shared by all connects of the process, and atomic so that two at the same time still get
// different ids. Failed connects count as well.
std::atomic<std::uint32_t> connects_so_far{0};

BrokerError config_error(std::string_view what, const tws::TwsError& error) {
    return BrokerError::config(fmt::format("{}: {}", what, error.text));
}

// Must run before the live-account guard, which is handed this state.
void load_accounts(const std::vector<std::string>& managed, const std::string& current,
                   AccountState& state) {
    std::vector<AccountInfo> accounts;
    accounts.reserve(managed.size());
    for (const std::string& id : managed) accounts.push_back(account_info(id));
    state.apply_event(event::Accounts{account_info(current), std::move(accounts)});
}

// The first picture of the current account. A fetch that fails or times out is skipped with a
// line; it does not fail the connect, but the outcome says what is missing.
FetchFailures load_snapshot(tws::TwsClient& client, const std::string& current,
                            AccountState& state) {
    FetchFailures failed;
    auto positions = query_positions(client, current);
    failed.positions = !positions;
    // An empty answer applies no event and is not counted as a failure. The flag above is read
    // before the positions are moved out.
    if (positions && !positions->empty()) {
        state.apply_event(event::Positions{current, std::move(*positions)});
    }
    auto orders = query_open_orders(client);
    failed.orders = !orders;
    if (orders && !orders->empty()) state.apply_event(event::Orders{current, std::move(*orders)});
    auto metrics = query_account_metrics(client, current);
    // There are three outcomes: an error sets the flag and logs, an empty optional passes
    // silently, and real metrics go into the state.
    if (!metrics) {
        failed.account_summary = true;
        always_line(
            fmt::format("[ibkr] failed to fetch the account summary: {}", metrics.error().text));
    } else if (*metrics) {
        state.apply_event(event::AccountMetrics{std::move(**metrics), current});
    }
    return failed;
}

// The client's own warnings (skipped messages, dropped updates) are lines a person acts on.
tws::ConnectOptions client_options(const IbkrTimings& timings) {
    tws::ConnectOptions options = timings.client;
    // A handler the caller has set is kept; the log is just the default.
    if (!options.warn) options.warn = [](std::string_view line) { always_line(line); };
    return options;
}

}  // namespace

std::int32_t take_client_id(const BrokerConfig& broker) {
    // fetch_add returns the count before this connect, so with the default base the first connect
    // uses 2001 and the next 2002.
    const std::uint32_t before = connects_so_far.fetch_add(1);
    const std::int32_t base = broker.client_id.value_or(kDefaultBaseClientId);
    // Wraps instead of overflowing for a base id near the top of the range.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + before);
}

// The returned views point at string literals, so they outlive the reason text. The handshake
// texts are tested first and win when a reason matches both groups.
std::string_view connect_failure_hint(std::string_view reason) {
    if (reason.find("fill whole buffer") != std::string_view::npos ||
        reason.find("connection reset") != std::string_view::npos) {
        return " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or "
               "handshake failed). Check that TWS is running and API connections are enabled.";
    }
    if (reason.find("Connection refused") != std::string_view::npos ||
        reason.find("No connection") != std::string_view::npos) {
        return " \u2014 is TWS/Gateway running and accepting API connections?";
    }
    return {};
}

// The result refers into `managed`, which must outlive it and must not be empty, as front() on an
// empty vector is undefined. A configured id that is not managed falls back to the first account
// without an error.
const std::string& choose_current_account(const std::vector<std::string>& managed,
                                          const std::optional<std::string>& configured) {
    if (configured) {
        auto found = std::find(managed.begin(), managed.end(), *configured);
        if (found != managed.end()) return *found;
    }
    return managed.front();
}

BrokerResult<ConnectOutcome> connect_with_timings(const Config& config,
                                                  const IbkrTimings& timings) {
    // Taken before the client connects, so the time spent on connecting is used up from the same
    // bound as the requests that follow.
    const auto connect_deadline = std::chrono::steady_clock::now() + timings.connect_bound;
    const std::string address{
        config.broker.gateway_address.value_or(std::string(kDefaultGatewayAddress))};
    const std::int32_t client_id = take_client_id(config.broker);
    narrate_unless_quiet(
        fmt::format("[ibkr] connecting to {} with client_id={}", address, client_id));

    auto connected = tws::TwsClient::connect(address, client_id, client_options(timings));
    if (!connected) {
        const std::string& reason = connected.error().text;
        return std::unexpected(BrokerError::config(
            fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}{}", address,
                        client_id, reason, connect_failure_hint(reason))));
    }
    std::shared_ptr<tws::TwsClient> client = std::move(*connected);
    // However slowly TWS answers each request, the connect as a whole ends in time.
    client->bound_requests(connect_deadline, fmt::format("the connect's bound of {} ms",
                                                         timings.connect_bound.count()));
    narrate_unless_quiet(
        fmt::format("[ibkr] connected successfully (server_version={})", client->server_version()));

    auto managed = client->managed_accounts();
    if (!managed)
        return std::unexpected(config_error("Failed to get managed accounts", managed.error()));
    if (managed->empty()) {
        return std::unexpected(BrokerError::config("No managed accounts returned by TWS"));
    }
    // A copy, not a reference into the managed list.
    const std::string current = choose_current_account(*managed, config.account.id);

    AccountState state;
    load_accounts(*managed, current, state);
    // Placed before the snapshot, so a refused account ends the connect before any positions or
    // orders are requested.
    if (auto guarded = live_account_guard(state, config.account.allow_live); !guarded) {
        return std::unexpected(std::move(guarded.error()));
    }
    const FetchFailures failed = load_snapshot(*client, current, state);
    // The broker goes on using this client, so the connect's deadline has to be lifted or it would
    // also apply to requests made long after.
    client->bound_requests(std::nullopt);

    std::shared_ptr<tws::OrderUpdates> order_updates = client->order_updates();
    if (!order_updates) {
        return std::unexpected(BrokerError::config(
            "Failed to start order update stream: the client gave no subscription"));
    }
    // The client queues order messages from its first moment, so the open-orders answers
    // fetched above are in there too. They are in the state already; the stream starts with
    // what changes from here on.
    while (order_updates->try_next()) {
    }
    (void)order_updates->take_dropped();
    // Errors queued so far go the same way as the updates and the dropped count, so the stream
    // does not open by reporting something from the connect phase.
    while (order_updates->try_next_error()) {
    }
    auto pnl = client->pnl(current, "");
    if (!pnl) return std::unexpected(config_error("Failed to start P&L stream", pnl.error()));

    // The client moves into the broker here and must not be used through this variable afterwards.
    auto broker = std::make_shared<IbkrBroker>(std::move(client), current,
                                               timings.cancel_answer_wait, timings.borrow);
    // The parts take their own reference to the broker first, because the outcome below moves the
    // local one away.
    StreamParts parts{broker, std::move(order_updates), std::move(*pnl)};
    return ConnectOutcome{std::move(state), std::move(broker),
                          one_shot_stream_start(
                              std::move(parts),
                              [stream_timings = timings.stream](StreamParts taken) {
                                  // The stream timings are captured by value because this runs
                                  // after the connect has returned, and connect() passes a
                                  // temporary IbkrTimings that is gone by then.
                                  return start_stream_threads(std::move(taken), stream_timings);
                              },
                              BrokerError::config("the stream was already started")),
                          failed};
}

BrokerResult<ConnectOutcome> connect(const Config& config) {
    return connect_with_timings(config, IbkrTimings{});
}

}  // namespace corvdesk::ibkr
