/*
 * Probes the gateway once and turns the result into two reported steps, connection first, because
 * a handshake has no meaning without one.
 */
#include "core/ibkr/reach_check.hpp"

#include <fmt/format.h>

#include "core/ibkr/connect.hpp"
#include "core/ibkr/tws/tws_client.hpp"

namespace corvdesk::ibkr {

void check_reach(const Config& config, const CheckReport& report,
                 std::chrono::milliseconds timeout) {
    constexpr const char* kConnectStep = "TCP connection";
    constexpr const char* kHandshakeStep = "API handshake";
    const std::string address =
        config.broker.gateway_address.value_or(std::string(kDefaultGatewayAddress));
    const tws::GatewayProbe probe = tws::probe_gateway(address, timeout);
    if (!probe.tcp) {
        const std::string& reason = probe.tcp.error();
        report(CheckStep::failed(kConnectStep,
                                 fmt::format("{}{}", reason, connect_failure_hint(reason))));
        // The second step is still reported after a failed connection, so the report has both
        // steps on each path.
        report(CheckStep::skipped(kHandshakeStep, "needs a TCP connection"));
        return;
    }
    report(CheckStep::ok(kConnectStep, address));
    // Read only after the check of probe.tcp above. The outer value is dereferenced here; the
    // inner one holds the version or the handshake's error.
    const auto& version = *probe.server_version;
    if (!version) {
        const std::string& reason = version.error().text;
        report(CheckStep::failed(kHandshakeStep,
                                 fmt::format("{}{}", reason, connect_failure_hint(reason))));
        return;
    }
    report(CheckStep::ok(kHandshakeStep, fmt::format("server version {}", *version)));
}

}  // namespace corvdesk::ibkr
