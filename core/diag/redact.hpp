// The single placeholder that stands in for secrets in every trace line.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace corvdesk {

inline constexpr std::string_view kRedacted = "<redacted>";

// `text` with every occurrence of each non-empty secret replaced by the placeholder.
std::string redact_secrets(std::string_view text, std::span<const std::string_view> secrets);
inline std::string redact_secrets(std::string_view text,
                                  std::initializer_list<std::string_view> secrets) {
    return redact_secrets(text, std::span<const std::string_view>(secrets.begin(), secrets.size()));
}

// True for the HTTP headers whose values are secrets in every trace (Cookie, Set-Cookie,
// X-CSRF-Token), whatever the case of the name.
bool is_secret_header(std::string_view name);

}  // namespace corvdesk
