// The category a failed WebSocket read reports ("ConnectionClosed", "Capacity", "Tls",
// "Io/ConnectionReset", ...): what the stream's diagnostics and the initial collection name.
#pragma once

#include <string>

#include <boost/system/error_code.hpp>

namespace corvdesk::dxtrade {

std::string read_error_category(const boost::system::error_code& ec);

}  // namespace corvdesk::dxtrade
