// How the simulated DXtrade web back end answers one HTTP request: the scenario's routes first,
// then the built-in behaviour (login page, login, account switch and every REST endpoint).
#pragma once

#include <nlohmann/json.hpp>

#include "sim_http.hpp"

namespace sim {

SimResponse answer(const SimRequest& request, const nlohmann::json& scenario);

// A back end served under the scenario's "base_path" ("/dx"): removes it from the request's
// path and target and tells whether the request was under it. Without a base path every request
// is, unchanged.
bool strip_base_path(SimRequest& request, const nlohmann::json& scenario);

// What the back end answers for a path it does not serve.
SimResponse not_found(const SimRequest& request);

}  // namespace sim
