/*
 * Each function makes one client call and either hands the client's error on or passes the answer
 * to a mapping function. Nothing is cached, so each call asks the client again. The account
 * filter, where there is one, runs on the answer and not in the request.
 */
#include "core/ibkr/account_queries.hpp"

#include <fmt/format.h>

#include "core/diag/diag_log.hpp"
#include "core/ibkr/account_mapping.hpp"
#include "core/ibkr/order_mapping.hpp"

namespace corvdesk::ibkr {

tws::TwsResult<std::optional<AccountMetrics>> query_account_metrics(tws::TwsClient& client,
                                                                    const std::string& account) {
    // The client cancels the summary subscription once its end marker is in.
    auto entries = client.account_summary(std::string(kSummaryGroup), std::string(kSummaryTags));
    if (!entries) return std::unexpected(std::move(entries.error()));
    // Success has two levels here: the outer result says the fetch worked, the optional inside
    // whether the account had any numbers. Callers must test both.
    return metrics_from_summary(*entries, account);
}

tws::TwsResult<std::vector<Position>> query_positions(tws::TwsClient& client,
                                                      const std::string& account) {
    auto entries = client.positions();
    if (!entries) {
        // The line is written before the error is moved out below, since a moved-from text may be
        // empty.
        always_line(fmt::format("[ibkr] failed to fetch positions: {}", entries.error().text));
        return std::unexpected(std::move(entries.error()));
    }
    return positions_from_entries(*entries, account);
}

tws::TwsResult<std::vector<Order>> query_open_orders(tws::TwsClient& client) {
    auto messages = client.all_open_orders();
    if (!messages) {
        always_line(fmt::format("[ibkr] failed to fetch open orders: {}", messages.error().text));
        return std::unexpected(std::move(messages.error()));
    }
    return orders_from_messages(*messages);
}

}  // namespace corvdesk::ibkr
