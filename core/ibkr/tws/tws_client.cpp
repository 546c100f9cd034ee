/*
 * Opens a connection in stages under one time budget: the address is parsed, TCP is opened, and a
 * ClientCore then talks to the server over that link. On success the core is wrapped in a
 * ConnectedClient, which forwards its calls to the core and shuts it down when destroyed. The
 * probe goes the same way but stops after the handshake, shuts the core down itself and reports
 * the TCP and handshake outcomes separately.
 */
#include "core/ibkr/tws/tws_client.hpp"

#include <utility>

#include "core/ibkr/tws/client_core.hpp"
#include "core/ibkr/tws/gateway_address.hpp"
#include "core/ibkr/tws/tcp_link.hpp"

namespace corvdesk::ibkr::tws {

namespace {

// The client handed out: its end is the connection's end, whatever subscriptions still hold.
class ConnectedClient final : public TwsClient {
  public:
    explicit ConnectedClient(std::shared_ptr<ClientCore> core) : core_(std::move(core)) {}
    // Releasing core_ would not be enough: another holder of the shared pointer would keep the
    // core alive, so the shutdown is asked for explicitly.
    ~ConnectedClient() override { core_->shutdown("the TWS client was closed"); }

    int server_version() const override { return core_->server_version(); }
    bool connected() const override { return core_->connected(); }
    std::string end_reason() const override { return core_->end_reason(); }
    void bound_requests(std::optional<std::chrono::steady_clock::time_point> until,
                        std::string bound) override {
        core_->bound_requests(until, std::move(bound));
    }
    std::string connection_time() const override { return core_->connection_time(); }
    TwsResult<std::vector<std::string>> managed_accounts() override {
        return core_->managed_accounts();
    }
    std::int64_t next_order_id() override { return core_->take_order_id(); }
    TwsResult<std::vector<PositionEntry>> positions() override { return core_->positions(); }
    TwsResult<std::vector<OrderMessage>> all_open_orders() override {
        return core_->all_open_orders();
    }
    TwsResult<std::vector<AccountSummaryEntry>> account_summary(const std::string& group,
                                                                const std::string& tags) override {
        return core_->account_summary(group, tags);
    }
    std::shared_ptr<OrderUpdates> order_updates() override { return core_->order_updates(); }
    TwsResult<std::unique_ptr<PnlSubscription>> pnl(const std::string& account,
                                                    const std::string& model_code) override {
        return core_->pnl(account, model_code);
    }
    TwsResult<std::vector<ContractDescription>> matching_symbols(
        const std::string& pattern) override {
        return core_->matching_symbols(pattern);
    }
    TwsResult<std::vector<ContractDetails>> contract_details(const Contract& contract) override {
        return core_->contract_details(contract);
    }
    TwsResult<void> place_order(std::int64_t order_id, const Contract& contract,
                                const OrderRequest& order) override {
        return core_->place_order(order_id, contract, order);
    }
    TwsResult<std::unique_ptr<CancelAnswers>> cancel_order(std::int64_t order_id) override {
        return core_->cancel_order(order_id);
    }
    TwsResult<ShortableTicks> shortable(const Contract& contract, std::chrono::milliseconds wait,
                                        std::chrono::milliseconds shares_grace) override {
        return core_->shortable(contract, wait, shares_grace);
    }
    TwsResult<OrderHistoryAnswer> order_history(const std::string& account) override {
        return core_->order_history(account);
    }

  private:
    std::shared_ptr<ClientCore> core_;
};

}  // namespace

TwsResult<std::shared_ptr<TwsClient>> TwsClient::connect(const std::string& address,
                                                         std::int32_t client_id,
                                                         const ConnectOptions& options) {
    // Taken before any work, so the stages share the budget instead of each getting a full one:
    // with 10000 ms allowed and 3000 ms spent on TCP, 7000 ms remain for the core's start.
    const auto deadline = std::chrono::steady_clock::now() + options.handshake_timeout;
    auto where = parse_gateway_address(address);
    // Address and TCP errors carry no code, because no server has answered yet.
    if (!where) return std::unexpected(TwsError{where.error(), {}});
    auto link = TcpLink::open(where->host, where->port, options.handshake_timeout);
    if (!link) return std::unexpected(TwsError{link.error(), {}});
    auto core = std::make_shared<ClientCore>(options);
    // The link is moved into the core here, so from now on only the core can end the connection.
    if (auto started = core->start(std::move(*link), client_id, deadline); !started) {
        // No ConnectedClient exists yet whose destructor would do this, so the failed core is shut
        // down by hand, with the same text the caller receives.
        core->shutdown(started.error().text);
        return std::unexpected(started.error());
    }
    return std::make_shared<ConnectedClient>(std::move(core));
}

GatewayProbe probe_gateway(const std::string& address, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    GatewayProbe probe;
    auto where = parse_gateway_address(address);
    if (!where) {
        // Returning here leaves server_version empty, which tells the caller that the handshake
        // was never tried.
        probe.tcp = std::unexpected(where.error());
        return probe;
    }
    auto link = TcpLink::open(where->host, where->port, timeout);
    if (!link) {
        probe.tcp = std::unexpected(link.error());
        return probe;
    }
    // Only the handshake limit is set; warn stays empty, so a probe writes no warning lines.
    ConnectOptions options;
    options.handshake_timeout = timeout;
    auto core = std::make_shared<ClientCore>(options);
    // Calls handshake where connect calls start, so no client id is passed.
    auto agreed = core->handshake(std::move(*link), deadline);
    // Copied before the shutdown, so the result does not depend on the state the core is left in;
    // it is used only if the handshake succeeded.
    const int version = core->server_version();
    core->shutdown("the probe is done");
    if (!agreed) {
        // probe.tcp keeps its default, which is success, so a failure here reads as "reachable,
        // but no agreed version".
        probe.server_version = std::unexpected(agreed.error());
    } else {
        probe.server_version = version;
    }
    return probe;
}

}  // namespace corvdesk::ibkr::tws
