// Scenario pieces for runs against corvdesk-sim: a login with known secrets, and the stream
// envelopes the connect sequence and the commands react to.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvdesk::test {

using nlohmann::json;

inline constexpr const char* kUser = "trader7";
inline constexpr const char* kPassword = "pw-Zq81-secret";
inline constexpr const char* kCsrfToken = "csrf-5e0c77aa";
inline constexpr const char* kPageCookieValue = "pagecookie-4b1d";
inline constexpr const char* kLoginCookieValue = "authcookie-91f3";

inline json login_section() {
    return {{"username", kUser},
            {"password", kPassword},
            {"csrf_token", kCsrfToken},
            {"page_cookies", {std::string("JSESSIONID=") + kPageCookieValue + "; Path=/"}},
            {"login_cookies", {std::string("DXTFID=") + kLoginCookieValue + "; Path=/; HttpOnly"}},
            {"require_session", true}};
}

inline json envelope(const std::string& type, json body, json account = nullptr) {
    return {{"type", type}, {"accountId", std::move(account)}, {"body", std::move(body)}};
}

inline json account(const std::string& id, std::optional<bool> paper) {
    json a = {{"id", id}};
    if (paper) a["paperMoney"] = *paper;
    return a;
}

// ACCOUNTS naming `current` (none when empty) among `available`.
inline json accounts_envelope(std::optional<json> current, std::vector<json> available) {
    json body = {{"availableAccounts", std::move(available)}};
    if (current) body["currentAccount"] = std::move(*current);
    return envelope("ACCOUNTS", std::move(body));
}

inline json paper_accounts(const std::string& current) {
    return accounts_envelope(account(current, true), {account("A1", true), account("A2", true)});
}

inline json destinations_envelope(std::vector<std::string> codes) {
    return envelope("SHORT_LOCATE_DESTINATIONS", {{"destinationCodes", std::move(codes)}});
}

inline json user_settings_envelope(json settings) {
    return envelope("USER_SETTINGS", {{"settings", std::move(settings)}});
}

inline json routes_envelope(json routes) {
    return envelope("RAVO_DEFAULT_BROKERAGE_ROUTING", {{"defaultRoutes", std::move(routes)}});
}

// One text frame holding `envelopes`, sent `after_ms` after the upgrade.
inline json frame(std::vector<json> envelopes, int after_ms = 0) {
    return {{"after_ms", after_ms}, {"envelopes", std::move(envelopes)}};
}

// The stream's answer to a short locate request: a quote for 80 of 100 shares, `after_ms` after
// the request (for the "locate_reply" key of `scenario`'s `stream_extra`).
inline json locate_quote_reply(int after_ms) {
    return {{"after_ms", after_ms},
            {"type", "SHORT_LOCATE_QUOTE"},
            {"body",
             {{"id", "Q-77"},
              {"status", "QUOTED"},
              {"requestedQuantity", 100},
              {"availableQuantity", 80},
              {"ratePerShare", 0.015},
              {"totalCost", 1.2},
              {"expiresAt", "2030-01-02T15:00:00Z"}}}};
}

// Login, a few instruments and a stream that sends `frames`; `stream_extra` is merged into the
// stream section.
inline json scenario(std::vector<json> frames, json stream_extra = json::object()) {
    json stream = {{"frames", std::move(frames)}};
    for (auto& [key, value] : stream_extra.items()) stream[key] = value;
    json instruments = json::array({
        {{"id", "1001"},
         {"symbol", "AAPL"},
         {"description", "Apple Inc."},
         {"type", "STOCK"},
         {"exchange", "NASDAQ"},
         {"quantityIncrement", 1.0},
         {"priceIncrement", 0.01},
         {"multiplier", 1.0},
         {"open", true},
         {"additionalFields", {{"EASY_TO_BORROW", "Y"}}}},
        {{"id", "1002"},
         {"symbol", "TSLA"},
         {"description", "Tesla, Inc."},
         {"type", "STOCK"},
         {"exchange", "NASDAQ"},
         {"open", false},
         {"additionalFields", {{"easyToBorrow", "false"}}}},
    });
    return {{"login", login_section()}, {"instruments", instruments}, {"stream", stream}};
}

}  // namespace corvdesk::test
