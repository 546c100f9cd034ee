// Writing JSON text from the generic tree (records written for output and requests).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvdesk {

// Compact text; invalid UTF-8 inside strings is replaced instead of throwing.
std::string dump_compact(const nlohmann::ordered_json& value);
// Indented by two blanks per level.
std::string dump_indented(const nlohmann::ordered_json& value);

}  // namespace corvdesk
