// Our TWS API client: one socket to TWS / IB Gateway, a reader thread that decodes every message
// and routes it to the waiting request, the order-update subscription or the P&L subscription.
// Every wait is bounded; a lost connection wakes every waiting call at once with the cause.
// Dropping the last reference closes the socket, ends the reader thread and ends the subscriptions.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ibkr/tws/messages.hpp"

namespace corvdesk::ibkr::tws {

// How long the handshake may take: TWS can hold an unanswered "accept incoming connection?" dialog.
inline constexpr std::chrono::milliseconds kTwsHandshakeTimeout{10'000};
// How long one request waits for its answer (or its end marker).
inline constexpr std::chrono::milliseconds kRequestTimeout{20'000};
// Request ids start here, far above any order id, so an error naming an id can be routed.
inline constexpr std::int64_t kFirstRequestId = 1'000'000'000;
// TWS allows about 50 client messages a second (more gets error 100 and may end the
// connection), and about one matching-symbols request a second.
inline constexpr int kMessagesPerSecond = 50;
inline constexpr std::chrono::milliseconds kMatchingSymbolsSpacing{1'000};
// What is kept of what a server sends, whatever it sends: order updates waiting to be read (the
// oldest go first), contract details per request, and warning lines about skipped messages.
inline constexpr std::size_t kOrderUpdateCapacity = 10'000;
inline constexpr std::size_t kMaxContractDetails = 64;
inline constexpr int kMaxSkipWarnings = 20;

struct TwsError {
    std::string text;                  // shown to the user as it is
    std::optional<std::int32_t> code;  // the server's error code when the server sent one

    bool operator==(const TwsError&) const = default;
};

template <class T>
using TwsResult = std::expected<T, TwsError>;

struct ConnectOptions {
    std::chrono::milliseconds handshake_timeout = kTwsHandshakeTimeout;
    std::chrono::milliseconds request_timeout = kRequestTimeout;
    std::chrono::milliseconds matching_symbols_spacing = kMatchingSymbolsSpacing;
    // Receives the client's warning lines (a message it skipped, updates it dropped), each
    // complete; none: they are not written.
    std::function<void(std::string_view)> warn;
};

// The order-update subscription: OPEN_ORDER and ORDER_STATUS of every order, as they arrive.
class OrderUpdates {
  public:
    virtual ~OrderUpdates() = default;
    // The next message without waiting; none when nothing is queued (or the client is gone).
    virtual std::optional<OrderMessage> try_next() = 0;
    // How many updates were dropped unread since the last call (the queue keeps the newest
    // kOrderUpdateCapacity).
    virtual std::size_t take_dropped() = 0;
    // True once the connection has ended and everything queued has been taken.
    virtual bool ended() const = 0;
    // The next error TWS sent about one of this client's orders (a rejection, a refused
    // cancel), without waiting; notices are not among them.
    virtual std::optional<ErrorMessage> try_next_error() = 0;
};

// The P&L subscription of one account. Cancelled when dropped (if the connection still stands).
// Updates that arrive before one is read are coalesced: a read gives the latest.
class PnlSubscription {
  public:
    virtual ~PnlSubscription() = default;
    // The latest update, waiting until `deadline`; none when the deadline passed or the
    // connection ended.
    virtual std::optional<PnlUpdate> next_until(std::chrono::steady_clock::time_point deadline) = 0;
    // True once the connection has ended and nothing is left to read.
    virtual bool ended() const = 0;
    // Waits for the next update; none once the connection has ended (the client was dropped or
    // lost).
    std::optional<PnlUpdate> next() {
        while (true) {
            auto update = next_until(std::chrono::steady_clock::now() + std::chrono::hours(1));
            if (update || ended()) return update;
        }
    }
};

// What came back for a cancel request, one answer at a time.
class CancelAnswers {
  public:
    virtual ~CancelAnswers() = default;
    // The next ORDER_STATUS or ERR_MSG about the order, waiting until `deadline`; none when the
    // deadline passed or the connection ended.
    virtual std::optional<std::variant<OrderStatus, ErrorMessage>> next_until(
        std::chrono::steady_clock::time_point deadline) = 0;
};

// How far a connection to TWS / IB Gateway got without starting the API: TCP, then the version
// handshake, whose answer names the server version. No client id is taken, nothing requested.
struct GatewayProbe {
    std::expected<void, std::string> tcp;          // the address's or the connection's error
    std::optional<TwsResult<int>> server_version;  // none when TCP failed
};

GatewayProbe probe_gateway(const std::string& address,
                           std::chrono::milliseconds timeout = kTwsHandshakeTimeout);

class TwsClient {
  public:
    virtual ~TwsClient() = default;

    // Connects to "host:port", negotiates the version, sends START_API and waits for
    // NEXT_VALID_ID. Failure texts: "Connection refused" (refused TCP), "... failed to fill whole
    // buffer" (closed during the handshake), "... connection reset ...", a version outside
    // [157, 176], a malformed reply, a handshake time-out, error 326 (client id in use).
    static TwsResult<std::shared_ptr<TwsClient>> connect(const std::string& address,
                                                         std::int32_t client_id,
                                                         const ConnectOptions& options = {});

    virtual int server_version() const = 0;
    // False once the connection has ended (lost, broken, or closed); end_reason then says how.
    virtual bool connected() const = 0;
    virtual std::string end_reason() const = 0;
    // Until cleared, no request waits past `until`: one that would, fails with a text naming
    // the request and `bound` (e.g. "the connect's bound of 45000 ms").
    virtual void bound_requests(std::optional<std::chrono::steady_clock::time_point> until,
                                std::string bound = {}) = 0;
    // The connection time of the server's handshake reply, e.g. "20250102 09:30:00 US/Eastern":
    // its zone is the one TWS writes zone-less times in.
    virtual std::string connection_time() const = 0;

    virtual TwsResult<std::vector<std::string>> managed_accounts() = 0;
    // Takes the next order id and advances the counter in one step.
    virtual std::int64_t next_order_id() = 0;
    // Every position of every account up to POSITION_END; the subscription is cancelled after it.
    virtual TwsResult<std::vector<PositionEntry>> positions() = 0;
    // OPEN_ORDER and ORDER_STATUS messages in arrival order, up to OPEN_ORDER_END.
    virtual TwsResult<std::vector<OrderMessage>> all_open_orders() = 0;
    // Summary entries up to ACCOUNT_SUMMARY_END; the subscription is cancelled after it.
    virtual TwsResult<std::vector<AccountSummaryEntry>> account_summary(
        const std::string& group, const std::string& tags) = 0;
    virtual std::shared_ptr<OrderUpdates> order_updates() = 0;
    virtual TwsResult<std::unique_ptr<PnlSubscription>> pnl(const std::string& account,
                                                            const std::string& model_code) = 0;
    virtual TwsResult<std::vector<ContractDescription>> matching_symbols(
        const std::string& pattern) = 0;
    // Error 200 (no security definition) comes back as a TwsError with code 200.
    virtual TwsResult<std::vector<ContractDetails>> contract_details(const Contract& contract) = 0;
    // "Sent" means written to the socket; TWS answers asynchronously on the order updates.
    virtual TwsResult<void> place_order(std::int64_t order_id, const Contract& contract,
                                        const OrderRequest& order) = 0;
    virtual TwsResult<std::unique_ptr<CancelAnswers>> cancel_order(std::int64_t order_id) = 0;
    // Streaming market data with generic tick 236 (delayed data asked for first, so an account
    // without a subscription still gets it), read until the shortable tick and the shares tick
    // are in, or `wait` has passed; then cancelled. When only the shortable tick came, the
    // shares tick gets `shares_grace` more. No tick in time is a result without a level; a
    // refusal (not subscribed, no permission, unknown contract) is a TwsError with its code.
    virtual TwsResult<ShortableTicks> shortable(const Contract& contract,
                                                std::chrono::milliseconds wait,
                                                std::chrono::milliseconds shares_grace) = 0;
    // The executions TWS keeps for `account` (with their commission reports) and the day's
    // completed orders, once both end markers are in.
    virtual TwsResult<OrderHistoryAnswer> order_history(const std::string& account) = 0;
};

}  // namespace corvdesk::ibkr::tws
