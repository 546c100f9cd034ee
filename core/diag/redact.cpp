#include "core/diag/redact.hpp"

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

}  // namespace corvdesk
