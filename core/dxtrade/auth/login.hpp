// The login POST and the judgement of its reply.
#pragma once

#include <string>
#include <string_view>

#include "core/broker/broker_error.hpp"
#include "core/dxtrade/http/cookie_jar.hpp"
#include "core/dxtrade/http/http_client.hpp"

namespace corvdesk::dxtrade {

// {"password":...,"username":...}: compact, keys ascending, standard JSON escaping.
std::string login_body(std::string_view username, std::string_view password);

// POST /api/auth/login. The password never reaches the trace: the traced body is built with the
// placeholder in its place, and from here on it is masked on every line of standard error.
// Merges the reply's cookies into `jar`.
BrokerResult<void> login(const HttpClient& client, std::string_view base_url,
                         std::string_view username, std::string_view password, CookieMap& jar);

}  // namespace corvdesk::dxtrade
