// "host:port" (or "[v6 address]:port") as given in the configuration.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace corvdesk::ibkr::tws {

struct GatewayAddress {
    std::string host;
    unsigned short port = 0;
};

std::expected<GatewayAddress, std::string> parse_gateway_address(std::string_view address);

}  // namespace corvdesk::ibkr::tws
