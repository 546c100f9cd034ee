// How the simulated DXtrade web back end answers one HTTP request: the scenario's routes first,
// then the built-in behaviour (login page, login, account switch and every REST endpoint).
#pragma once

#include <nlohmann/json.hpp>

#include "sim_http.hpp"

namespace sim {

SimResponse answer(const SimRequest& request, const nlohmann::json& scenario);

}  // namespace sim
