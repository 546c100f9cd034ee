/*
 * Works out the response to one request from the scenario JSON. When the scenario has a base path,
 * strip_base_path must run before answer, because it rewrites the request in place and the routes
 * here are compared without the prefix. answer checks the session, then tries the scenario's
 * routes, the login page, the login and last the built-in endpoints, which end in a 404. No
 * session is stored: has_session compares the request's cookies with those the scenario names, so
 * the order counter is the only thing that changes between requests.
 */
#include "http_routes.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "scenario.hpp"

namespace sim {

namespace {

using nlohmann::json;

// Values used when the scenario does not name its own.
constexpr const char* kDefaultCsrfToken = "sim-csrf-token";
const json kDefaultPageCookies = json::array({"JSESSIONID=sim-page-session; Path=/; HttpOnly"});
// Whole Set-Cookie values, sent as they stand; has_session compares only the part before the first
// semicolon, here "DXTFID=sim-auth-session".
const json kDefaultLoginCookies =
    json::array({"DXTFID=sim-auth-session; Path=/; HttpOnly; SameSite=Strict"});

// Goes through reply_from_spec like the scenario's own replies, so both kinds are built by the
// same rules.
SimResponse json_reply(unsigned status, const json& body) {
    return reply_from_spec({{"status", status}, {"body", body}});
}

SimResponse text_reply(unsigned status, std::string text) {
    SimResponse response;
    response.status = status;
    response.body = std::move(text);
    return response;
}

// The result refers into the scenario, or to a static empty object when there is no login section,
// so the scenario must outlive it.
const json& login_section(const json& scenario) {
    static const json kEmpty = json::object();
    const auto login = scenario.find("login");
    return login == scenario.end() ? kEmpty : *login;
}

void add_cookies(SimResponse& response, const json& cookies) {
    for (const json& cookie : cookies)
        response.headers.emplace_back("Set-Cookie", cookie.get<std::string>());
}

SimResponse login_page(const json& login) {
    if (login.contains("page")) return reply_from_spec(login["page"]);
    std::string head = "<title>DXtrade</title>";
    // A token that is present but not a string, such as null, leaves the meta tag out; a missing
    // one gets the default.
    const json token = login.value("csrf_token", json(kDefaultCsrfToken));
    if (token.is_string()) {
        head = "<meta name=\"csrf\" content=\"" + token.get<std::string>() + "\">" + head;
    }
    SimResponse response =
        text_reply(200, "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">" + head +
                            "</head>\n<body><div id=\"app\">Sign in</div></body></html>\n");
    response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    add_cookies(response, login.value("page_cookies", kDefaultPageCookies));
    return response;
}

SimResponse login_post(const SimRequest& request, const json& login) {
    if (login.contains("reply")) return reply_from_spec(login["reply"]);
    // With exceptions off, a body that is not JSON gives a discarded value, which fails is_object
    // below and ends as a failed login.
    const json body = json::parse(request.body, nullptr, false);
    // Values are compared as JSON, so the type counts too: the number 1 does not match the string
    // "1". A missing field reads as null and does not match the default "demo".
    const bool matches = body.is_object() &&
                         body.value("username", json()) == login.value("username", json("demo")) &&
                         body.value("password", json()) == login.value("password", json("demo"));
    if (!matches) {
        if (login.contains("failure")) return reply_from_spec(login["failure"]);
        // The built-in failure is still status 200; only "successful" in the body tells it from a
        // login that worked, and no cookies are set.
        return json_reply(
            200, {{"loginInfoTO", {{"successful", false}, {"reason", "INVALID_CREDENTIALS"}}}});
    }
    SimResponse response = json_reply(
        200, {{"loginInfoTO",
               {{"successful", true}, {"userName", body["username"]}, {"twoFA", false}}}});
    add_cookies(response, login.value("login_cookies", kDefaultLoginCookies));
    return response;
}

// With "require_session", REST calls must carry the cookies the login set.
bool has_session(const SimRequest& request, const json& login) {
    const std::string cookie = request.header("Cookie").value_or("");
    // Every cookie of the login must be present, in whatever order. An empty "login_cookies" list
    // asks for nothing, so each request then passes.
    for (const json& set_cookie : login.value("login_cookies", kDefaultLoginCookies)) {
        std::string pair = set_cookie.get<std::string>();
        pair = pair.substr(0, pair.find(';'));
        if (cookie.find(pair) == std::string::npos) return false;
    }
    return true;
}

std::string upper(std::string text) {
    // toupper is undefined for negative values, so bytes above 127 must pass through unsigned char
    // first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

SimResponse suggest(const SimRequest& request, const json& scenario) {
    const std::string text = upper(request.query("text").value_or(""));
    json suggests = json::array();
    for (const json& instrument : scenario.value("instruments", json::array())) {
        const std::string symbol = instrument.value("symbol", std::string());
        // A prefix match that ignores case: "aa" finds "AAPL", "pl" does not. Empty text finds
        // nothing rather than everything.
        if (text.empty() || !upper(symbol).starts_with(text)) continue;
        json hit = {{"name", symbol}};
        // Fields the instrument lacks are left out of the hit, not sent as null.
        for (const char* key : {"id", "description", "type", "exchange"}) {
            if (instrument.contains(key)) hit[key] = instrument[key];
        }
        if (instrument.contains("priceIncrement")) hit["tickSize"] = instrument["priceIncrement"];
        suggests.push_back(std::move(hit));
    }
    return json_reply(200, {{"root", {{"suggests", suggests}}}});
}

SimResponse instrument_info(const SimRequest& request, const json& scenario) {
    const std::string symbol = request.query("symbol").value_or("");
    if (auto instrument = find_instrument(scenario, symbol)) return json_reply(200, *instrument);
    return json_reply(404, {{"error", "Not Found"}, {"message", "Unknown symbol " + symbol}});
}

SimResponse place_order(const SimRequest& request) {
    // Static and atomic, so ids run on from 1000 across all requests and stay distinct when two
    // orders arrive together.
    static std::atomic<int> next_order{1000};
    const json order = json::parse(request.body, nullptr, false);
    json reply = {{"orderId", std::to_string(next_order++)}, {"status", "ACCEPTED"}};
    // The client's own id is echoed when there is one; a body that cannot be parsed is still
    // accepted, just without it.
    if (order.is_object() && order.contains("requestId")) reply["requestId"] = order["requestId"];
    return json_reply(200, reply);
}

// Method and path must both match exactly, so the right path with another method falls through to
// the 404.
SimResponse built_in(const SimRequest& request, const json& scenario) {
    const std::string& m = request.method;
    const std::string& p = request.path;
    const json ok = {{"status", "OK"}};
    if (m == "POST" && p == "/api/accounts/switch") {
        return json_reply(200, {{"accountId", request.query("accountId").value_or("")}});
    }
    if (m == "POST" && p == "/api/prospectiveMetrics/orders/single") {
        return json_reply(200, {{"resultingBP", 98765.4321},
                                {"estimatedBPEffect", -1234.56789},
                                {"metrics", {{"potentialDayTrader", false}}}});
    }
    if (m == "POST" && p == "/api/orders/single") return place_order(request);
    if (m == "DELETE" && p == "/api/orders/cancel") return json_reply(200, ok);
    if (m == "POST" && p == "/api/positions/close") return json_reply(200, ok);
    if (m == "GET" && p == "/api/suggest/multiasset") return suggest(request, scenario);
    if (m == "GET" && p == "/api/instruments/info") return instrument_info(request, scenario);
    if (m == "POST" && p == "/api/orders/historyToOrders") return text_reply(200, "");
    if (m == "POST" && (p == "/api/shortlocate/issue" || p == "/api/shortlocate/accept" ||
                        p == "/api/shortlocate/decline")) {
        return json_reply(200, ok);
    }
    if (m == "PUT" &&
        (p == "/api/instruments/subscribeInstrumentSymbols" || p == "/api/marketdata" ||
         p == "/api/marketdepth" || p == "/api/timeandsale" || p == "/api/users/settings")) {
        return json_reply(200, json::object());
    }
    return not_found(request);
}

}  // namespace

SimResponse not_found(const SimRequest& request) {
    return json_reply(404, {{"error", "Not Found"},
                            {"message", "No route for " + request.method + " " + request.path}});
}

bool strip_base_path(SimRequest& request, const json& scenario) {
    // Write the base path without a trailing slash: with "/dx/" the rest of "/dx/api" would be
    // "api", which the slash test below turns away.
    const std::string base = scenario.value("base_path", std::string());
    if (base.empty()) return true;
    if (!request.path.starts_with(base)) return false;
    std::string rest = request.path.substr(base.size());
    if (!rest.empty() && !rest.starts_with('/')) return false;  // "/dxx" is not under "/dx"
    // The web root itself ("/dx") is the login page, as "/" is without a prefix.
    if (rest.empty()) rest = "/";
    request.path = rest;
    // The target is rebuilt so that it stays in step with the path: under "/dx", "/dx/api/a?x=1"
    // becomes "/api/a?x=1".
    request.target = rest + (request.raw_query.empty() ? "" : "?" + request.raw_query);
    return true;
}

SimResponse answer(const SimRequest& request, const json& scenario) {
    const json& login = login_section(scenario);
    // The login itself is exempt, or a client could never get the cookies that "require_session"
    // asks for.
    const bool is_api = request.path.starts_with("/api/") && request.path != "/api/auth/login";
    // This comes before the scenario's routes, so a scripted route under "/api/" needs the session
    // as well.
    if (is_api && login.value("require_session", false) && !has_session(request, login)) {
        return json_reply(401, {{"error", "Unauthorized"}, {"message", "No session"}});
    }
    if (auto route = find_route(scenario, request)) return reply_from_spec(*route);
    if (request.method == "GET" && request.path == "/") return login_page(login);
    if (request.method == "POST" && request.path == "/api/auth/login") {
        return login_post(request, login);
    }
    return built_in(request, scenario);
}

}  // namespace sim
