#include "core/dxtrade/auth/login.hpp"

#include <nlohmann/json.hpp>

#include "core/diag/payload_preview.hpp"
#include "core/diag/redact.hpp"
#include "core/diag/stderr_text.hpp"
#include "core/dxtrade/http/exchange.hpp"
#include "core/dxtrade/http/header_sets.hpp"
#include "core/dxtrade/http/session.hpp"
#include "core/json/json_document.hpp"

namespace corvdesk::dxtrade {

namespace {

bool login_succeeded(json::Value reply) {
    const auto info = reply.find("loginInfoTO");
    const auto successful = info ? info->find("successful") : std::nullopt;
    return successful && successful->is_bool() && successful->as_bool();
}

}  // namespace

std::string login_body(std::string_view username, std::string_view password) {
    nlohmann::json body = nlohmann::json::object();
    body["password"] = std::string(password);
    body["username"] = std::string(username);
    // Credentials come from the user, not the wire; still, never throw on odd bytes.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

BrokerResult<void> login(const HttpClient& client, std::string_view base_url,
                         std::string_view username, std::string_view password, CookieMap& jar) {
    // A server that echoes the request must not get the password shown on standard error.
    mask_on_stderr(password);
    const std::string url = normalize_base_url(base_url) + "/api/auth/login";
    const HeaderList headers = login_post_headers(normalize_base_url(base_url), cookie_header(jar));
    const std::string body = login_body(username, password);
    const std::string traced_body = login_body(username, kRedacted);
    auto reply = exchange(client, {.method = "POST",
                                   .url = url,
                                   .headers = headers,
                                   .body = body,
                                   .traced_body = traced_body,
                                   .error_status_fails = true,
                                   .take_cookies = [&](const HeaderList& received) {
                                       merge_set_cookies(jar, received);
                                   }});
    if (!reply) return std::unexpected(BrokerError::http(reply.error().description));

    const auto document = json::parse(reply->body);
    if (!document) {
        return std::unexpected(
            BrokerError::login("Failed to parse login response: " + document.error().text));
    }
    if (login_succeeded(document->root())) return {};
    // The reply is quoted as the generic tree writes it (keys sorted, two blanks per level). An
    // echoing or broken server can answer with megabytes; the message quotes a bounded part.
    const auto tree = nlohmann::json::parse(reply->body, nullptr, false);
    return std::unexpected(BrokerError::login(
        "Login failed: " +
        cut_with_length_note(tree.dump(2, ' ', false, nlohmann::json::error_handler_t::replace))));
}

}  // namespace corvdesk::dxtrade
