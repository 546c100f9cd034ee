// The account reports in the forms for scripts: JSON (one document) and CSV (a header row, then
// one row per record). The field names and value forms are listed in docs/report-formats.md.
#pragma once

#include <string>

#include "core/state/account_state.hpp"

namespace corvdesk::cli {

// One object: the current account, its metrics and the two counts.
std::string status_json(const AccountState& state);
std::string status_csv(const AccountState& state);

// One array element or row per record, in list order.
std::string positions_json(const AccountState& state);
std::string positions_csv(const AccountState& state);
std::string pending_orders_json(const AccountState& state);
std::string pending_orders_csv(const AccountState& state);
std::string accounts_json(const AccountState& state);
// One order as one object, with the keys of an `orders` record.
std::string order_json(const Order& order);
std::string accounts_csv(const AccountState& state);

}  // namespace corvdesk::cli
