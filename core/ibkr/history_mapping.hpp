// The day's history TWS answers with (completed orders, executions) to broker-neutral orders:
// fills grouped per order by the permanent id, one order per completed order and one per group
// of fills without a completed order, inside the requested range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ibkr/tws/messages.hpp"
#include "core/model/records.hpp"

namespace corvdesk::ibkr {

// The fills of one order (one permanent id), corrections applied.
struct FillGroup {
    std::int64_t perm_id = 0;
    std::string symbol;
    std::string account;
    std::string side;                          // "BUY" or "SELL"
    double shares = 0.0;                       // the sum of the fills
    double average_price = 0.0;                // weighted by shares
    std::optional<std::int64_t> last_fill_ms;  // the latest fill whose time could be read
    std::optional<double> commission;          // the sum, when every fill's commission is known

    bool operator==(const FillGroup&) const = default;
};

// One group per permanent id, in order of first fill. An execution whose id equals an earlier
// one up to its last '.' and is higher after it corrects (replaces) that execution. Zone-less
// execution times are read in `gateway_zone`.
std::vector<FillGroup> group_fills(const std::vector<tws::ExecutionWithCommission>& executions,
                                   std::string_view gateway_zone);

struct HistoryRequest {
    std::string account;  // orders of other accounts are left out
    std::int64_t from_ms = 0;
    std::int64_t to_ms = 0;
    std::string gateway_zone;
};

// The completed orders (in arrival order) with their fills, then the groups of fills whose
// order is not among them (an order still working, or one completed on an earlier day): each
// order's time is its completion (or its last fill); orders whose time falls outside the range
// are left out, those whose time cannot be read are kept.
std::vector<Order> history_orders(const tws::OrderHistoryAnswer& answer,
                                  const HistoryRequest& request);

// The note for a range that starts before what TWS keeps (its current day, in the zone it runs
// in); none when the range starts within it. `now_ms` is the time of the request.
std::optional<std::string> history_range_note(const tws::OrderHistoryAnswer& answer,
                                              const HistoryRequest& request, std::int64_t now_ms);

}  // namespace corvdesk::ibkr
