// The state behind one TwsClient: the link, the handshake, the pending requests and the
// subscriptions, and the routing of every decoded message. The reader (the link's I/O thread)
// decodes and routes; callers register what they wait for, send, and wait on one condition.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ibkr/tws/framing.hpp"
#include "core/ibkr/tws/messages.hpp"
#include "core/ibkr/tws/send_pacer.hpp"
#include "core/ibkr/tws/tcp_link.hpp"
#include "core/ibkr/tws/tws_client.hpp"
#include "core/util/channel.hpp"

namespace corvdesk::ibkr::tws {

using CancelAnswer = std::variant<OrderStatus, ErrorMessage>;

class ClientCore : public std::enable_shared_from_this<ClientCore> {
  public:
    explicit ClientCore(ConnectOptions options);
    ~ClientCore();
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

    // Handshake, START_API, and the wait for NEXT_VALID_ID and MANAGED_ACCTS, all before
    // `deadline`.
    TwsResult<void> start(std::unique_ptr<TcpLink> link, std::int32_t client_id,
                          std::chrono::steady_clock::time_point deadline);
    // The version handshake alone (server_version() is known after it); no START_API.
    TwsResult<void> handshake(std::unique_ptr<TcpLink> link,
                              std::chrono::steady_clock::time_point deadline);
    // Wakes every waiting call with `why`, ends the subscriptions, closes the link. Idempotent.
    void shutdown(const std::string& why);

    int server_version() const { return server_version_.load(); }
    bool connected() const;
    std::string end_reason() const;
    void bound_requests(std::optional<std::chrono::steady_clock::time_point> until,
                        std::string bound);
    std::string connection_time() const;
    std::int64_t take_order_id() { return next_order_id_.fetch_add(1); }

    TwsResult<std::vector<std::string>> managed_accounts();
    TwsResult<std::vector<PositionEntry>> positions();
    TwsResult<std::vector<OrderMessage>> all_open_orders();
    TwsResult<std::vector<AccountSummaryEntry>> account_summary(const std::string& group,
                                                                const std::string& tags);
    std::shared_ptr<OrderUpdates> order_updates();
    TwsResult<std::unique_ptr<PnlSubscription>> pnl(const std::string& account,
                                                    const std::string& model_code);
    TwsResult<std::vector<ContractDescription>> matching_symbols(const std::string& pattern);
    TwsResult<std::vector<ContractDetails>> contract_details(const Contract& contract);
    TwsResult<void> place_order(std::int64_t order_id, const Contract& contract,
                                const OrderRequest& order);
    TwsResult<std::unique_ptr<CancelAnswers>> cancel_order(std::int64_t order_id);
    // In client_core_market_data.cpp.
    TwsResult<ShortableTicks> shortable(const Contract& contract, std::chrono::milliseconds wait,
                                        std::chrono::milliseconds shares_grace);
    // In client_core_history.cpp.
    TwsResult<OrderHistoryAnswer> order_history(const std::string& account);

    // Called by dropped subscriptions.
    void end_pnl(std::int64_t request_id);
    void end_cancel_listener(std::uint64_t token);

  private:
    // What one request collects until its end (or its error).
    struct Pending {
        std::vector<IncomingMessage> messages;
        bool done = false;
        std::optional<TwsError> error;
    };
    enum class Phase { AwaitingVersion, AwaitingReady, Ready };
    using Clock = std::chrono::steady_clock;

    // Reader side (the link's I/O thread).
    bool on_bytes(std::string_view bytes);
    bool on_payload(std::string_view payload);
    void note_partial_frame(bool frames_taken);
    void skip_unreadable(const std::string& message, const std::string& detail);
    void on_end(const LinkEnd& end);
    void fail_connection(const std::string& why);  // takes mutex_
    void fail_locked(const std::string& why);
    void route(IncomingMessage& message);  // under mutex_
    void on_message(ManagedAccounts& m);
    void on_message(NextValidId& m);
    void on_message(ErrorMessage& m);
    void on_message(OpenOrder& m);
    void on_message(OrderStatus& m);
    void on_message(OpenOrderEnd& m);
    void on_message(PositionEntry& m);
    void on_message(PositionEnd& m);
    void on_message(AccountSummaryEntry& m);
    void on_message(AccountSummaryEnd& m);
    void on_message(PnlUpdate& m);
    void on_message(SymbolSamples& m);
    void on_message(ContractDetails& m);
    void on_message(ContractDetailsEnd& m);
    void on_message(TickGeneric& m);
    void on_message(TickSize& m);
    void on_message(Execution& m);
    void on_message(ExecutionEnd& m);
    void on_message(CommissionReport& m);
    void on_message(CompletedOrder& m);
    void on_message(CompletedOrdersEnd& m);
    // An error about a market data request: true when it was one (it ends the request unless
    // it is a market data notice).
    bool market_data_error(const ErrorMessage& m);
    void add_keyed(std::int64_t request_id, IncomingMessage message, bool ends);

