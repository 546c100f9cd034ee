// Fuzz target: what a reply's head and body can do to the cookie jar and to the wire trace.
// One input is header lines ("Name: value", up to the first empty line) and then the body bytes.
// The set-cookie headers are merged into a jar whose Cookie header must name exactly its cookies;
// the trace renderings must not show a masked header value or a secret found in the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/diag/redact.hpp"
#include "core/dxtrade/http/cookie_jar.hpp"
#include "core/dxtrade/http/wire_trace.hpp"

namespace {

using namespace corvdesk::dxtrade;

bool equals_lower(std::string_view name, std::string_view lower) {
    return std::ranges::equal(name, lower, [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
    });
}

bool is_masked(std::string_view name) {
    return equals_lower(name, "cookie") || equals_lower(name, "set-cookie") ||
           equals_lower(name, "x-csrf-token");
}

// A value whose appearance in a rendering can only mean it leaked: long enough not to turn up
// by chance, letters and digits only (the placeholder's brackets and the escapes' backslashes
// cannot form part of it), without the letters an escape produces, and not inside the
// placeholder itself.
bool is_telltale(std::string_view value) {
    if (value.size() < 8 || corvdesk::kRedacted.find(value) != std::string_view::npos) {
        return false;
    }
    return std::ranges::all_of(value, [](char c) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        return alnum && c != 'n' && c != 'r';
    });
}

std::string hex_of(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// True when `needle` starts at an even offset of `digits` (a whole-byte match in hex).
bool has_at_even_offset(std::string_view digits, std::string_view needle) {
    for (auto at = digits.find(needle); at != std::string_view::npos;
         at = digits.find(needle, at + 1)) {
        if (at % 2 == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    HeaderList headers;
    while (!input.empty()) {
        const auto end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (line.empty()) break;
        const auto colon = line.find(':');
        std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
        if (value.starts_with(' ')) value.remove_prefix(1);
        headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    const std::string_view body = input;

    // Cookies: the rendered header names every cookie of the jar, once.
    CookieMap jar;
    merge_set_cookies(jar, headers);
    std::vector<std::string> names = cookie_names(cookie_header(jar));
    std::vector<std::string> keys;
    for (const auto& [name, value] : jar) keys.push_back(name);
    std::ranges::sort(names);
    std::ranges::sort(keys);
    if (names != keys) std::abort();

    // Headers: a masked value shows only if the same text is also somewhere in plain sight.
    const std::string rendered = render_headers(headers);
    for (const HttpHeader& header : headers) {
        if (!is_masked(header.name) || !is_telltale(header.value)) continue;
        if (rendered.find(header.value) == std::string::npos) continue;
        const bool also_plain = std::ranges::any_of(headers, [&](const HttpHeader& other) {
            return other.name.find(header.value) != std::string::npos ||
                   (!is_masked(other.name) && other.value.find(header.value) != std::string::npos);
        });
        if (!also_plain) std::abort();
    }

    // Bodies: the token named as a secret never shows, in the text form or the hex form.
    std::vector<std::string> secrets;
    for (const HttpHeader& header : headers) {
        if (equals_lower(header.name, "x-csrf-token")) secrets.push_back(header.value);
    }
    const std::string_view secret = secrets.empty() ? std::string_view() : secrets.front();
    const std::string preview = body_preview(body, {secret});
    if (is_telltale(secret)) {
        if (preview.starts_with("text") && preview.find(secret) != std::string::npos) std::abort();
        if (preview.starts_with("hex")) {
            const std::string_view digits = std::string_view(preview).substr(preview.find('=') + 1);
            if (has_at_even_offset(digits, hex_of(secret))) std::abort();
        }
    }
    if (body_preview(std::nullopt) != "<no-body>") std::abort();

    // The reply path: an incomplete or non-UTF-8 body reads as empty text.
    RawReply raw;
    raw.status = static_cast<std::uint16_t>(size);
    raw.headers = headers;
    raw.body = std::string(body);
    raw.body_complete = size % 2 == 0;
    const HttpReply reply = read_reply(std::move(raw), {secret});
    if (!reply.body.empty() && reply.body != body) std::abort();
    return 0;
}
