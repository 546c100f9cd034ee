/*
 * Builds the header list for each kind of request from one shared table. Every row carries a bit
 * mask of the sets it belongs to and says whether its value is fixed or comes from the session.
 * The public functions pick a set and pass the session values it needs; build then filters the
 * table in order, so moving a row changes the order on the wire.
 */
#include "core/dxtrade/http/header_sets.hpp"

#include <array>
#include <string>

namespace corvdesk::dxtrade {

namespace {

// One bit per set, so that a row can belong to several sets at once; a new set needs an unused
// bit.
enum HeaderSet : unsigned {
    kXhr = 1u << 0,
    kSwitch = 1u << 1,
    kLoginPost = 1u << 2,
    kLoginPage = 1u << 3,
    kSettings = 1u << 4,
};

// Values that come from the session rather than from the table.
enum class Source { Literal, CsrfToken, TrackingId, Origin, Referer, Cookie };

// `literal` is read only when `source` is Literal; the other rows leave it empty.
struct Row {
    std::string_view name;
    Source source;
    std::string_view literal;
    unsigned sets;
};

constexpr unsigned kAjax = kXhr | kSwitch | kLoginPost;

// Table order is wire order. Rows that differ for the login page appear twice, side by side.
constexpr std::array kRows{
    Row{"Content-Type", Source::Literal, "application/json; charset=UTF-8", kAjax | kSettings},
    Row{"Accept", Source::Literal, "*/*", kAjax},
    Row{"Accept", Source::Literal,
        "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
        "image/apng,*/*;q=0.8",
        kLoginPage},
    Row{"Accept-Language", Source::Literal, "en-US,en;q=0.9", kAjax | kLoginPage},
    Row{"Accept-Encoding", Source::Literal, "gzip, deflate, br, zstd", kAjax | kLoginPage},
    Row{"X-Requested-With", Source::Literal, "XMLHttpRequest", kAjax},
    Row{"X-CSRF-Token", Source::CsrfToken, "", kXhr | kSwitch | kSettings},
    Row{"X-Atmosphere-tracking-id", Source::TrackingId, "", kXhr},
    Row{"Sec-CH-UA", Source::Literal,
        R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")", kAjax | kLoginPage},
    Row{"Sec-CH-UA-Mobile", Source::Literal, "?0", kAjax | kLoginPage},
    Row{"Sec-CH-UA-Platform", Source::Literal, R"("Linux")", kAjax | kLoginPage},
    Row{"Sec-Fetch-Dest", Source::Literal, "empty", kAjax},
    Row{"Sec-Fetch-Dest", Source::Literal, "document", kLoginPage},
    Row{"Sec-Fetch-Mode", Source::Literal, "cors", kAjax},
    Row{"Sec-Fetch-Mode", Source::Literal, "navigate", kLoginPage},
    Row{"Sec-Fetch-Site", Source::Literal, "same-origin", kAjax},
    Row{"Sec-Fetch-Site", Source::Literal, "none", kLoginPage},
    Row{"Sec-Fetch-User", Source::Literal, "?1", kLoginPage},
    Row{"Upgrade-Insecure-Requests", Source::Literal, "1", kLoginPage},
    Row{"Origin", Source::Origin, "", kAjax},
    Row{"Referer", Source::Referer, "", kAjax},
    Row{"Cookie", Source::Cookie, "", kAjax | kSettings},
};

// Views only: build copies what it uses into the list, so the caller's strings need to live no
// longer than the call.
struct SessionValues {
    std::string_view base_url;
    std::string_view csrf_token;
    std::string_view tracking_id;
    std::string_view cookie;
};

// A session value that is empty still produces its header: with no cookies yet, the list holds
// "Cookie" with an empty value.
HeaderList build(HeaderSet set, const SessionValues& values) {
    HeaderList headers;
    for (const Row& row : kRows) {
        // For Content-Type the mask is 7 | 16 = 23: the login post (4) gives 23 & 4 = 4 and keeps
        // the row, the login page (8) gives 0 and skips it.
        if ((row.sets & set) == 0) continue;
        std::string value;
        switch (row.source) {
            case Source::Literal:
                value = row.literal;
                break;
            case Source::CsrfToken:
                value = values.csrf_token;
                break;
            case Source::TrackingId:
                value = values.tracking_id;
                break;
            case Source::Origin:
                value = values.base_url;
                break;
            case Source::Referer:
                // Origin is the base URL as given and Referer adds the slash, so a base URL that
                // already ends in "/" would give a Referer ending in "//".
                value = std::string(values.base_url) + "/";
                break;
            case Source::Cookie:
                value = values.cookie;
                break;
        }
        headers.push_back({std::string(row.name), std::move(value)});
    }
    return headers;
}

}  // namespace

HeaderList xhr_headers(std::string_view base_url, std::string_view csrf_token,
                       std::string_view tracking_id, std::string_view cookie) {
    return build(kXhr, {base_url, csrf_token, tracking_id, cookie});
}

HeaderList account_switch_headers(std::string_view base_url, std::string_view csrf_token,
                                  std::string_view cookie) {
    // The tracking id can stay empty because its row belongs to kXhr alone.
    return build(kSwitch, {base_url, csrf_token, {}, cookie});
}

HeaderList login_post_headers(std::string_view base_url, std::string_view cookie) {
    return build(kLoginPost, {base_url, {}, {}, cookie});
}

HeaderList login_page_headers() {
    // Every row of this set is a literal, so no session value is read.
    return build(kLoginPage, {});
}

HeaderList settings_put_headers(std::string_view csrf_token, std::string_view cookie) {
    return build(kSettings, {{}, csrf_token, {}, cookie});
}

}  // namespace corvdesk::dxtrade
