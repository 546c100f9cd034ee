// The three fetches through the TWS client: account summary, positions, open orders. A request
// that fails gives its error (after an "[ibkr]" line for positions and open orders; the caller
// words a failed summary, which the P&L thread retries without a line).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/ibkr/tws/tws_client.hpp"
#include "core/model/records.hpp"

namespace corvdesk::ibkr {

// None when the summary holds nothing for `account`.
tws::TwsResult<std::optional<AccountMetrics>> query_account_metrics(tws::TwsClient& client,
                                                                    const std::string& account);
tws::TwsResult<std::vector<Position>> query_positions(tws::TwsClient& client,
                                                      const std::string& account);
// Every open order of the login (every API client and the TWS window), no account filter.
tws::TwsResult<std::vector<Order>> query_open_orders(tws::TwsClient& client);

}  // namespace corvdesk::ibkr
