// Shared pieces of the tests that talk to a real corvdesk-sim over 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dxtrade/dxtrade_broker.hpp"
#include "core/dxtrade/http/session.hpp"
#include "support/sim_process.hpp"

namespace corvdesk::dxtrade {

using nlohmann::json;

// session_for and unreachable_session both put this value in the session, and the tests here
// compare no header against it.
inline constexpr std::string_view kCsrf = "csrf-Zq81-token";
// The request id of a placed order ends with this value, and the payload pattern in the PlaceOrder
// test spells it out, so the two must change together.
inline constexpr std::string_view kTracking = "trk-5150";

// A scenario whose only section is the given routes.
inline json routes_scenario(std::vector<json> routes) {
    // Braced pairs turn into JSON objects here, so the result is {"http":{"routes":[...]}}. An
    // empty list leaves an empty routes array, and the simulator then answers with its built-in
    // replies.
    return {{"http", {{"routes", std::move(routes)}}}};
}

inline Session session_for(const test::SimProcess& sim, HttpClientSettings settings = {}) {
    // A new jar is made per call, so cookies of one test's session do not reach another's.
    Session session{sim.base_url(), std::string(kCsrf), std::string(kTracking),
                    HttpClient(settings), std::make_shared<CookieJar>()};
    // The cookie map is reached through with_lock, and the cookie is in place before the caller
    // can send a first request.
    session.jar->with_lock([](CookieMap& cookies) { cookies["SESS"] = "cookie-val-a71"; });
    return session;
}

// The port has no listener, so a request ends in a transport error instead of an HTTP status.
// Tests use it for the failure path that has no reply to quote.
inline Session unreachable_session() {
    return {"http://127.0.0.1:" + std::to_string(test::closed_port()), std::string(kCsrf),
            std::string(kTracking), HttpClient(), std::make_shared<CookieJar>()};
}

// Without an account the order payload carries "accountId":"". Without a route it has no
// additionalParameters at all, while "SMART" adds {"DXBRO_ROUTING":"SMART"}.
inline std::unique_ptr<DxTradeBroker> broker_for(Session session,
                                                 std::optional<std::string> account = "A1",
                                                 std::optional<std::string> route = std::nullopt) {
    return std::make_unique<DxTradeBroker>(
        DxTradeBrokerParts{std::move(session), std::move(route),
                           std::make_shared<CurrentAccount>(std::move(account))});
}

// An empty part is found in any text, so an expected string that is empty by mistake would let a
// check pass.
inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Names come out in the order in which the request holds its headers, and a repeated header gives
// a repeated name.
inline std::vector<std::string> header_names(const test::RecordedRequest& request) {
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers) names.push_back(name);
    return names;
}

// Sets or clears SSL_CERT_FILE for one test and restores the previous state. A client made while
// it lives trusts what it names.
class CertFileOverride {
  public:
    // A null value clears the variable. The environment belongs to the whole process, so the
    // override reaches code outside the test while it lives.
    explicit CertFileOverride(const char* value) {
        // The old value is copied before setenv or unsetenv runs, because the pointer from getenv
        // may become invalid once the variable changes.
        if (const char* old = std::getenv("SSL_CERT_FILE")) saved_ = old;
        if (value != nullptr) {
            ::setenv("SSL_CERT_FILE", value, 1);
        } else {
            ::unsetenv("SSL_CERT_FILE");
        }
    }
    // A variable that was set to an empty string comes back as empty, not as unset, because saved_
    // then holds "" and still counts as present.
    ~CertFileOverride() {
        if (saved_) {
            ::setenv("SSL_CERT_FILE", saved_->c_str(), 1);
        } else {
            ::unsetenv("SSL_CERT_FILE");
        }
    }
    // A copy would restore the variable a second time, perhaps after another override had set it.
    CertFileOverride(const CertFileOverride&) = delete;
    CertFileOverride& operator=(const CertFileOverride&) = delete;

  private:
    // Empty when the variable did not exist before, which tells the destructor to unset it.
    std::optional<std::string> saved_;
};

// Starts a simulator for the test or fails it.
#define START_SIM(var, scenario)    \
    test::SimProcess var(scenario); \
    ASSERT_TRUE(var.ok()) << var.error()

}  // namespace corvdesk::dxtrade
