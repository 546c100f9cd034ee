/*
 * Carries one request from its send trace to the merging of the reply's cookies. The trace call
 * comes before the request goes out, so it is made even when no reply arrives.
 */
#include "core/dxtrade/http/exchange.hpp"

#include <utility>

#include "core/dxtrade/http/status_error.hpp"
#include "core/dxtrade/http/wire_trace.hpp"

namespace corvdesk::dxtrade {

std::expected<HttpReply, TransportError> exchange(const HttpClient& client, const Exchange& call) {
    const bool sends_body = call.method == "POST" || call.method == "PUT";
    const std::string_view body = sends_body ? call.body : std::string_view{};
    trace_request(call.method, call.url, call.headers,
                  sends_body ? call.traced_body.value_or(body) : std::string_view{}, call.secrets);

    auto raw = client.perform({call.method, call.url, call.headers, body});
    if (!raw) return std::unexpected(std::move(raw.error()));

    std::string reply_secret;
    // Has to run before read_reply, which takes over the raw reply by move and needs this secret
    // for masking.
    if (call.secret_in_reply) reply_secret = call.secret_in_reply(*raw);
    // Returning here also skips take_cookies, so a failed login step merges no cookies.
    if (call.error_status_fails && is_error_status(raw->status)) {
        return std::unexpected(TransportError{http_error_message(*raw)});
    }
    Secrets secrets = call.secrets;
    if (!reply_secret.empty()) secrets.push_back(reply_secret);
    HttpReply reply = read_reply(std::move(*raw), secrets);
    if (call.take_cookies) call.take_cookies(reply.headers);
    return reply;
}

}  // namespace corvdesk::dxtrade
