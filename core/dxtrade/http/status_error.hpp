// The one place that judges a reply's status and writes the error texts for it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/broker/broker_error.hpp"
#include "core/dxtrade/http/http_client.hpp"
#include "core/dxtrade/http/http_types.hpp"

namespace corvdesk::dxtrade {

// 400 and above: the back end refused or failed the request.
constexpr bool is_error_status(std::uint16_t status) {
    return status >= 400;
}

// "HTTP {status} from {final url}: {body}", the body cut after 4 KiB with a note of its length.
std::string http_error_message(std::uint16_t status, std::string_view final_url,
                               std::string_view body);
// The same for a reply not yet read as text (a body that is incomplete or not UTF-8 is left out).
std::string http_error_message(const RawReply& reply);

// "{prefix}HTTP {status} {body}", the body quoted and cut like above.
std::string rejected_status_message(std::string_view prefix, const HttpReply& reply);

// The reply's body, or an http error: the transport's description when no reply came, the
// rejected-status text (with `prefix`) for an error status.
BrokerResult<std::string> body_unless_error(std::expected<HttpReply, TransportError> reply,
                                            std::string_view prefix);

}  // namespace corvdesk::dxtrade
