// One HTTP exchange as every DXtrade call makes it: the send trace, the request, the reply read
// and traced, and the reply's cookies merged. Callers differ only in these inputs.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dxtrade/http/http_client.hpp"
#include "core/dxtrade/http/http_types.hpp"

namespace corvdesk::dxtrade {

struct Exchange {
    std::string_view method;
    std::string_view url;  // complete
    const HeaderList& headers;
    std::string_view body;  // sent (and traced) for POST and PUT only
    // Shown in the send trace instead of `body` (the login's, with the password masked).
    std::optional<std::string_view> traced_body = std::nullopt;
    // Masked wherever they show up in either trace line's body preview.
    std::vector<std::string_view> secrets = {};
    // Reads a further secret out of what arrived, before anything of it is traced (the login
    // page's CSRF token); it is masked in the reply trace.
    std::function<std::string(const RawReply&)> secret_in_reply = nullptr;
    // An error status ends the exchange before the reply trace, with http_error_message as the
    // error (the login steps, whose error pages are quoted, not traced).
    bool error_status_fails = false;
    // Receives the reply's headers to merge its cookies; none leaves every jar alone.
    std::function<void(const HeaderList&)> take_cookies = nullptr;
};

// The reply whatever its status (unless `error_status_fails`); an error only when no reply came.
std::expected<HttpReply, TransportError> exchange(const HttpClient& client, const Exchange& call);

}  // namespace corvdesk::dxtrade