    // Caller side.
    TwsResult<void> start_api(std::int32_t client_id, Clock::time_point deadline);
    std::optional<TwsError> connect_failure_locked() const;
    TwsError send_failure(std::string_view what, const std::string& why) const;
    TwsResult<void> send(std::string bytes);
    TwsError closed_error_locked() const;
    // Ends the connection when a started frame has not completed within the request time-out.
    bool fail_if_stalled_locked(Clock::time_point now);
    // " (TWS reported 1100: ...)" while a connectivity notice stands, else empty.
    std::string connectivity_suffix_locked() const;
    TwsError timed_out_locked(std::string_view what, bool by_bound) const;
    // Registers `slot` (in `unkeyed` or under a fresh request id), sends, waits for the end.
    TwsResult<std::vector<IncomingMessage>> await_answer(const std::shared_ptr<Pending>& slot,
                                                         const std::string& bytes,
                                                         std::string_view what,
                                                         Clock::time_point deadline);
    // For answers without a request id; the caller holds that kind's call lock.
    TwsResult<std::vector<IncomingMessage>> unkeyed_request(
        std::shared_ptr<Pending> ClientCore::*slot, const std::string& bytes,
        std::string_view what);
    TwsResult<std::vector<IncomingMessage>> keyed_request(std::int64_t request_id,
                                                          const std::string& bytes,
                                                          std::string_view what);
    std::int64_t take_request_id() { return next_request_id_.fetch_add(1); }

    const ConnectOptions options_;
    std::unique_ptr<TcpLink> link_;
    FrameReader frames_;  // reader thread only
    std::atomic<int> server_version_{0};
    std::atomic<std::int64_t> next_order_id_{0};
    std::atomic<std::int64_t> next_request_id_{kFirstRequestId};
    std::atomic<std::uint64_t> next_listener_token_{1};

    // One call at a time per kind of request whose answers carry no request id.
    std::mutex positions_call_;
    std::mutex open_orders_call_;
    std::mutex accounts_call_;

    SendPacer pacer_{kMessagesPerSecond, std::chrono::seconds(1)};
    SendPacer symbols_pacer_;
    std::atomic<int> skip_warnings_{0};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // The first byte of a frame still incomplete arrived then (none between frames).
    std::optional<Clock::time_point> partial_since_;
    // The last notice that TWS lost its own connectivity, until one says it is back.
    std::optional<ErrorMessage> connectivity_;
    std::optional<Clock::time_point> requests_bound_;
    std::string requests_bound_text_;
    Phase phase_ = Phase::AwaitingVersion;
    bool closed_ = false;
    std::string closed_reason_;
    std::optional<TwsError> connect_error_;
    bool have_next_id_ = false;
    bool have_accounts_ = false;
    std::map<std::int64_t, std::shared_ptr<Pending>> keyed_;
    std::shared_ptr<Pending> positions_;
    std::shared_ptr<Pending> open_orders_;
    std::shared_ptr<Pending> accounts_;
    std::optional<Sender<OrderMessage>> order_sender_;
    std::optional<Sender<ErrorMessage>> order_error_sender_;
    std::shared_ptr<OrderUpdates> order_updates_;
    std::map<std::int64_t, Sender<PnlUpdate>> pnl_senders_;
    struct CancelListener {
        std::int64_t order_id;
        Sender<CancelAnswer> sender;
    };
    std::map<std::uint64_t, CancelListener> cancel_listeners_;
    std::string connection_time_;

    // Market data requests waiting for their shortable ticks, by request id.
    struct MarketDataSlot {
        ShortableTicks ticks;
        std::optional<TwsError> error;
    };
    std::map<std::int64_t, std::shared_ptr<MarketDataSlot>> market_data_;

    // The one order history fetch at a time: executions (by request id) and completed orders
    // (no request id), with every commission report seen meanwhile.
    struct HistorySlot {
        std::int64_t executions_request = 0;
        std::vector<Execution> executions;
        std::vector<CommissionReport> commissions;
        std::vector<CompletedOrder> completed;
        bool executions_done = false;
        bool completed_done = false;
        std::optional<TwsError> error;
    };
    std::mutex history_call_;
    std::shared_ptr<HistorySlot> history_;
};

}  // namespace corvdesk::ibkr::tws
