#include "core/diag/redact.hpp"

#include <algorithm>
#include <array>

#include "core/util/ascii_case.hpp"

namespace corvdesk {

std::string redact_secrets(std::string_view text, std::span<const std::string_view> secrets) {
    // One left-to-right pass taking the longest secret that starts at each position: replacing
    // secret by secret would leave the tail of a longer secret that shares a shorter one's start
    // in clear, and could match inside a placeholder written before.
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t longest = 0;
        for (std::string_view secret : secrets) {
            if (secret.size() > longest && text.substr(pos).starts_with(secret)) {
                longest = secret.size();
            }
        }
        if (longest > 0) {
            out += kRedacted;
            pos += longest;
        } else {
            out += text[pos++];
        }
    }
    return out;
}

bool is_secret_header(std::string_view name) {
    static constexpr std::array<std::string_view, 3> kSecret{"cookie", "set-cookie",
                                                             "x-csrf-token"};
    return std::ranges::any_of(
        kSecret, [&](std::string_view secret) { return equal_ignoring_ascii_case(name, secret); });
}

}  // namespace corvdesk
