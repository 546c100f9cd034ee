// Scenario files: what the simulated back end knows (login, instruments) and how it answers
// (per-route replies). The format is described in README.md.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sim_http.hpp"

namespace sim {

// Reads and checks the file: the root must be an object; known sections must have their shape.
std::expected<nlohmann::json, std::string> load_scenario(const std::string& path);

// The first route of "http.routes" that matches the request's method, path and query values.
std::optional<nlohmann::json> find_route(const nlohmann::json& scenario, const SimRequest& request);

// A reply spec: {"status", "headers", "body" | "body_text" | "body_hex", "encoding", "delay_ms",
// "drop"} into a response. `status` defaults to `default_status`.
SimResponse reply_from_spec(const nlohmann::json& spec, unsigned default_status = 200);

// The instrument object of the "instruments" section with that symbol.
std::optional<nlohmann::json> find_instrument(const nlohmann::json& scenario,
                                              const std::string& symbol);

}  // namespace sim
