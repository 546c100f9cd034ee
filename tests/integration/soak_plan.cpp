/*
 * Turns a seed into the plan of one program run against a simulator: broker, arguments, scenario,
 * at most one fault, accepted exit statuses and a time bound. plan_run draws a command row, builds
 * the scenario of its broker, and lets a fault maker from that broker's table write into the
 * scenario's JSON and return a description. All draws come from one generator in a fixed order, so
 * a seed repeats its plan only while the tables, their order and the sequence of draws stay the
 * same. Nothing is started here.
 */
#include "integration/soak_plan.hpp"

#include <fmt/format.h>

#include <array>
#include <functional>

#include "cli/commands/commands.hpp"
#include "core/dxtrade/http/http_client.hpp"
#include "core/dxtrade/stream/stream_connection.hpp"
#include "core/ibkr/tws/tws_client.hpp"
#include "ibkr/ibkr_sim.hpp"
#include "integration/sim_scenarios.hpp"

namespace corvdesk::test::soak {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Room for starting the process, the keyring and the simulator on a loaded machine (a sanitized
// build starts several times slower).
constexpr milliseconds kSlack = 15s;

// The longest a connect takes when one step is held up to its bound: DXtrade waits for one
// request to time out, then collects the stream (its window and the wait for a late account
// list); IBKR waits for the handshake's bound and one request's.
constexpr milliseconds kDxtradeConnect =
    dxtrade::kRequestTimeLimit + dxtrade::kInitialCollection + dxtrade::kAccountsExtension;
constexpr milliseconds kIbkrConnect = ibkr::tws::kTwsHandshakeTimeout + ibkr::tws::kRequestTimeout;

// The rows are written as positional aggregates, so the order of these members matters, and a row
// that stops early takes one held request and no window.
struct CommandRow {
    Broker broker;
    std::vector<std::string> args;
    // The only status accepted when no fault is planned. It is 1 for the IBKR locate request,
    // accept and decline, which are expected to fail even then.
    int clean_status;  // the documented status without a fault
    // Requests after the connect that one fault can hold up, each to its bound.
    int held_requests = 1;
    milliseconds window{0};  // the command's own documented wait
};

const std::vector<CommandRow>& commands() {
    // Each row is equally likely to be drawn, so listing a command in several output forms also
    // raises its share of the runs. The table is built once and lives until the program ends,
    // which lets plan_run keep a reference to a row. Adding, removing or moving a row changes
    // which command a given seed selects.
    static const std::vector<CommandRow> rows = {
        {Broker::Dxtrade, {"status"}, 0},
        {Broker::Dxtrade, {"status", "-o", "json"}, 0},
        {Broker::Dxtrade, {"positions", "-o", "csv"}, 0},
        {Broker::Dxtrade, {"positions"}, 0},
        {Broker::Dxtrade, {"orders"}, 0},
        {Broker::Dxtrade, {"orders", "-o", "json"}, 0},
        {Broker::Dxtrade, {"accounts"}, 0},
        {Broker::Dxtrade, {"-q", "accounts", "-o", "csv"}, 0},
        {Broker::Dxtrade, {"lookup", "aapl", "tsla"}, 0, 4},
        {Broker::Dxtrade, {"lookup", "zzz"}, 0, 2},
        {Broker::Dxtrade, {"locate", "destinations"}, 0},
        {Broker::Dxtrade, {"locate", "list"}, 0},
        {Broker::Dxtrade, {"locate", "request", "aapl", "100"}, 0, 1, cli::kLocateQuoteWindow},
        {Broker::Dxtrade, {"locate", "accept", "L-1"}, 0},
        {Broker::Dxtrade, {"locate", "decline", "L-1"}, 0},
        {Broker::Dxtrade, {"order-history", "-o", "json"}, 0, 1, cli::kOrderHistoryWindow},
        {Broker::Dxtrade, {"probe-history"}, 0, 1, cli::kProbeHistoryWindow},
        {Broker::Ibkr, {"status"}, 0, 2},
        {Broker::Ibkr, {"status", "-o", "json"}, 0, 2},
        {Broker::Ibkr, {"positions"}, 0, 2},
        {Broker::Ibkr, {"positions", "-o", "csv"}, 0, 2},
        {Broker::Ibkr, {"orders"}, 0, 2},
        {Broker::Ibkr, {"orders", "-o", "json"}, 0, 2},
        {Broker::Ibkr, {"accounts"}, 0, 2},
        {Broker::Ibkr, {"lookup", "aapl", "tsla"}, 0, 4},
        {Broker::Ibkr, {"lookup", "zzz"}, 0, 2},
        {Broker::Ibkr, {"locate", "destinations"}, 0, 2},
        {Broker::Ibkr, {"locate", "list"}, 0, 2},
        {Broker::Ibkr, {"locate", "request", "aapl", "100"}, 1, 2},
        {Broker::Ibkr, {"locate", "accept", "L-1"}, 1, 2},
        {Broker::Ibkr, {"locate", "decline", "L-1"}, 1, 2},
        {Broker::Ibkr, {"order-history"}, 0, 2, cli::kOrderHistoryWindow},
        {Broker::Ibkr, {"probe-history"}, 0, 2, cli::kProbeHistoryWindow},
    };
    return rows;
}

std::uint64_t below(Rng& rng, std::uint64_t n) {
    // Gives 0 to n - 1; n must not be 0. A plain remainder depends on the generator alone, whereas
    // the standard distributions may give different values in different standard libraries.
    return rng() % n;
}

template <class T, std::size_t N>
const T& pick(Rng& rng, const std::array<T, N>& items) {
    // The reference points into the caller's array and is valid only as long as that array.
    // Several callers pass a local one and copy the element at once.
    return items[below(rng, N)];
}

// ---- DXtrade: the HTTP side and the stream --------------------------------------------------

constexpr std::array<const char*, 10> kHttpPaths = {"/",
                                                    "/api/auth/login",
                                                    "/api/instruments/info",
                                                    "/api/suggest/multiasset",
                                                    "/api/shortlocate/issue",
                                                    "/api/shortlocate/accept",
                                                    "/api/shortlocate/decline",
                                                    "/api/orders/historyToOrders",
                                                    "/api/users/settings",
                                                    "/api/"};

json route_for(const char* path) {
    // The last entry of kHttpPaths matches by prefix, so a fault on it is aimed at the whole API
    // and not at a single address. The string_view is needed because comparing two const char*
    // would compare addresses, not text.
    if (std::string_view(path) == "/api/") return {{"path_prefix", path}};
    return {{"path", path}};
}

void add_route(json& s, json route) {
    // Appends to the empty list that dxtrade_scenario() sets up.
    s["http"]["routes"].push_back(std::move(route));
}

std::string http_status(json& s, Rng& rng) {
    constexpr std::array<int, 9> statuses = {400, 401, 403, 404, 409, 429, 500, 502, 503};
    constexpr std::array<const char*, 4> bodies = {"<html><body>error</body></html>", "",
                                                   R"({"error":"Bad","message":"refused"})",
                                                   R"({"errorCode":"X1","description":"nope"})"};
    // Path, status and body are drawn independently, so any refusal may come with HTML, nothing at
    // all or either shape of JSON error, whatever the path normally returns.
    const char* path = pick(rng, kHttpPaths);
    json route = route_for(path);
    route["status"] = pick(rng, statuses);
    route["body_text"] = pick(rng, bodies);
    add_route(s, route);
    return fmt::format("{} {}", path, route["status"].get<int>());
}

std::string http_silent(json& s, Rng& rng) {
    const char* path = pick(rng, kHttpPaths);
    json route = route_for(path);
    // Ten seconds longer than the client waits for a request, so its own time limit ends the wait
    // before the late body is due.
    route["delay_ms"] = dxtrade::kRequestTimeLimit.count() + 10'000;
    route["body_text"] = "late";
    add_route(s, route);
    return path;
}

std::string http_dropped(json& s, Rng& rng) {
    const char* path = pick(rng, kHttpPaths);
    json route = route_for(path);
    route["drop"] = true;
    add_route(s, route);
    return path;
}

// The last body is past the client's 10 MiB reply limit.
std::string http_malformed(json& s, Rng& rng) {
    const char* path = pick(rng, kHttpPaths);
    // Six variants: 0 to 4 have their own case and 5 falls to default. A new case needs a larger
    // number here, or it is never drawn.
    const std::size_t which = below(rng, 6);
    json route = route_for(path);
    switch (which) {
        case 0:
            route["body_text"] = "not json at all";
            break;
        case 1:
            // The JSON breaks off right after a key, before its value.
            route["body_text"] = R"({"loginInfoTO":)";
            break;
        case 2:
            // Opens 4000 nested arrays and closes none, which tests the parser's handling of depth
            // as well as of missing ends.
            route["body_text"] = std::string(4000, '[');
            break;
        case 3:
            route["body_hex"] = "0102ff";
            break;
        case 4:
            // Well-formed JSON that names the same key twice, so the trouble lies in the meaning
            // and not in the syntax.
            route["body_text"] = R"({"a":1,"a":2})";
            break;
        default:
            // 11 MiB is 11534336 bytes, against a limit of 10485760.
            route["body_text"] = std::string(11 * 1024 * 1024, 'x');
            break;
    }
    add_route(s, route);
    return fmt::format("{} body #{}", path, which);
}

json& frames(json& s) {
    // Returns a reference into the scenario, so a push or an assignment through it changes the
    // plan itself.
    return s["stream"]["frames"];
}

int after_ms(Rng& rng) {
    // 0 to 3999 ms, so a stream fault can fall during the connect or after it.
    return static_cast<int>(below(rng, 4000));
}

std::string stream_upgrade(json& s, Rng& rng) {
    // Either no answer to the upgrade or a refusal with an HTTP status; the two keys are never set
    // together.
    if (below(rng, 2) == 0) {
        s["stream"]["drop_upgrade"] = true;
        return "upgrade dropped";
    }
    constexpr std::array<int, 4> statuses = {400, 403, 404, 503};
    const int status = pick(rng, statuses);
    s["stream"]["reject_upgrade"] = status;
    return fmt::format("upgrade refused {}", status);
}

std::string stream_ended(json& s, Rng& rng) {
    const int at = after_ms(rng);
    // These faults are appended behind the normal first frame, which has no delay, so the accounts
    // and destinations are still scheduled before the stream ends.
    switch (below(rng, 3)) {
        case 0:
            frames(s).push_back({{"after_ms", at}, {"close", {{"code", 1011}, {"reason", "bye"}}}});
            return fmt::format("close at {} ms", at);
        case 1:
            frames(s).push_back({{"after_ms", at}, {"drop", true}});
            return fmt::format("drop at {} ms", at);
        default: {
            // Drawn only in this branch. The differing number of draws does no harm, because the
            // fault maker is the last to use the generator.
            const bool stall = below(rng, 2) == 0;
            // The cut after 1000 falls inside the 3000-character payload, so the frame ends
            // incomplete.
            frames(s).push_back({{"after_ms", at},
                                 {"cut_frame", std::string(3000, 'q')},
                                 {"cut_after", 1000},
                                 {"stall", stall}});
            return fmt::format("cut at {} ms{}", at, stall ? ", stalled" : "");
        }
    }
}

std::string stream_malformed(json& s, Rng& rng) {
    // Sent as they are instead of being built from envelopes: JSON that breaks off, letters in
    // place of the leading number, a huge number before a single character, and bars with nothing
    // between them.
    constexpr std::array<const char*, 6> raw = {
        "12|{\"type\":", "abc|def|", "99999999|x", "5|{}}}}|7|[1,2]", "40|{\"type\":null}", "|||"};
    const int at = after_ms(rng);
    switch (below(rng, 4)) {
        case 0: {
            const char* text = pick(rng, raw);
            frames(s).push_back({{"after_ms", at}, {"raw", text}});
            return fmt::format("raw '{}' at {} ms", text, at);
        }
        case 1:
            frames(s).push_back({{"after_ms", at}, {"raw_hex", "7b22c328227d"}});
            return fmt::format("invalid UTF-8 at {} ms", at);
        case 2:
            frames(s).push_back({{"after_ms", at}, {"binary_hex", "ff00fe"}});
            return fmt::format("binary frame at {} ms", at);
        default:
            // All twenty share one delay, so they are due in a burst and not spread over time.
            for (int i = 0; i < 20; ++i) frames(s).push_back({{"after_ms", at}, {"ping", "p"}});
            return fmt::format("20 pings at {} ms", at);
    }
}

std::string stream_oversized(json& s, Rng& rng) {
    const int at = after_ms(rng);
    const bool stall = below(rng, 2) == 0;
    // The announced length is 67108865 bytes, one more than 64 MiB, while the payload given is
    // only 3000 characters. The client has to act on the announcement, as that much data never
    // follows.
    frames(s).push_back({{"after_ms", at},
                         {"cut_frame", std::string(3000, 'q')},
                         {"announce_bytes", 64 * 1024 * 1024 + 1},
                         {"stall", stall}});
    return fmt::format("frame over the limit at {} ms{}", at, stall ? ", stalled" : "");
}

std::string stream_silent(json& s, Rng& rng) {
    // Replaces the list instead of adding to it, so not even the account list is sent. This is the
    // case for which kDxtradeConnect includes the wait for a late account list.
    frames(s) = json::array();
    const bool tracking = below(rng, 2) == 0;
    s["stream"]["send_tracking_frame"] = tracking;
    return tracking ? "no messages" : "no frame at all";
}

// The stream's answers to the locate request and the history request.
std::string stream_reaction(json& s, Rng& rng) {
    // These answer a request and are not timed from the start, so only commands that ask for a
    // locate or a history can meet them. With other commands the fault has no effect, and the run
    // may well end with 0.
    const std::array<json, 4> items = {
        json{{"after_ms", 100}, {"close", {{"code", 1000}}}},
        json{{"after_ms", 100}, {"drop", true}},
        json{{"after_ms", 100}, {"cut_frame", std::string(2000, 'q')}, {"stall", true}},
        json{{"after_ms", 100}, {"raw_hex", "c328"}}};
    const std::size_t which = below(rng, items.size());
    s["stream"]["locate_reply"] = items[which];
    // Overwrites the good history of dxtrade_scenario() with an order whose id is a number and
    // which has no instrument, side or type.
    s["stream"]["history_reply"] = {
        {"after_ms", 100},
        {"envelopes", {envelope("ORDERS", json::array({{{"orderId", 5}, {"bad", true}}}), "A1")}}};
    return fmt::format("reaction #{}", which);
}

json dxtrade_scenario() {
    // The state without a fault: A1 is the current one of two paper accounts, and there are two
    // locate destinations, so the commands have something to show.
    json s = scenario({frame({paper_accounts("A1"), destinations_envelope({"LOCA", "LOCB"})})});
    // One completed order, as the answer to the history request of order-history and
    // probe-history.
    s["stream"]["history_reply"] = {
        {"after_ms", 200},
        {"envelopes",
         {envelope("ORDERS",
                   json::array({{{"orderId", "o-1"},
                                 {"instrument", "AAPL"},
                                 {"side", "BUY"},
                                 {"type", "LIMIT"},
                                 {"status", "COMPLETED"},
                                 {"quantity", 5},
                                 {"limitPrice", 187.5},
                                 {"transactionTime", "2024-01-15T16:00:00Z"},
                                 {"orderChainId", "ch-1"}}}),
                   "A1")}}};
    // Starts empty, so a route found here later is the planned fault.
    s["http"]["routes"] = json::array();
    return s;
}

// ---- IBKR: the TWS side ---------------------------------------------------------------------

constexpr std::array<const char*, 9> kTwsRequests = {"REQ_POSITIONS",
                                                     "REQ_ALL_OPEN_ORDERS",
                                                     "REQ_ACCOUNT_SUMMARY",
                                                     "REQ_PNL",
                                                     "REQ_MATCHING_SYMBOLS",
                                                     "REQ_CONTRACT_DATA",
                                                     "REQ_MANAGED_ACCTS",
                                                     "REQ_IDS",
                                                     "START_API"};

std::string tws_connect(json& s, Rng& rng) {
    constexpr std::array<const char*, 6> faults = {"refuse",
                                                   "close_on_accept",
                                                   "reset_on_accept",
                                                   "close_in_handshake",
                                                   "reset_in_handshake",
                                                   "silent_handshake"};
    const char* fault = pick(rng, faults);
    // A single value and not a list, because a connection attempt can fail in only one of these
    // ways.
    s["tws"]["connect_fault"] = fault;
    return fault;
}

std::string tws_request(json& s, Rng& rng) {
    constexpr std::array<const char*, 8> actions = {
        "ignore",           "close",     "reset",         "omit_end",
        "drop_mid_message", "truncated", "absurd_length", "answer"};
    // The message is drawn without regard to the command, so the rule may concern a request that
    // the run never sends. Such a run can end with 0, which the accepted statuses of a faulted run
    // allow.
    const char* message = pick(rng, kTwsRequests);
    const char* action = pick(rng, actions);
    json rule = {{"message", message}, {"action", action}};
    // This action is no failure but the normal answer held back by up to 2999 ms. The delay key
    // exists only here, and the description below uses its presence to choose between the time and
    // the action's name.
    if (std::string_view(action) == "answer") rule["delay_ms"] = below(rng, 3000);
    s["tws"]["requests"].push_back(rule);
    return fmt::format("{} {}", message,
                       rule.contains("delay_ms")
                           ? fmt::format("answered after {} ms", rule["delay_ms"].get<int>())
                           : std::string(action));
}

std::string tws_error(json& s, Rng& rng) {
    constexpr std::array<int, 10> codes = {321, 322, 354, 162, 200, 502, 504, 1100, 2110, 10089};
    const char* message = pick(rng, kTwsRequests);
    const int code = pick(rng, codes);
    // With the answer following, the client must cope with an error that does not end the request;
    // without it, the error is all that comes back.
    const bool answer = below(rng, 2) == 0;
    // The line feed inside the error text checks that a message of several lines gets through to
    // the output handling.
    s["tws"]["requests"].push_back({{"message", message},
                                    {"error", {{"code", code}, {"text", "refused\nby soak"}}},
                                    {"answer", answer}});
    return fmt::format("{} error {}{}", message, code, answer ? " then the answer" : "");
}

std::string tws_schedule(json& s, Rng& rng) {
    // Pushed by the clock and not in reply to a request, so they can arrive in the middle of
    // another exchange.
    const std::array<json, 6> items = {
        json{{"close", true}},
        json{{"reset", true}},
        json{{"error", {{"id", -1}, {"code", 1100}, {"text", "Connectivity lost"}}}},
        json{{"bytes_hex", "0000000541424300"}},
        json{{"fields", {"5", "x"}}},
        json{{"fields", {"9", "1", "oops"}}}};
    const std::size_t which = below(rng, items.size());
    // A copy, since the table is const and the chosen item still needs its time.
    json item = items[which];
    item["after_ms"] = after_ms(rng);
    s["tws"]["schedule"].push_back(item);
    return fmt::format("push #{} at {} ms", which, item["after_ms"].get<int>());
}

std::string tws_handshake_reply(json& s, Rng& rng) {
    // Three separate keys, of which one is set: a version that is not a number, raw reply bytes,
    // or a correct start delayed by up to 4999 ms.
    switch (below(rng, 3)) {
        case 0:
            s["tws"]["reply_version"] = "abc";
            return "version abc";
        case 1:
            s["tws"]["reply_hex"] = "00000003ff00ff";
            return "reply bytes ff00ff";
        default: {
            const int delay = static_cast<int>(below(rng, 5000));
            s["tws"]["start_delay_ms"] = delay;
            return fmt::format("start after {} ms", delay);
        }
    }
}

using FaultMaker = std::function<std::string(json&, Rng&)>;
// The maker must write its fault into the scenario it is given and return a text with the values
// drawn. The name is the fixed category, the text the detail of one run.
struct FaultRow {
    const char* name;
    FaultMaker make;
};

const std::vector<FaultRow>& faults(Broker broker) {
    // Separate tables per broker, because each maker writes keys that only its own broker's
    // scenario uses. A new fault changes the size of the table and with it the plans of existing
    // seeds.
    static const std::vector<FaultRow> dxtrade = {
        {"http-status", http_status},           {"http-silent", http_silent},
        {"http-dropped", http_dropped},         {"http-malformed", http_malformed},
        {"stream-upgrade", stream_upgrade},     {"stream-ended", stream_ended},
        {"stream-malformed", stream_malformed}, {"stream-oversized", stream_oversized},
        {"stream-silent", stream_silent},       {"stream-reaction", stream_reaction}};
    static const std::vector<FaultRow> ibkr = {{"tws-connect", tws_connect},
                                               {"tws-request", tws_request},
                                               {"tws-error", tws_error},
                                               {"tws-schedule", tws_schedule},
                                               {"tws-handshake", tws_handshake_reply}};
    return broker == Broker::Dxtrade ? dxtrade : ibkr;
}

milliseconds bound_for(const CommandRow& row) {
    const milliseconds connect = row.broker == Broker::Dxtrade ? kDxtradeConnect : kIbkrConnect;
    const milliseconds request = row.broker == Broker::Dxtrade
                                     ? milliseconds(dxtrade::kRequestTimeLimit)
                                     : milliseconds(ibkr::tws::kRequestTimeout);
    // Adds up the worst case: a held-up connect, every held request at its limit, the command's
    // own wait and the slack. For the DXtrade lookup of aapl and tsla this is kDxtradeConnect + 4
    // * kRequestTimeLimit + 0 + 15 s. A command that gains a request needs a higher held_requests,
    // or a slow but correct run would exceed its bound.
    return connect + row.held_requests * request + row.window + kSlack;
}

}  // namespace

std::uint64_t run_seed(std::uint64_t seed, std::uint64_t index) {
    // splitmix64: neighbouring indexes give unrelated runs.
    std::uint64_t z = seed + (index + 1) * 0x9e3779b97f4a7c15ULL;
    // Unsigned arithmetic wraps by definition, which the multiplications rely on. Each step can be
    // undone, so two different indexes under one seed never give the same result. A single run can
    // be repeated from its seed and index without going through those before it.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

SoakRun plan_run(std::uint64_t seed, bool with_faults) {
    Rng rng(seed);
    // The command is the first draw, so a seed selects the same command with and without faults.
    const CommandRow& row = commands()[below(rng, commands().size())];
    SoakRun run;
    run.broker = row.broker;
    run.args = row.args;
    run.bound = bound_for(row);
    run.scenario = row.broker == Broker::Dxtrade ? dxtrade_scenario() : ibkr::test::paper_account();
    if (row.broker == Broker::Ibkr) {
        // Both lists start empty whatever the paper account holds, so the planned fault is their
        // only entry.
        run.scenario["tws"]["requests"] = json::array();
        run.scenario["tws"]["schedule"] = json::array();
    }
    const auto& vocabulary = faults(row.broker);
    // About one run in eight has no fault: it must end exactly as documented.
    const std::size_t which = below(rng, vocabulary.size() * 8 / 7 + 1);
    if (!with_faults || which >= vocabulary.size()) {
        run.fault = "none";
        // Without a fault just the one documented status is accepted, so an unexpected success
        // counts against the run as much as a failure.
        run.statuses = {row.clean_status};
        return run;
    }
    run.fault = vocabulary[which].name;
    run.detail = vocabulary[which].make(run.scenario, rng);
    // A fault may go unnoticed or be reported, so both 0 and 1 are accepted. Any other status,
    // such as that of a crash, is not.
    run.statuses = {0, 1};
    return run;
}

std::string command_text(const SoakRun& run) {
    std::string text = broker_name(run.broker);
    // Joined with spaces and without quoting, as in "dxtrade lookup aapl tsla". This is text for a
    // reader; run.args stays the form to execute.
    for (const auto& arg : run.args) text += " " + arg;
    return text;
}

const char* broker_name(Broker broker) {
    return broker == Broker::Dxtrade ? "dxtrade" : "ibkr";
}

}  // namespace corvdesk::test::soak
