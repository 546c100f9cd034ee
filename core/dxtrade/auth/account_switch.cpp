/*
 * Sends the request that changes the account the back end treats as current, shared by the connect
 * sequence and the broker's own switch operation. Address, headers and cookies are built from the
 * jar as it stands before the call, and the reply's cookies go back into the same jar.
 */
#include "core/dxtrade/auth/account_switch.hpp"

#include <fmt/format.h>

#include "core/diag/diag_log.hpp"
#include "core/diag/payload_preview.hpp"
#include "core/dxtrade/http/exchange.hpp"
#include "core/dxtrade/http/header_sets.hpp"
#include "core/dxtrade/http/session.hpp"
#include "core/dxtrade/http/status_error.hpp"
#include "core/dxtrade/http/url_encode.hpp"

namespace corvdesk::dxtrade {

BrokerResult<HttpReply> post_account_switch(const HttpClient& client, std::string_view base_url,
                                            std::string_view csrf_token,
                                            std::string_view account_id, CookieMap& jar) {
    const std::string root = normalize_base_url(base_url);
    // The id is encoded because a character such as an ampersand would end the parameter early:
    // "a&b" would arrive as account "a".
    const std::string url = root + "/api/accounts/switch?accountId=" + url_encode(account_id);
    const HeaderList headers = account_switch_headers(root, csrf_token, cookie_header(jar));
    auto reply = exchange(client, {.method = "POST",
                                   .url = url,
                                   .headers = headers,
                                   .body = {},
                                   .secrets = {csrf_token},
                                   .take_cookies = [&](const HeaderList& received) {
                                       merge_set_cookies(jar, received);
                                   }});
    if (!reply) return std::unexpected(BrokerError::http(reply.error().description));
    // Logged here but not turned into an error: a 403 still reaches the caller as a reply, with
    // its status to judge.
    if (is_error_status(reply->status)) {
        always_line(fmt::format("[auth] switch_account got {} for account {}: {}", reply->status,
                                account_id, quoted_body(reply->body)));
    }
    return std::move(*reply);
}

}  // namespace corvdesk::dxtrade
