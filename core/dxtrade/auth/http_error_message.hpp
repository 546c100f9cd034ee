// The text of the error made when a login-side request gets no usable reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/dxtrade/http/http_client.hpp"

namespace corvdesk::dxtrade {

// "HTTP {status} from {final url}: {body}", the body cut after 4 KiB with a note of its length.
std::string http_error_message(std::uint16_t status, std::string_view final_url,
                               std::string_view body);
std::string http_error_message(const RawReply& reply);

}  // namespace corvdesk::dxtrade
