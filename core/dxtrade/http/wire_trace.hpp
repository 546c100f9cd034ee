// The wire trace lines of the HTTP session. Cookie and CSRF header values are always masked;
// callers name any further secret (the CSRF token, which pages and replies may echo) so that it
// is masked wherever it shows up in a body preview.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dxtrade/http/http_client.hpp"
#include "core/dxtrade/http/http_types.hpp"

namespace corvdesk::dxtrade {

using Secrets = std::vector<std::string_view>;

// "<no-body>" when absent, else the text/hex preview with every secret masked first (so neither
// form can show it).
std::string body_preview(std::optional<std::string_view> body, const Secrets& secrets = {});

// "Name=value, Name=value"; values of Cookie, X-CSRF-Token and set-cookie are masked.
std::string render_headers(const HeaderList& headers);

// "[wire/http-tx] method=... url=... headers=[...] <preview>"; an empty body is traced as absent.
void trace_request(std::string_view method, std::string_view url, const HeaderList& headers,
                   std::string_view body, const Secrets& secrets = {});

// Turns what arrived into an HttpReply (an incomplete or non-UTF-8 body becomes empty text) and
// writes "[wire/http-rx] status=... headers=[...] <preview>".
HttpReply read_reply(RawReply raw, const Secrets& secrets = {});

}  // namespace corvdesk::dxtrade
