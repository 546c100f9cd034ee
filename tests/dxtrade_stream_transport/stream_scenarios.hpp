// Small scenario pieces shared by the transport tests.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvdesk::test {

inline constexpr const char* kSimTrackingId = "0f1e2d3c-4b5a-6978-8695-a4b3c2d1e0f9";

inline nlohmann::json accounts_envelope(const std::string& current = "A1") {
    return {{"type", "ACCOUNTS"},
            {"accountId", nullptr},
            {"body",
             {{"currentAccount", {{"id", current}, {"paperMoney", true}}},
              {"availableAccounts", {{{"id", current}, {"paperMoney", true}}}}}}};
}

inline nlohmann::json quote_envelope(const std::string& symbol, double bid) {
    return {{"type", "QUOTE"},
            {"accountId", nullptr},
            {"body", {{{"symbol", symbol}, {"bid", bid}, {"ask", bid + 0.01}}}}};
}

// A scenario whose stream section is `stream` (with the fixed tracking id).
inline nlohmann::json stream_scenario(nlohmann::json stream) {
    if (!stream.contains("tracking_id")) stream["tracking_id"] = kSimTrackingId;
    return {{"stream", std::move(stream)}};
}

}  // namespace corvdesk::test
