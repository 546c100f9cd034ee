// The set-up check's steps for DXtrade: whether base_url's server can be reached (name, TCP, TLS
// with the certificate checked) and serves its login page. Nothing is logged in, nothing placed.
#pragma once

#include <chrono>

#include "core/broker/check_step.hpp"
#include "core/config/config.hpp"
#include "core/dxtrade/http/http_client.hpp"

namespace corvdesk::dxtrade {

// A check should answer in moments: shorter waits than a trading run's.
inline constexpr std::chrono::milliseconds kCheckConnectTimeout{10'000};
inline constexpr std::chrono::milliseconds kCheckRequestTimeLimit{15'000};

inline HttpClientSettings check_client_settings() {
    HttpClientSettings settings;
    settings.connect_timeout = kCheckConnectTimeout;
    settings.time_limit = kCheckRequestTimeLimit;
    return settings;
}

// Reports "name resolution", "TCP connection", "TLS" and "login page", in that order; a step
// that cannot run because an earlier one failed is reported skipped.
void check_reach(const Config& config, const CheckReport& report,
                 const HttpClientSettings& settings = check_client_settings());

}  // namespace corvdesk::dxtrade
