/*
 * Builds the JSON body for one user setting and sends a prepared body by PUT. The two steps are
 * separate: the sender takes the body as it is and needs no Session, only the client, base URL,
 * token and cookie.
 */
#include "core/dxtrade/rest/user_settings.hpp"

#include <nlohmann/json.hpp>

#include "core/dxtrade/http/exchange.hpp"
#include "core/dxtrade/http/header_sets.hpp"
#include "core/dxtrade/http/session.hpp"

namespace corvdesk::dxtrade {

std::string user_settings_body(std::string_view key, std::string_view value) {
    nlohmann::json settings = nlohmann::json::object();
    // The value is stored as a JSON string whatever it looks like: key "size" with value "5" gives
    // {"settings":{"size":"5"}}.
    settings[std::string(key)] = std::string(value);
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
    return nlohmann::json{{"settings", settings}}.dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace);
}

std::expected<HttpReply, TransportError> put_user_settings(const HttpClient& client,
                                                           std::string_view base_url,
                                                           std::string_view csrf_token,
                                                           std::string_view cookie,
                                                           std::string_view body) {
    const std::string url = normalize_base_url(base_url) + "/api/users/settings";
    const HeaderList headers = settings_put_headers(csrf_token, cookie);
    return exchange(
        client,
        {.method = "PUT", .url = url, .headers = headers, .body = body, .secrets = {csrf_token}});
}

}  // namespace corvdesk::dxtrade
