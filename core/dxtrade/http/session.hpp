// The values every DXtrade REST call needs, and the one generic request operation.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/dxtrade/http/cookie_jar.hpp"
#include "core/dxtrade/http/http_client.hpp"
#include "core/dxtrade/http/http_types.hpp"

namespace corvdesk::dxtrade {

// The configured web root without its trailing slashes.
std::string normalize_base_url(std::string_view configured);

struct Session {
    std::string base_url;     // no trailing slash
    std::string csrf_token;   // may be empty
    std::string tracking_id;  // may be empty
    HttpClient client;
    std::shared_ptr<CookieJar> jar = std::make_shared<CookieJar>();
};

// One REST call with the XHR header set: traces the request, sends it (a body only for POST and
// PUT), traces and returns the reply whatever its status, and merges its cookies into the jar.
// `url` is complete. Only a missing reply is an error.
std::expected<HttpReply, TransportError> send_request(const Session& session,
                                                      std::string_view method, std::string_view url,
                                                      std::string_view body);

}  // namespace corvdesk::dxtrade
