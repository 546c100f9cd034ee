/*
 * Splits an address at its last colon into host and port, and answers each malformed part with the
 * same error text.
 */
#include "core/ibkr/tws/gateway_address.hpp"

#include <charconv>

namespace corvdesk::ibkr::tws {

std::expected<GatewayAddress, std::string> parse_gateway_address(std::string_view address) {
    const auto invalid = [&] {
        return std::unexpected("invalid gateway address \"" + std::string(address) +
                               "\" (expected host:port)");
    };
    // For "[::1]:4001" the last colon leaves "[::1]" and "4001"; the brackets are then taken off
    // the host.
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return invalid();
    std::string_view host = address.substr(0, colon);
    const std::string_view port_text = address.substr(colon + 1);
    if (host.front() == '[') {
        // Three characters are the least: both brackets and something between them.
        if (host.size() < 3 || host.back() != ']') return invalid();
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return invalid();  // a bare IPv6 address needs brackets to tell its port apart
    }
    unsigned int port = 0;
    const auto [end, ec] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The whole text must be the number: "4001x" fails on `end`, "65536" on the range.
    if (port_text.empty() || ec != std::errc{} || end != port_text.data() + port_text.size() ||
        port == 0 || port > 65535) {
        return invalid();
    }
    return GatewayAddress{std::string(host), static_cast<unsigned short>(port)};
}

}  // namespace corvdesk::ibkr::tws
