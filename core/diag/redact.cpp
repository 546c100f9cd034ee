#include "core/diag/redact.hpp"

namespace corvdesk {

std::string redact_secrets(std::string_view text, std::initializer_list<std::string_view> secrets) {
    std::string out(text);
    for (std::string_view secret : secrets) {
        if (secret.empty()) continue;
        std::size_t pos = 0;
        while ((pos = out.find(secret, pos)) != std::string::npos) {
            out.replace(pos, secret.size(), kRedacted);
            pos += kRedacted.size();
        }
    }
    return out;
}

}  // namespace corvdesk
