// Plain request/response values of the simulator's HTTP side, free of the network library.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct SimRequest {
    std::string method;
    std::string target;     // as sent: path plus "?" and the raw query
    std::string path;       // before "?"
    std::string raw_query;  // after "?", undecoded
    HeaderPairs headers;    // in the order received, names as sent
    std::string body;

    // First header of that name (compared without case).
    std::optional<std::string> header(std::string_view name) const;
    // First query parameter of that name, percent-decoded ("+" is a blank).
    std::optional<std::string> query(std::string_view name) const;
};

struct SimResponse {
    unsigned status = 200;
    HeaderPairs headers;
    std::string body;
    std::chrono::milliseconds delay{0};  // wait before answering
    bool drop_connection = false;        // close the connection instead of answering
    // Close the connection right after the answer without announcing it (no "Connection:
    // close"), as a server ending a kept connection does.
    bool close_after = false;
};

std::string percent_decode(std::string_view text);
bool iequals(std::string_view a, std::string_view b);

}  // namespace sim
