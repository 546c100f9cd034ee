// The three fetches through the TWS client: account summary, positions, open orders. None fails
// its caller: a request that fails gives an empty result (with an "[ibkr]" line for positions and
// open orders).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/ibkr/tws/tws_client.hpp"
#include "core/model/records.hpp"

namespace corvdesk::ibkr {

std::optional<AccountMetrics> query_account_metrics(tws::TwsClient& client,
                                                    const std::string& account);
std::vector<Position> query_positions(tws::TwsClient& client, const std::string& account);
// Every open order of the login (every API client and the TWS window), no account filter.
std::vector<Order> query_open_orders(tws::TwsClient& client);

}  // namespace corvdesk::ibkr
