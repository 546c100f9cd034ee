#include "core/dxtrade/auth/account_switch.hpp"

#include <fmt/format.h>

#include "core/diag/diag_log.hpp"
#include "core/diag/payload_preview.hpp"
#include "core/dxtrade/http/header_sets.hpp"
#include "core/dxtrade/http/session.hpp"
#include "core/dxtrade/http/url_encode.hpp"
#include "core/dxtrade/http/wire_trace.hpp"

namespace corvdesk::dxtrade {

BrokerResult<HttpReply> post_account_switch(const HttpClient& client, std::string_view base_url,
                                            std::string_view csrf_token,
                                            std::string_view account_id, CookieMap& jar) {
    const std::string root = normalize_base_url(base_url);
    const std::string url = root + "/api/accounts/switch?accountId=" + url_encode(account_id);
    const HeaderList headers = account_switch_headers(root, csrf_token, cookie_header(jar));
    trace_request("POST", url, headers, {}, {csrf_token});

    auto raw = client.perform({"POST", url, headers, {}});
    if (!raw) return std::unexpected(BrokerError::http(raw.error().description));

    HttpReply reply = read_reply(std::move(*raw), {csrf_token});
    merge_set_cookies(jar, reply.headers);
    if (reply.status >= 400) {
        direct_line(fmt::format("[auth] switch_account got {} for account {}: {}", reply.status,
                                account_id, quoted_body(reply.body)));
    }
    return reply;
}

}  // namespace corvdesk::dxtrade
