/*
 * Fetches the login page and cuts the CSRF token out of its text. The token is picked out by a
 * callback while the exchange is still running, so that it can be masked before the page is quoted
 * anywhere. Afterwards it is checked for characters that must not enter a header.
 */
#include "core/dxtrade/auth/csrf_token.hpp"

#include <algorithm>

#include "core/diag/stderr_text.hpp"
#include "core/dxtrade/http/exchange.hpp"
#include "core/dxtrade/http/header_sets.hpp"
#include "core/dxtrade/http/session.hpp"
#include "core/util/format.hpp"

namespace corvdesk::dxtrade {
namespace {

bool holds_control_chars(std::string_view text) {
    // The cast matters where char is signed: byte 0xC3 of a UTF-8 letter would be -61, fall below
    // 0x20 and be taken for a control character.
    return std::ranges::any_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace

std::string scrape_csrf_token(std::string_view page) {
    constexpr std::string_view kName = R"(name="csrf")";
    constexpr std::string_view kContent = R"(content=")";
    const auto name = page.find(kName);
    if (name == std::string_view::npos) return {};
    // Searching from behind the name skips any earlier content attribute: in <meta
    // content="x"><meta name="csrf" content="ab12"> the result is ab12, not x.
    const auto content = page.find(kContent, name + kName.size());
    if (content == std::string_view::npos) return {};
    const auto start = content + kContent.size();
    const auto end = page.find('"', start);
    if (end == std::string_view::npos) return {};
    return std::string(page.substr(start, end - start));
}

BrokerResult<std::string> fetch_csrf_token(const HttpClient& client, std::string_view base_url,
                                           CookieMap& jar) {
    const std::string url = normalize_base_url(base_url);
    const HeaderList headers = login_page_headers();
    std::string token;
    auto reply = exchange(
        client,
        {.method = "GET",
         .url = url,
         .headers = headers,
         .body = {},
         .secret_in_reply =
             [&](const RawReply& raw) {
                 // A page that was cut short or is not UTF-8 is not searched at all; the token is
                 // then empty.
                 const bool readable = raw.body_complete && is_valid_utf8(raw.body);
                 token = readable ? scrape_csrf_token(raw.body) : std::string{};
                 // The page carries the token in clear, also in an error page that the
                 // error message quotes; no line on standard error may show it.
                 mask_on_stderr(token);
                 return token;
             },
         .error_status_fails = true,
         .take_cookies = [&](const HeaderList& received) { merge_set_cookies(jar, received); }});
    if (!reply) return std::unexpected(BrokerError::http(reply.error().description));
    if (holds_control_chars(token)) {
        // It would go out as a header value on every call: a line break there adds headers.
        return std::unexpected(BrokerError::login(
            "the login page's CSRF token holds control characters; it cannot be sent as a "
            "header"));
    }
    // An empty token also gets here and counts as success, so callers cannot take a result as
    // proof that the page held one.
    return token;
}

}  // namespace corvdesk::dxtrade
