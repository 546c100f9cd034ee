#include "core/dxtrade/http/session.hpp"

#include "core/dxtrade/http/header_sets.hpp"
#include "core/dxtrade/http/wire_trace.hpp"

namespace corvdesk::dxtrade {

std::string normalize_base_url(std::string_view configured) {
    while (configured.ends_with('/')) configured.remove_suffix(1);
    return std::string(configured);
}

std::expected<HttpReply, TransportError> send_request(const Session& session,
                                                      std::string_view method, std::string_view url,
                                                      std::string_view body) {
    const HeaderList headers = xhr_headers(session.base_url, session.csrf_token,
                                           session.tracking_id, session.jar->header());
    const bool sends_body = method == "POST" || method == "PUT";
    const std::string_view sent_body = sends_body ? body : std::string_view{};
    trace_request(method, url, headers, sent_body, {session.csrf_token});

    auto raw = session.client.perform({method, url, headers, sent_body});
    if (!raw) return std::unexpected(std::move(raw.error()));

    HttpReply reply = read_reply(std::move(*raw), {session.csrf_token});
    session.jar->merge(reply.headers);
    return reply;
}

}  // namespace corvdesk::dxtrade
