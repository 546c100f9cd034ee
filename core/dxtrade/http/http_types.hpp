// Plain values exchanged with the HTTP layer; no library types leak through here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvdesk::dxtrade {

struct HttpHeader {
    std::string name;
    std::string value;

    bool operator==(const HttpHeader&) const = default;
};

using HeaderList = std::vector<HttpHeader>;

// One reply as the callers see it. Header names are lower case, in the order received (only the
// last hop of a redirect chain). `body` is empty when it could not be read as UTF-8 text.
struct HttpReply {
    HeaderList headers;
    std::uint16_t status = 0;
    std::string body;
    std::string final_url;  // after redirects
};

// No reply at all (resolution, connect, TLS, timeout, broken connection, redirect limit).
struct TransportError {
    std::string description;
};

}  // namespace corvdesk::dxtrade
