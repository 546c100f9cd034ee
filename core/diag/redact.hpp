// The single placeholder that stands in for secrets in every trace line.
#pragma once

#include <string>
#include <initializer_list>
#include <string_view>

namespace corvdesk {

inline constexpr std::string_view kRedacted = "<redacted>";

// `text` with every occurrence of each non-empty secret replaced by the placeholder.
std::string redact_secrets(std::string_view text, std::initializer_list<std::string_view> secrets);

}  // namespace corvdesk
