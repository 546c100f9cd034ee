/*
 * Checks the broker's server stage by stage and reports each result through the callback. A
 * connection probe runs first, and its furthest stage is translated into the report's steps; the
 * login page is fetched only when the probe got through. Every path reports the same four steps in
 * the same order, with those after a failure marked as skipped.
 */
#include "core/dxtrade/reach_check.hpp"

#include <fmt/format.h>

#include "core/dxtrade/auth/csrf_token.hpp"
#include "core/dxtrade/http/cookie_jar.hpp"
#include "core/dxtrade/http/session.hpp"

namespace corvdesk::dxtrade {
namespace {

constexpr const char* kResolveStep = "name resolution";
constexpr const char* kConnectStep = "TCP connection";
constexpr const char* kTlsStep = "TLS";
constexpr const char* kPageStep = "login page";

// The steps after a failed one, each saying what it waited for.
void skip_rest(const CheckReport& report, std::initializer_list<const char*> steps,
               std::string_view needs) {
    for (const char* step : steps) report(CheckStep::skipped(step, fmt::format("needs {}", needs)));
}

// The page a browser opens first; its CSRF token is what a login would send back.
void check_login_page(const HttpClient& client, const std::string& url, const CheckReport& report) {
    // A jar for this one fetch, so the check's cookies are dropped when it ends.
    CookieMap jar;
    auto token = fetch_csrf_token(client, url, jar);
    if (!token) {
        report(CheckStep::failed(kPageStep, token.error().to_string()));
    } else if (token->empty()) {
        // A page without a token still passes, because the step tests whether the page is served;
        // the message tells the difference.
        report(CheckStep::ok(kPageStep, "served, but it holds no CSRF token"));
    } else {
        report(CheckStep::ok(kPageStep, "served, with its CSRF token"));
    }
}

}  // namespace

void check_reach(const Config& config, const CheckReport& report,
                 const HttpClientSettings& settings) {
    using Stage = ConnectionProbe::Stage;
    // The same normalization as for a session's base URL, so trailing slashes in the configuration
    // make no difference.
    const std::string url = normalize_base_url(config.broker.base_url);
    const HttpClient client(settings);
    const ConnectionProbe probe = client.probe_connection(url);

    switch (probe.failed_at) {
        // An unusable URL has no step of its own, so it counts as a failure of the first one.
        case Stage::Url:
            report(CheckStep::failed(
                kResolveStep,
                fmt::format("base_url {} is not a usable URL: {}", url, probe.error)));
            return skip_rest(report, {kConnectStep, kTlsStep, kPageStep}, "a usable base_url");
        case Stage::Resolve:
            report(CheckStep::failed(kResolveStep, probe.error));
            return skip_rest(report, {kConnectStep, kTlsStep, kPageStep}, "name resolution");
        case Stage::Connect:
            // Reaching the connect stage proves that the name resolved. The address is left out
            // here because the probe fills it in only once connected.
            report(CheckStep::ok(kResolveStep));
            report(CheckStep::failed(kConnectStep, probe.error));
            return skip_rest(report, {kTlsStep, kPageStep}, "a TCP connection");
        // Both stages mean TCP connected, so they share the two success reports below and part
        // again afterwards.
        case Stage::Tls:
        case Stage::Done:
            break;
    }
    report(CheckStep::ok(kResolveStep, probe.address));
    report(CheckStep::ok(kConnectStep, fmt::format("{} port {}", probe.address, probe.port)));
    if (probe.failed_at == Stage::Tls) {
        report(CheckStep::failed(kTlsStep, probe.error));
        return skip_rest(report, {kPageStep}, "TLS");
    }
    // A plain http probe also ends at Done, so this flag keeps the report from claiming a verified
    // certificate.
    if (probe.https) {
        report(CheckStep::ok(kTlsStep, "certificate verified"));
    } else {
        report(CheckStep::skipped(kTlsStep, "base_url uses http, not https"));
    }
    check_login_page(client, url, report);
}

}  // namespace corvdesk::dxtrade
