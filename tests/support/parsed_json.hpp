// JSON text parsed by the reading layer for a test; the document lives as long as the program,
// so the returned view can be passed around freely.
#pragma once

#include <string_view>

#include "core/json/json_document.hpp"

namespace corvdesk::test {

// The root of `text`; a test failure and JSON null when it does not parse.
json::Value parsed_json(std::string_view text);

}  // namespace corvdesk::test
