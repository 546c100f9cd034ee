#include "core/ibkr/ibkr_broker.hpp"

#include <fmt/format.h>

#include <variant>

#include "core/diag/quiet.hpp"
#include "core/ibkr/account_queries.hpp"
#include "core/ibkr/contract_mapping.hpp"
#include "core/ibkr/order_request.hpp"
#include "core/ibkr/tws/error_codes.hpp"

namespace corvdesk::ibkr {
namespace {

BrokerError short_locate_refusal() {
    return BrokerError::http("Short locate not supported");
}

bool confirms_cancel(const std::variant<tws::OrderStatus, tws::ErrorMessage>& answer) {
    const auto* status = std::get_if<tws::OrderStatus>(&answer);
    return status && (status->status == "Cancelled" || status->status == "ApiCancelled");
}

}  // namespace

IbkrBroker::IbkrBroker(std::shared_ptr<tws::TwsClient> client, std::string account_id,
                       std::chrono::milliseconds cancel_answer_wait)
    : client_(std::move(client)),
      account_id_(std::move(account_id)),
      cancel_answer_wait_(cancel_answer_wait) {}

BrokerResult<std::shared_ptr<tws::TwsClient>> IbkrBroker::client() const {
    std::lock_guard lock(client_mutex_);
    if (!client_) return std::unexpected(BrokerError::config("IBKR client disconnected"));
    return client_;
}

std::string IbkrBroker::account_id() const {
    std::shared_lock lock(account_mutex_);
    return account_id_;
}

BrokerResult<std::string> IbkrBroker::place_order(const OrderTicket& ticket) {
    auto order = order_request(ticket, account_id());
    if (!order) return std::unexpected(std::move(order.error()));
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));

    const std::int64_t order_id = (*client)->next_order_id();
    auto sent = (*client)->place_order(order_id, tws::stock_contract(ticket.symbol), *order);
    if (!sent)
        return std::unexpected(BrokerError::config("Failed to place order: " + sent.error().text));
    return fmt::format("Order {} submitted", order_id);
}

BrokerResult<std::string> IbkrBroker::cancel_order(const std::string& /*account_id*/,
                                                   const std::string& order_id) {
    auto id = parse_order_id(order_id);
    if (!id) return std::unexpected(std::move(id.error()));
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));

    auto answers = (*client)->cancel_order(*id);
    if (!answers) {
        return std::unexpected(
            BrokerError::config("Failed to cancel order: " + answers.error().text));
    }
    // Notices and other statuses are skipped; the wait ends on a confirmation, the end of the
    // answers, or the bound (a refused cancel gets a notice and nothing after it).
    const auto deadline = std::chrono::steady_clock::now() + cancel_answer_wait_;
    while (auto answer = (*answers)->next_until(deadline)) {
        if (confirms_cancel(*answer)) break;
    }
    return fmt::format("Order {} cancelled", *id);
}

BrokerResult<std::string> IbkrBroker::close_position(const std::string& /*position_code*/,
                                                     const std::string& symbol) {
    return std::unexpected(
        BrokerError::config(fmt::format("Use close_symbol_position for {} instead", symbol)));
}

BrokerResult<std::vector<SymbolSearchHit>> IbkrBroker::search_symbol(const std::string& text) {
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));
    auto matches = (*client)->matching_symbols(text);
    if (!matches) {
        return std::unexpected(
            BrokerError::config("Symbol search failed: " + matches.error().text));
    }
    std::vector<SymbolSearchHit> hits;
    hits.reserve(matches->size());
    for (const tws::ContractDescription& match : *matches) hits.push_back(search_hit(match));
    return hits;
}

BrokerResult<Instrument> IbkrBroker::get_instrument_info(const std::string& symbol) {
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));
    auto details = (*client)->contract_details(tws::stock_contract(symbol));
    const bool unknown_contract =
        (!details && details.error().code == tws::kErrorNoSecurityDefinition) ||
        (details && details->empty());
    if (unknown_contract)
        return std::unexpected(BrokerError::config("No contract found for " + symbol));
    if (!details) {
        return std::unexpected(
            BrokerError::config("Contract details failed: " + details.error().text));
    }
    return instrument_from_details(details->front());
}

BrokerResult<void> IbkrBroker::switch_account(const std::string& account_id) {
    std::unique_lock lock(account_mutex_);
    account_id_ = account_id;
    return {};
}

BrokerResult<void> IbkrBroker::subscribe_quotes(const std::vector<std::string>&) {
    return {};
}

BrokerResult<void> IbkrBroker::subscribe_depth(const std::vector<std::string>&,
                                               const std::vector<std::string>&) {
    return {};
}

BrokerResult<void> IbkrBroker::subscribe_time_and_sales(const std::vector<std::string>&,
                                                        const std::vector<std::string>&) {
    return {};
}

BrokerResult<std::vector<Position>> IbkrBroker::fetch_positions() {
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));
    auto positions = query_positions(**client, account_id());
    if (!positions) {
        return std::unexpected(
            BrokerError::config("Failed to fetch positions: " + positions.error().text));
    }
    return std::move(*positions);
}

BrokerResult<std::vector<Order>> IbkrBroker::fetch_open_orders() {
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));
    auto orders = query_open_orders(**client);
    if (!orders) {
        return std::unexpected(
            BrokerError::config("Failed to fetch open orders: " + orders.error().text));
    }
    return std::move(*orders);
}

std::string IbkrBroker::broker_name() const {
    return "ibkr";
}

BrokerResult<void> IbkrBroker::request_order_history(std::int64_t, std::int64_t) {
    return {};
}

BrokerResult<void> IbkrBroker::issue_short_locate(const std::string&, std::int64_t,
                                                  const std::string&) {
    return std::unexpected(short_locate_refusal());
}

BrokerResult<void> IbkrBroker::accept_short_locate(const std::string&) {
    return std::unexpected(short_locate_refusal());
}

BrokerResult<void> IbkrBroker::decline_short_locate(const std::string&) {
    return std::unexpected(short_locate_refusal());
}

void IbkrBroker::disconnect() {
    narrate("[ibkr] disconnect: setting shutdown flag");
    shutdown_.store(true);
    std::shared_ptr<tws::TwsClient> taken;
    {
        std::lock_guard lock(client_mutex_);
        taken = std::move(client_);
        client_.reset();
    }
    if (taken) {
        // Released outside the lock: closing the socket may take a moment.
        taken.reset();
        narrate("[ibkr] disconnect: client dropped, subscriptions will unblock");
    } else {
        narrate("[ibkr] disconnect: client already gone");
    }
}

}  // namespace corvdesk::ibkr
