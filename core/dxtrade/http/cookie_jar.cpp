/*
 * Turns Set-Cookie headers into a name-to-value map and renders that map back as a Cookie header
 * value. The free functions do the work without locking; the CookieJar methods run them under the
 * jar's mutex, so reading the jar waits for a running merge to finish.
 */
#include "core/dxtrade/http/cookie_jar.hpp"

#include <algorithm>

#include "core/util/ascii_case.hpp"

namespace corvdesk::dxtrade {

namespace {

std::string_view trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string cookie_header(const CookieMap& cookies) {
    std::string out;
    for (const auto& [name, value] : cookies) {
        if (!out.empty()) out += "; ";
        out += name;
        out += '=';
        out += value;
    }
    return out;
}

void merge_set_cookies(CookieMap& cookies, const HeaderList& headers) {
    for (const auto& header : headers) {
        if (!equal_ignoring_ascii_case(header.name, "set-cookie")) continue;
        std::string_view pair = header.value;
        pair = pair.substr(0, pair.find(';'));
        // Splitting at the first "=" keeps later ones in the value: "id=a=b; Path=/" stores "a=b"
        // under id.
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        cookies.insert_or_assign(std::string(trim(pair.substr(0, eq))),
                                 std::string(trim(pair.substr(eq + 1))));
    }
}

std::vector<std::string> cookie_names(std::string_view cookie_header_value) {
    std::vector<std::string> names;
    // Without this check the loop would run once and return a single empty name.
    if (cookie_header_value.empty()) return names;
    std::size_t start = 0;
    while (true) {
        const auto end = cookie_header_value.find("; ", start);
        // For "a=1; b=2", `end` is 3 and the part is "a=1"; `start` then becomes 5 and the last
        // part is "b=2".
        const auto part = cookie_header_value.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        names.emplace_back(part.substr(0, part.find('=')));
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
    return names;
}

std::string CookieJar::header() const {
    // The mutex is not recursive, so calling this from inside a with_lock action would deadlock.
    std::lock_guard lock(mutex_);
    return cookie_header(cookies_);
}

void CookieJar::merge(const HeaderList& headers) {
    std::lock_guard lock(mutex_);
    merge_set_cookies(cookies_, headers);
}

CookieMap CookieJar::snapshot() const {
    std::lock_guard lock(mutex_);
    return cookies_;
}

}  // namespace corvdesk::dxtrade
