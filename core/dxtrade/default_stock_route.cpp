// The default order route for stocks: read from what the stream pushed, and stored for the
// configured account when the user has none yet, so that orders have somewhere to go.
#include <fmt/format.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "core/diag/diag_log.hpp"
#include "core/diag/payload_preview.hpp"
#include "core/dxtrade/connect_steps.hpp"
#include "core/dxtrade/rest/user_settings.hpp"
#include "core/json/json_write.hpp"

namespace corvdesk::dxtrade {
namespace {

constexpr std::string_view kStockAsset = "STOCK";
constexpr std::string_view kFallbackRoute = "SMART";

// For account A1 this gives "DEFAULT_ORDER_ROUTE_A1 STOCK", with a blank before the asset. The
// same key is used to look for an existing setting and to write one; if the two differed, a stored
// choice would go unnoticed.
std::string route_setting_key(std::string_view account_id) {
    return fmt::format("DEFAULT_ORDER_ROUTE_{} {}", account_id, kStockAsset);
}

// Empty both when the account has no routes at all and when it has some but none for stocks.
std::optional<std::string> routed(const AccountState& state, const std::string& account_id) {
    auto account = state.default_routes.find(account_id);
    if (account == state.default_routes.end()) return std::nullopt;
    auto route = account->second.find(std::string(kStockAsset));
    if (route == account->second.end()) return std::nullopt;
    return route->second;
}

// The ordered type keeps insertion order, so body comes before type:
// {"body":{"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"}.
std::string save_settings_message(const std::string& key, const std::string& route) {
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    settings[key] = route;
    nlohmann::ordered_json message = nlohmann::ordered_json::object();
    message["body"] = {{"settings", settings}};
    message["type"] = "SAVE_USER_SETTINGS";
    return dump_compact(message);
}

// Returns nothing because a failed save must not stop the connect; either kind of failure leaves a
// warning line.
void save_over_rest(LoginSession session, const std::string& key, const std::string& route) {
    auto reply = put_user_settings(session.client, session.base_url, session.csrf_token,
                                   cookie_header(session.jar), user_settings_body(key, route));
    if (!reply) {
        always_line(fmt::format("[connect] WARNING: Could not set default stock route via REST: {}",
                                reply.error().description));
        return;
    }
    if (reply->status >= 400) {
        always_line(fmt::format("[connect] WARNING: userSettings REST {} {}", reply->status,
                                quoted_body(reply->body)));
    }
}

}  // namespace

std::optional<std::string> ensure_default_stock_route(LoginSession session,
                                                      const std::optional<std::string>& target,
                                                      LiveStream& stream,
                                                      const ConnectTimings& timings) {
    const AccountState& state = stream.state;
    std::optional<std::string> route;
    bool has_setting = false;
    // Both look-ups use the account the stream reports. If it reports none, the route stays empty
    // and the setting counts as absent.
    if (state.current_account) {
        route = routed(state, state.current_account->id);
        has_setting = state.user_settings.contains(route_setting_key(state.current_account->id));
    }
    // Without a target, which includes a refused switch, nothing is written to the user's
    // settings.
    if (!target || has_setting) return route;

    const std::string chosen = routed(state, *target).value_or(std::string(kFallbackRoute));
    const std::string key = route_setting_key(*target);
    // The stream is tried first and REST only if the send fails. A successful send means no more
    // than that the message went out, as no answer is awaited, hence the pause.
    auto sent = stream.connection.send_message(WsMessage::text(save_settings_message(key, chosen)));
    if (sent) {
        std::this_thread::sleep_for(timings.route_save_settle);
    } else {
        save_over_rest(session, key, chosen);
    }
    // A route already known for the reported account is kept. Otherwise the chosen one is
    // returned, even if saving it failed, so orders in this session still have a route.
    if (!route) route = chosen;
    return route;
}

}  // namespace corvdesk::dxtrade
