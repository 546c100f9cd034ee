// The session's cookies: names to values, nothing else (no domain, path, expiry or flags).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/dxtrade/http/http_types.hpp"

namespace corvdesk::dxtrade {

using CookieMap = std::unordered_map<std::string, std::string>;

// "a=1; b=2"; empty for an empty map.
std::string cookie_header(const CookieMap& cookies);

// Folds every set-cookie header (name compared without case) into `cookies`: the part before the
// first ";" is split at its first "="; both sides trimmed; a part without "=" is skipped.
void merge_set_cookies(CookieMap& cookies, const HeaderList& headers);

// The cookie names of a rendered Cookie header ("a=1; b=2" -> a, b); values are left behind.
std::vector<std::string> cookie_names(std::string_view cookie_header_value);

// The map behind one lock, shared by the broker and the stream side.
class CookieJar {
  public:
    CookieJar() = default;
    explicit CookieJar(CookieMap cookies) : cookies_(std::move(cookies)) {}

    std::string header() const;
    void merge(const HeaderList& headers);
    CookieMap snapshot() const;

    // Runs `action` with the map while holding the lock (for exchanges that must see and update
    // the jar as one step).
    template <class Action>
    decltype(auto) with_lock(Action&& action) {
        std::lock_guard lock(mutex_);
        return std::forward<Action>(action)(cookies_);
    }

  private:
    mutable std::mutex mutex_;
    CookieMap cookies_;
};

}  // namespace corvdesk::dxtrade
