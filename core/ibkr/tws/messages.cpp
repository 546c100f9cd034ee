#include "core/ibkr/tws/messages.hpp"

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

}  // namespace corvdesk::ibkr::tws
