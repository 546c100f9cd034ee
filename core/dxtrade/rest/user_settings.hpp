// PUT /api/users/settings: the REST way to store user settings (used when the stream cannot).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/dxtrade/http/cookie_jar.hpp"
#include "core/dxtrade/http/http_client.hpp"
#include "core/dxtrade/http/http_types.hpp"

namespace corvdesk::dxtrade {

// {"settings":{key:value}}, compact.
std::string user_settings_body(std::string_view key, std::string_view value);

// Sends `body` with the settings header set (Content-Type, X-CSRF-Token, Cookie), tracing request
// and reply. The reply is returned whatever its status; its cookies are not merged.
std::expected<HttpReply, TransportError> put_user_settings(const HttpClient& client,
                                                           std::string_view base_url,
                                                           std::string_view csrf_token,
                                                           std::string_view cookie,
                                                           std::string_view body);

}  // namespace corvdesk::dxtrade
