// What the simulated back end pushes on its streams after an order, a cancel or a close: the
// broker's answer as the scenario's "order_reply", "cancel_reply" or "close_reply" asks.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace sim {

// One REST request as the hub sees it once it was answered.
struct AnsweredRequest {
    std::string method;
    std::string path;
    std::string raw_query;
    std::string body;
    unsigned status = 200;
    std::string reply_body;
};

struct Reaction {
    nlohmann::json envelope;
    std::chrono::milliseconds delay{0};
};

// The answer `section` (the stream section in force) has for `request`; none when the request
// is no order, cancel or close, it was refused (400 and above), or the scenario stays silent.
std::optional<Reaction> order_reaction(const nlohmann::json& section,
                                       const AnsweredRequest& request);

}  // namespace sim
