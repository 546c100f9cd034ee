// The generic tree library's description of why a text is not JSON. Its wording reaches users
// through some error lines ("Failed to parse login response: ..."), so the reading layer reports
// the same text whatever parser it runs.
#pragma once

#include <string>
#include <string_view>

namespace corvdesk::json {

// The library's parse error for `text`; a fixed text if the library accepts it after all.
std::string generic_parse_error(std::string_view text);

}  // namespace corvdesk::json
