// The browser-like header sets, one per kind of request, in the order they are set and traced.
#pragma once

#include <string_view>

#include "core/dxtrade/http/http_types.hpp"

namespace corvdesk::dxtrade {

inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/133.0.0.0 Safari/537.36";

// Every REST call (16 headers).
HeaderList xhr_headers(std::string_view base_url, std::string_view csrf_token,
                       std::string_view tracking_id, std::string_view cookie);
// POST /api/accounts/switch (15 headers).
HeaderList account_switch_headers(std::string_view base_url, std::string_view csrf_token,
                                  std::string_view cookie);
// POST /api/auth/login (14 headers).
HeaderList login_post_headers(std::string_view base_url, std::string_view cookie);
// GET of the login page, a browser navigation (11 headers, no cookie).
HeaderList login_page_headers();
// PUT /api/users/settings (3 headers).
HeaderList settings_put_headers(std::string_view csrf_token, std::string_view cookie);

}  // namespace corvdesk::dxtrade
