// The login page: first session cookies and the CSRF token embedded in the page.
#pragma once

#include <string>
#include <string_view>

#include "core/broker/broker_error.hpp"
#include "core/dxtrade/http/cookie_jar.hpp"
#include "core/dxtrade/http/http_client.hpp"

namespace corvdesk::dxtrade {

// The value after the first `name="csrf"` and its following `content="`, up to the next double
// quote; empty when any of the three is missing. Plain text search, no HTML parsing.
std::string scrape_csrf_token(std::string_view page);

// GET of the web root like a browser navigation; merges the page's cookies into `jar`. The token
// is masked on standard error from then on; one holding control characters (a line break would
// inject headers into every later request) fails the login.
BrokerResult<std::string> fetch_csrf_token(const HttpClient& client, std::string_view base_url,
                                           CookieMap& jar);

}  // namespace corvdesk::dxtrade
