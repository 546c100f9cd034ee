/*
 * Turns a reply's status and body into error texts, and a finished exchange into either its body
 * or a broker error. Callers that need only the body pass the result of a request straight to the
 * last function.
 */
#include "core/dxtrade/http/status_error.hpp"

#include <fmt/format.h>

#include "core/diag/payload_preview.hpp"
#include "core/util/format.hpp"

namespace corvdesk::dxtrade {

std::string http_error_message(std::uint16_t status, std::string_view final_url,
                               std::string_view body) {
    return fmt::format("HTTP {} from {}: {}", status, final_url, quoted_body(body));
}

std::string http_error_message(const RawReply& reply) {
    // Both conditions are needed: a cut-off body can still be valid UTF-8, and a complete one can
    // be binary.
    const bool readable = reply.body_complete && is_valid_utf8(reply.body);
    return http_error_message(reply.status, reply.final_url,
                              readable ? std::string_view(reply.body) : std::string_view{});
}

std::string rejected_status_message(std::string_view prefix, const HttpReply& reply) {
    return fmt::format("{}HTTP {} {}", prefix, reply.status, quoted_body(reply.body));
}

BrokerResult<std::string> body_unless_error(std::expected<HttpReply, TransportError> reply,
                                            std::string_view prefix) {
    // A transport failure has no status to judge, so it is handled first and its description goes
    // on without the prefix.
    if (!reply) return std::unexpected(BrokerError::http(reply.error().description));
    if (is_error_status(reply->status)) {
        return std::unexpected(BrokerError::http(rejected_status_message(prefix, *reply)));
    }
    return std::move(reply->body);
}

}  // namespace corvdesk::dxtrade
