/*
 * Implements the broker interface on top of the free functions that make the REST calls. The
 * session, the current account and the stock route are held in one parts value, and the methods
 * pass on whichever of these a call needs. A successful account switch updates the shared current
 * account, which is how later orders and short-locate calls come to act on the new one. Errors
 * from the calls are handed back to the caller as results.
 */
#include "core/dxtrade/dxtrade_broker.hpp"

#include "core/dxtrade/auth/account_switch.hpp"
#include "core/dxtrade/http/status_error.hpp"
#include "core/dxtrade/rest/instrument_lookup.hpp"
#include "core/dxtrade/rest/market_data.hpp"
#include "core/dxtrade/rest/short_locate.hpp"
#include "core/dxtrade/rest/trading.hpp"

namespace corvdesk::dxtrade {

// A missing jar or current account is replaced by an empty one, so the methods can use both
// pointers without a check. Those passed in are shared, not copied: whoever else holds them sees
// the same cookies and account.
DxTradeBroker::DxTradeBroker(DxTradeBrokerParts parts) : parts_(std::move(parts)) {
    parts_.session.base_url = normalize_base_url(parts_.session.base_url);
    if (!parts_.session.jar) parts_.session.jar = std::make_shared<CookieJar>();
    if (!parts_.current_account) parts_.current_account = std::make_shared<CurrentAccount>();
}

// The namespace must be spelled out here and in the methods below: a plain place_order would find
// this member function instead of the free one.
BrokerResult<std::string> DxTradeBroker::place_order(const OrderTicket& ticket) {
    return dxtrade::place_order(parts_.session, current_account(), parts_.stock_route, ticket);
}

// The account comes from the caller, not from the current one, so an order can still be cancelled
// on its own account after a switch.
BrokerResult<std::string> DxTradeBroker::cancel_order(const std::string& account_id,
                                                      const std::string& order_id) {
    return dxtrade::cancel_order(parts_.session, account_id, order_id);
}

BrokerResult<std::string> DxTradeBroker::close_position(const std::string& position_code,
                                                        const std::string& symbol) {
    return dxtrade::close_position(parts_.session, current_account(), position_code, symbol);
}

BrokerResult<std::vector<SymbolSearchHit>> DxTradeBroker::search_symbol(const std::string& text) {
    return dxtrade::search_symbol(parts_.session, text);
}

BrokerResult<Instrument> DxTradeBroker::get_instrument_info(const std::string& symbol) {
    return dxtrade::get_instrument_info(parts_.session, symbol);
}

// Stricter than the connect sequence, which goes on after a refusal: here a status of 400 or above
// is an error that quotes the status, the final address and the body.
BrokerResult<void> DxTradeBroker::switch_account(const std::string& account_id) {
    const Session& session = parts_.session;
    // The jar stays locked from the request until its reply's cookies are merged.
    auto reply = session.jar->with_lock([&](CookieMap& cookies) {
        return post_account_switch(session.client, session.base_url, session.csrf_token, account_id,
                                   cookies);
    });
    if (!reply) return std::unexpected(std::move(reply.error()));
    if (is_error_status(reply->status)) {
        return std::unexpected(
            BrokerError::http(http_error_message(reply->status, reply->final_url, reply->body)));
    }
    // Set only once the back end has agreed. After a 403 or a missing reply the old id stays, and
    // orders keep going to the account used before.
    parts_.current_account->set(account_id);
    return {};
}

// Success means only that the call has returned, not that quotes will arrive. The depth and
// time-and-sales methods answer in the same way.
BrokerResult<void> DxTradeBroker::subscribe_quotes(const std::vector<std::string>& symbols) {
    dxtrade::subscribe_quotes(parts_.session, symbols);
    return {};
}

BrokerResult<void> DxTradeBroker::subscribe_depth(const std::vector<std::string>& add,
                                                  const std::vector<std::string>& remove) {
    dxtrade::subscribe_depth(parts_.session, add, remove);
    return {};
}

BrokerResult<void> DxTradeBroker::subscribe_time_and_sales(const std::vector<std::string>& add,
                                                           const std::vector<std::string>& remove) {
    dxtrade::subscribe_time_and_sales(parts_.session, add, remove);
    return {};
}

BrokerResult<std::vector<Position>> DxTradeBroker::fetch_positions() {
    return std::vector<Position>{};
}

BrokerResult<std::vector<Order>> DxTradeBroker::fetch_open_orders() {
    return std::vector<Order>{};
}

std::string DxTradeBroker::broker_name() const {
    return "dxtrade";
}

BrokerResult<void> DxTradeBroker::request_order_history(std::int64_t from_ms, std::int64_t to_ms) {
    return dxtrade::request_order_history(parts_.session, from_ms, to_ms);
}

// The destination is part of the interface but is not sent; two calls that differ only in it make
// the same request.
BrokerResult<void> DxTradeBroker::issue_short_locate(const std::string& symbol,
                                                     std::int64_t quantity,
                                                     const std::string& /*destination*/) {
    return dxtrade::issue_short_locate(parts_.session, current_account(), symbol, quantity);
}

BrokerResult<void> DxTradeBroker::accept_short_locate(const std::string& locate_id) {
    return dxtrade::accept_short_locate(parts_.session, current_account(), locate_id);
}

BrokerResult<void> DxTradeBroker::decline_short_locate(const std::string& locate_id) {
    return dxtrade::decline_short_locate(parts_.session, current_account(), locate_id);
}

void DxTradeBroker::disconnect() {}

// The interface allows for a check without any text; here a successful check always fills the
// optional.
BrokerResult<std::optional<std::string>> DxTradeBroker::pre_check_order(const OrderTicket& ticket) {
    auto line =
        dxtrade::pre_check_order(parts_.session, current_account(), parts_.stock_route, ticket);
    if (!line) return std::unexpected(std::move(line.error()));
    return std::optional<std::string>(std::move(*line));
}

BrokerResult<OrderReceipt> DxTradeBroker::submit_order(const OrderTicket& ticket) {
    return dxtrade::submit_order(parts_.session, current_account(), parts_.stock_route, ticket);
}

BrokerResult<OrderReceipt> DxTradeBroker::submit_close(const Position& position) {
    // Empty in two cases: the position has no key, or its key has no code.
    const std::optional<std::string> code =
        position.position_key ? position.position_key->position_code : std::nullopt;
    // Naming the base class skips virtual dispatch; without it the call would come straight back
    // to this method and never end.
    if (!code) return Broker::submit_close(position);  // its "no position code" refusal
    // A missing symbol is passed as an empty string and does not stop the close, since the
    // position is identified by its code.
    return dxtrade::submit_close(parts_.session, current_account(), *code,
                                 position.symbol.value_or(""));
}

}  // namespace corvdesk::dxtrade
