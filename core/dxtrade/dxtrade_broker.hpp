// The DXtrade implementation of Broker: REST calls over the session built by the connect sequence.
// Positions, orders and quotes arrive on the stream, not through these calls.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/broker/broker.hpp"
#include "core/broker/current_account.hpp"
#include "core/dxtrade/http/session.hpp"

namespace corvdesk::dxtrade {

struct DxTradeBrokerParts {
    Session session;  // base_url, csrf_token, tracking_id, client, shared jar
    std::optional<std::string> stock_route;
    std::shared_ptr<CurrentAccount> current_account = std::make_shared<CurrentAccount>();
};

class DxTradeBroker final : public Broker {
  public:
    explicit DxTradeBroker(DxTradeBrokerParts parts);

    BrokerResult<std::string> place_order(const OrderTicket& ticket) override;
    BrokerResult<std::string> cancel_order(const std::string& account_id,
                                           const std::string& order_id) override;
    BrokerResult<std::string> close_position(const std::string& position_code,
                                             const std::string& symbol) override;
    BrokerResult<std::vector<SymbolSearchHit>> search_symbol(const std::string& text) override;
    BrokerResult<Instrument> get_instrument_info(const std::string& symbol) override;
    // Fails when the back end refuses (400 and above); the current account then stays as it was.
    BrokerResult<void> switch_account(const std::string& account_id) override;
    BrokerResult<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
    BrokerResult<void> subscribe_depth(const std::vector<std::string>& add,
                                       const std::vector<std::string>& remove) override;
    BrokerResult<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                                const std::vector<std::string>& remove) override;
    BrokerResult<std::vector<Position>> fetch_positions() override;
    BrokerResult<std::vector<Order>> fetch_open_orders() override;
    std::string broker_name() const override;
    BrokerResult<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) override;
    BrokerResult<void> issue_short_locate(const std::string& symbol, std::int64_t quantity,
                                          const std::string& destination) override;
    BrokerResult<void> accept_short_locate(const std::string& locate_id) override;
    BrokerResult<void> decline_short_locate(const std::string& locate_id) override;
    void disconnect() override;
    BrokerResult<std::optional<std::string>> pre_check_order(const OrderTicket& ticket) override;
    BrokerResult<OrderReceipt> submit_order(const OrderTicket& ticket) override;
    // close_position with the position's code from the stream.
    BrokerResult<OrderReceipt> submit_close(const Position& position) override;

    const Session& session() const { return parts_.session; }
    const std::optional<std::string>& stock_route() const { return parts_.stock_route; }
    std::optional<std::string> current_account() const { return parts_.current_account->get(); }

  private:
    DxTradeBrokerParts parts_;
};

}  // namespace corvdesk::dxtrade
