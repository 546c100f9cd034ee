// The faults a scenario's "requests" rules put on the answer to a matching request: an error
// instead of (or before) the answer, or an action from one table ("ignore", "close", "reset",
// "omit_end", "drop_mid_message", "truncated", "absurd_length"; "answer", the default, changes
// nothing but the rule's "delay_ms").
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "tws_outgoing.hpp"
#include "tws_requests.hpp"

namespace sim::tws {

// The length an "absurd_length" fault announces when the scenario gives none.
inline constexpr std::uint32_t kDefaultAbsurdLength = 0x7FFFFFF0;

// What goes out instead of `normal` under `rule`; `version` is the connection's, for the error
// messages. An action the table does not know answers as usual.
std::vector<Outgoing> apply_fault(const nlohmann::json& rule, const DecodedRequest& request,
                                  Answer normal, int version);

}  // namespace sim::tws
