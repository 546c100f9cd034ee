// Atmosphere framing as the simulated back end writes it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace sim {

// A fresh 36-character tracking id (UUID form, lower-case hex).
std::string new_tracking_id();

// The first frame of every session: "<tracking id>|<number>|X|".
std::string tracking_frame(const std::string& tracking_id);

// Each envelope as "<byte length>|<compact json>", envelopes joined by "|". An envelope's
// "padding_bytes": N becomes a "padding" member of N bytes in its body (in the envelope when the
// body is no object): a large message. "repeat": N turns an array body into N numbered copies of
// its items ("{n}" in their texts becomes 1..N): a large snapshot.
std::string envelope_frame(const nlohmann::json& envelopes);

// The value of `name` in a raw query ("a=1&b=2"), empty when absent.
std::string query_value(const std::string& raw_query, const std::string& name);

}  // namespace sim
