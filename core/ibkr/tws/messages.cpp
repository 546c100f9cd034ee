#include "core/ibkr/tws/messages.hpp"

#include "core/ibkr/tws/field_reader.hpp"

#include <cmath>
#include <utility>

namespace corvdesk::ibkr::tws {

Contract stock_contract(std::string symbol) {
    Contract c;
    c.symbol = std::move(symbol);
    c.sec_type = "STK";
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

std::optional<double> present_value(double value) {
    // The sentinel is the largest double; anything that large, or not finite, is nothing to show.
    if (!std::isfinite(value) || std::fabs(value) >= kUnsetDouble) return std::nullopt;
    return value;
}

}  // namespace corvdesk::ibkr::tws
