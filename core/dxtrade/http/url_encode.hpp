// Percent-encoding of values placed into URL paths and query strings.
#pragma once

#include <string>
#include <string_view>

namespace corvdesk::dxtrade {

// Every byte except the unreserved A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hex), so a value
// can never add a path segment or a query parameter: "BRK/B" -> "BRK%2FB".
std::string url_encode(std::string_view value);

}  // namespace corvdesk::dxtrade
