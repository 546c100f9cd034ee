#include "core/diag/stderr_text.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/diag/redact.hpp"
#include "core/diag/terminal_text.hpp"

namespace corvdesk {
namespace {

// Written once or twice per run (password, CSRF token), read for every line by every thread.
struct MaskedSecrets {
    std::shared_mutex mutex;
    std::vector<std::string> values;
};

// Never destroyed: a detached thread (the stream thread) may still write a line while the
// process exits and runs the destructors of statics.
MaskedSecrets& masked_secrets() {
    static MaskedSecrets& secrets = *new MaskedSecrets;
    return secrets;
}

// A server that echoes a request shows the secret as the JSON string it was sent in.
std::string as_in_json_string(std::string_view secret) {
    const std::string quoted = nlohmann::json(std::string(secret))
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

void mask_on_stderr(std::string_view secret) {
    if (secret.size() < kShortestMaskedSecret) return;
    MaskedSecrets& secrets = masked_secrets();
    std::unique_lock lock(secrets.mutex);
    // Text put into a line is escaped before the line is masked (one_line), so a secret holding
    // a control character is also looked for in its escaped form.
    for (std::string form :
         {std::string(secret), as_in_json_string(secret), escape_control_chars(secret)}) {
        if (std::ranges::find(secrets.values, form) == secrets.values.end()) {
            secrets.values.push_back(std::move(form));
        }
    }
}

std::string stderr_text(std::string_view line) {
    MaskedSecrets& secrets = masked_secrets();
    std::string masked;
    {
        std::shared_lock lock(secrets.mutex);
        if (secrets.values.empty()) return escape_control_chars(line);
        std::vector<std::string_view> views(secrets.values.begin(), secrets.values.end());
        masked = redact_secrets(line, views);
    }
    return escape_control_chars(masked);
}

}  // namespace corvdesk
