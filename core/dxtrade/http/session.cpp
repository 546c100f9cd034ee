/*
 * Prepares the session's web root and sends each REST call through the session's client. The
 * headers are built from the session's values and the cookies now in the jar, and reply cookies go
 * back into that jar.
 */
#include "core/dxtrade/http/session.hpp"

#include "core/dxtrade/http/exchange.hpp"
#include "core/dxtrade/http/header_sets.hpp"

namespace corvdesk::dxtrade {

std::string normalize_base_url(std::string_view configured) {
    while (configured.ends_with('/')) configured.remove_suffix(1);
    return std::string(configured);
}

std::expected<HttpReply, TransportError> send_request(const Session& session,
                                                      std::string_view method, std::string_view url,
                                                      std::string_view body) {
    // Built anew for each call, because an earlier reply may have changed the jar.
    const HeaderList headers = xhr_headers(session.base_url, session.csrf_token,
                                           session.tracking_id, session.jar->header());
    return exchange(session.client,
                    {.method = method,
                     .url = url,
                     .headers = headers,
                     .body = body,
                     .secrets = {session.csrf_token},
                     .take_cookies = [&](const HeaderList& reply) { session.jar->merge(reply); }});
}

}  // namespace corvdesk::dxtrade
