// The client against corvdesk-sim's TWS side: every operation, error routing, bounded waits,
// a lost connection and the two subscriptions.
#include "core/ibkr/tws/tws_client.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/ibkr/tws/decoder.hpp"
#include "core/ibkr/tws/tcp_link.hpp"
#include "support/eventually.hpp"
#include "support/sim_process.hpp"

namespace corvdesk::ibkr::tws {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Hang guard for waits on pushed messages; a passing run never comes near it.
constexpr auto kPushGuard = 20s;

// A working limit order of the scenario's book, with its order state and status fields.
json sell_order_7(const std::string& status, json order_status) {
    // order_status is passed on as given. With {"filled", 10} the snapshot test reads 40
    // remaining, the 50 ordered less the 10 filled, although no remaining quantity is written
    // here.
    return {
        {"order_id", 7},          {"symbol", "AAPL"},    {"action", "SELL"},
        {"quantity", 50},         {"order_type", "LMT"}, {"limit_price", 190.5},
        {"account", "DU1234567"}, {"status", status},    {"order_status", std::move(order_status)}};
}

// The scenario that most tests start from; a test that needs more adds keys to its own copy. The
// values are compared exactly further down, so a change here shows in several tests. Order 7
// carries a status and order 8 has order_status false, which is why a fetch of the open orders
// gives three messages and not four.
json base_tws() {
    return {
        {"accounts_text", "DU1234567,DU7654321,"},
        {"next_valid_id", 1001},
        {"positions", json::array({{{"account", "DU1234567"},
                                    {"con_id", 76792991},
                                    {"symbol", "TSLA"},
                                    {"exchange", "NASDAQ"},
                                    {"position", 500},
                                    {"avg_cost", 196.77}},
                                   {{"account", "DU7654321"},
                                    {"con_id", 265598},
                                    {"symbol", "AAPL"},
                                    {"position", -0.5},
                                    {"avg_cost", 150.25}}})},
        {"open_orders", json::array({sell_order_7("Submitted", {{"filled", 10}}),
                                     {{"order_id", 8},
                                      {"symbol", "TSLA"},
                                      {"account", "DU1234567"},
                                      {"status", "PreSubmitted"},
                                      {"order_status", false}}})},
        {"account_summary", json::array({{{"account", "DU1234567"},
                                          {"tag", "NetLiquidation"},
                                          {"value", "100000.50"},
                                          {"currency", "USD"}},
                                         {{"account", "DU1234567"},
                                          {"tag", "AccountType"},
                                          {"value", "INDIVIDUAL"},
                                          {"currency", ""}}})},
        {"pnl", json::array({{{"account", "DU1234567"},
                              {"daily", 12.5},
                              {"unrealized", 250.75},
                              {"realized", nullptr},
                              {"updates", json::array({{{"after_ms", 50}, {"daily", 20.0}}})}}})},
        {"symbols", json::array({{{"con_id", 265598},
                                  {"symbol", "AAPL"},
                                  {"primary_exchange", "NASDAQ"},
                                  {"description", "APPLE INC"},
                                  {"long_name", "APPLE INC"},
                                  {"derivative_sec_types", json::array({"CFD", "OPT"})}},
                                 {{"con_id", 76792991},
                                  {"symbol", "TSLA"},
                                  {"primary_exchange", "NASDAQ"},
                                  {"description", "TESLA INC"},
                                  {"long_name", "TESLA INC"}}})},
    };
}

// Wraps a scenario under the "tws" key and runs a simulator on it. The tests declare it before the
// client, so on leaving a test the client is destroyed first and its server is still there at that
// moment.
struct SimTws {
    explicit SimTws(json tws) : sim(json{{"tws", std::move(tws)}}) {}
    // The port is asked of the simulator and not fixed here, so the address belongs to this very
    // instance.
    std::string address() const { return "127.0.0.1:" + std::to_string(sim.tws_port()); }
    test::SimProcess sim;
};

// Connects with client id 2001, which other tests look for in the recorded messages. A failure is
// reported with EXPECT because ASSERT can't be used in a function that returns a value; the caller
// gets a null pointer and has to check it before going on.
std::shared_ptr<TwsClient> connected(const SimTws& tws, ConnectOptions options = {}) {
    auto client = TwsClient::connect(tws.address(), 2001, options);
    EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().text);
    return client ? *client : nullptr;
}

// Collects the client's warning lines (written from its I/O thread).
struct Warnings {
    // Guards lines, which the client's I/O thread appends to while the test thread reads.
    std::mutex mutex;
    std::vector<std::string> lines;
    // Replaces the warn callback of base and keeps its other settings. The callback holds a
    // pointer to this object, so the object must stay in place and outlive the client that uses
    // the options.
    ConnectOptions options(ConnectOptions base = {}) {
        base.warn = [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
        return base;
    }
    // Returns a copy made under the lock, so the caller can compare it while warnings may still
    // arrive. The collected lines stay where they are.
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Waits for the next pushed order message (the subscription cannot block).
std::optional<OrderMessage> next_order_message(OrderUpdates& updates) {
    // An empty result means that the stream ended or that the guard time ran out; callers assert
    // on it before they look at the message.
    std::optional<OrderMessage> next;
    test::eventually(
        [&] {
            // The message is taken before the end is looked at, so one that is already queued is
            // returned even if the stream has ended by then.
            next = updates.try_next();
            return next || updates.ended();
        },
        kPushGuard);
    return next;
}

// The recorded client messages of one name once at least `count` have arrived.
std::vector<json> recorded(const test::SimProcess& sim, std::string_view name,
                           std::size_t count = 1) {
    // The simulator is a separate process, so a client call can return before the message it sent
    // has been recorded; hence the polling. If the guard time runs out, the shorter list is
    // returned and the caller's size check fails. With a count of 0 the first look is enough,
    // which suits a check that nothing was sent.
    std::vector<json> found;
    test::eventually(
        [&] {
            // The whole list is fetched again on each pass and replaces the previous one, so
            // nothing is counted twice and more than count messages may come back.
            found = sim.tws_messages(name);
            return found.size() >= count;
        },
        kPushGuard);
    return found;
}

TEST(TwsClientSim, ConnectSendsTheHandshakeAndReturnsTheManagedAccounts) {
    SimTws tws(base_tws());
    ASSERT_TRUE(tws.sim.ok()) << tws.sim.error();
    auto client = connected(tws);
    ASSERT_TRUE(client);
    // The simulator's answer when the scenario names no server_version; it is also the top of the
    // supported range 157..176.
    EXPECT_EQ(client->server_version(), 176);

    const auto accounts = client->managed_accounts();
    ASSERT_TRUE(accounts.has_value()) << accounts.error().text;
    // The scenario's text ends in a comma, "DU1234567,DU7654321,", and that must not produce a
    // third, empty account.
    EXPECT_EQ(*accounts, (std::vector<std::string>{"DU1234567", "DU7654321"}));
    // Counting starts at the scenario's next_valid_id, 1001, and each call uses up one id, so two
    // orders can't be given the same one.
    EXPECT_EQ(client->next_order_id(), 1001);
    EXPECT_EQ(client->next_order_id(), 1002);

    std::string handshake_hex;
    for (const auto& line : tws.sim.record_lines()) {
        if (line.value("kind", "") == "tws-handshake") handshake_hex = line.value("hex", "");
    }
    // Just the beginning is compared, so whatever the handshake carries after this prefix has no
    // influence on the test.
    EXPECT_TRUE(handshake_hex.starts_with("4150490000000009763135372e2e313736")) << handshake_hex;
    const auto start = recorded(tws.sim, "START_API");
    ASSERT_EQ(start.size(), 1u);
    // The third field is the client id that connected() passed in. Comparing the whole array also
    // fixes the number of fields and their order.
    EXPECT_EQ(start[0]["raw"], json({"71", "2", "2001", ""}));
    EXPECT_EQ(start[0]["problems"], json::array());
}

TEST(TwsClientSim, ConnectFailuresNameTheirCause) {
    struct Case {
        json tws;
        std::string text;
        std::optional<std::int32_t> code = {};
        // Short only where the time-out is the point; elsewhere the default bounds a hang.
        std::chrono::milliseconds handshake_timeout = kTwsHandshakeTimeout;
    };
    // Each text is a part to look for in the error, not the whole of it. Versions 156 and 177 lie
    // just outside the range on either side. A code is expected in the last case alone, where TWS
    // itself refuses with error 326; the other failures are found by the client or the socket and
    // have none. With start_delay_ms the handshake succeeds and the order id is what fails to
    // come, so the message is a different one.
    const Case cases[] = {
        {{{"connect_fault", "refuse"}}, "Connection refused"},
        {{{"connect_fault", "close_in_handshake"}}, "failed to fill whole buffer"},
        {{{"connect_fault", "reset_in_handshake"}}, "connection reset"},
        {{{"connect_fault", "silent_handshake"}}, "handshake timed out after 300 ms", {}, 300ms},
        {{{"start_delay_ms", 60'000}}, "no next valid order id after START_API", {}, 3s},
        {{{"reply_version", 156}}, "server version 156 is outside the supported range 157..176"},
        {{{"reply_version", 177}}, "server version 177 is outside the supported range"},
        {{{"reply_version", "abc"}}, "malformed handshake reply"},
        {{{"reply_hex", "7fffffff00"}}, "exceeds the maximum"},
        {{{"reply_version", ""}}, "malformed handshake reply from the server (no version)"},
        // Part of a reply, then nothing: not the dialog that waits for a click.
        {{{"reply_hex", "00000021313736"}},
         "handshake timed out after 300 ms: the version reply from TWS/Gateway arrived only in "
         "part",
         {},
         300ms},
        {{{"clients_in_use", {2001}}},
         "Unable to connect as the client id is already in use. Retry with a unique client id.",
         326},
    };
    // A connect fault belongs to the whole scenario, so a new simulator is started per case. The
    // scenarios hold nothing of base_tws, because no case gets as far as a request.
    for (const Case& c : cases) {
        SimTws tws(c.tws);
        ASSERT_TRUE(tws.sim.ok()) << tws.sim.error();
        ConnectOptions options;
        options.handshake_timeout = c.handshake_timeout;
        const auto client = TwsClient::connect(tws.address(), 2001, options);
        ASSERT_FALSE(client.has_value()) << c.tws.dump();
        EXPECT_TRUE(contains(client.error().text, c.text)) << client.error().text;
        EXPECT_EQ(client.error().code, c.code) << c.tws.dump();
    }
}

TEST(TwsClientSim, ConnectionEndedBeforeTheHandshakeReadsAsARejection) {
    // Whether the peer's end shows as an end of stream or a reset depends on timing; either text
    // is one the connector recognises as a rejected connection.
    for (const char* fault : {"close_on_accept", "reset_on_accept"}) {
        // The fault is the entire scenario; the connection ends before accounts or orders could
        // matter.
        SimTws tws(json{{"connect_fault", fault}});
        ASSERT_TRUE(tws.sim.ok()) << tws.sim.error();
        const auto client = TwsClient::connect(tws.address(), 2001);
        ASSERT_FALSE(client.has_value()) << fault;
        const std::string& text = client.error().text;
        EXPECT_TRUE(contains(text, "fill whole buffer") || contains(text, "connection reset"))
            << fault << ": " << text;
    }
}

TEST(TwsClientSim, WorksAtTheLowEndOfTheVersionRange) {
    json scenario = base_tws();
    // Overrides the version that the simulator otherwise reports, so the client has to use the
    // message layouts of the oldest server it supports.
    scenario["server_version"] = 157;
    SimTws tws(scenario);
    auto client = connected(tws);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->server_version(), 157);

    const auto orders = client->all_open_orders();
    ASSERT_TRUE(orders.has_value()) << orders.error().text;
    // Order 7, its status and order 8, the same count as at version 176.
    EXPECT_EQ(orders->size(), 3u);
    const auto details = client->contract_details(stock_contract("AAPL"));
    ASSERT_TRUE(details.has_value()) << details.error().text;
    ASSERT_EQ(details->size(), 1u);
    EXPECT_EQ(details->front().contract.con_id, 265598);
    const auto samples = client->matching_symbols("AAP");
    ASSERT_TRUE(samples.has_value());
    ASSERT_EQ(samples->size(), 1u);
    EXPECT_EQ(samples->front().description, "");  // no descriptions before 176

    // A market order has no limit price, so the optional is empty, unlike the LMT order placed in
    // the order updates test.
    OrderRequest order{"BUY", 7, "MKT", std::nullopt, "DAY", "DU1234567"};
    ASSERT_TRUE(client->place_order(client->next_order_id(), stock_contract("AAPL"), order));
    // No order 999 exists, yet the call must succeed: its result tells whether the cancel could be
    // sent, and the server's verdict comes later on the returned subscription.
    ASSERT_TRUE(client->cancel_order(999).has_value());
    const auto placed = recorded(tws.sim, "PLACE_ORDER");
    ASSERT_EQ(placed.size(), 1u);
    // The number of fields depends on the server version: 110 at 157 against 115 at 176 in the
    // order updates test. Too many or too few would shift what the server reads after them.
    EXPECT_EQ(placed[0]["raw"].size(), 110u);
    EXPECT_EQ(placed[0]["problems"], json::array());
    const auto cancel = recorded(tws.sim, "CANCEL_ORDER");
    ASSERT_EQ(cancel.size(), 1u);
    EXPECT_EQ(cancel[0]["raw"], json({"4", "1", "999"}));
}

TEST(TwsClientSim, SnapshotsArriveWholeAndInOrder) {
    SimTws tws(base_tws());
    auto client = connected(tws);
    ASSERT_TRUE(client);

    const auto positions = client->positions();
    ASSERT_TRUE(positions.has_value()) << positions.error().text;
    ASSERT_EQ(positions->size(), 2u);
    EXPECT_EQ((*positions)[0].contract.symbol, "TSLA");
    EXPECT_EQ((*positions)[0].contract.exchange, "NASDAQ");
    EXPECT_EQ((*positions)[0].position, 500);
    EXPECT_EQ((*positions)[1].account, "DU7654321");
    EXPECT_EQ((*positions)[1].position, -0.5);
    EXPECT_EQ((*positions)[1].avg_cost, 150.25);
    // In the TWS protocol REQ_POSITIONS is a subscription that goes on sending changes, so a
    // one-time fetch has to cancel it. The cancel may be recorded after positions() has returned,
    // and recorded() waits for it.
    EXPECT_EQ(recorded(tws.sim, "CANCEL_POSITIONS").size(), 1u);

    const auto orders = client->all_open_orders();
    ASSERT_TRUE(orders.has_value()) << orders.error().text;
    ASSERT_EQ(orders->size(), 3u);  // order 7 with its status, order 8 without
    // std::get throws if the entry is of the other kind, so these lines also check that open
    // orders and statuses alternate as sent: order 7, its status, order 8.
    const auto& first = std::get<OpenOrder>((*orders)[0]);
    EXPECT_EQ(first.order_id, 7);
    EXPECT_EQ(first.action, "SELL");
    EXPECT_EQ(first.limit_price, 190.5);
    EXPECT_EQ(first.status, "Submitted");
    const auto& status = std::get<OrderStatus>((*orders)[1]);
    EXPECT_EQ(status.order_id, 7);
    EXPECT_EQ(status.filled, 10);
    // 50 ordered less 10 filled; the scenario gives the filled quantity alone.
    EXPECT_EQ(status.remaining, 40);
    EXPECT_EQ(std::get<OpenOrder>((*orders)[2]).order_id, 8);

    const auto summary = client->account_summary("All", "NetLiquidation,AccountType");
    ASSERT_TRUE(summary.has_value()) << summary.error().text;
    ASSERT_EQ(summary->size(), 2u);
    EXPECT_EQ((*summary)[0].value, "100000.50");
    EXPECT_GE((*summary)[0].request_id, kFirstRequestId);
    EXPECT_EQ((*summary)[1].currency, "");
    const auto cancels = recorded(tws.sim, "CANCEL_ACCOUNT_SUMMARY");
    ASSERT_EQ(cancels.size(), 1u);
    // The cancel has to name the id under which the summary was requested, or the server could not
    // tell which one to stop. The rows carry that id, so it is read from the first of them.
    EXPECT_EQ(cancels[0]["raw"][2], std::to_string((*summary)[0].request_id));

    const auto samples = client->matching_symbols("AAP");
    ASSERT_TRUE(samples.has_value()) << samples.error().text;
    // The pattern "AAP" fits AAPL and not TSLA, so one of the scenario's two symbols comes back.
    ASSERT_EQ(samples->size(), 1u);
    EXPECT_EQ(samples->front().contract.con_id, 265598);
    EXPECT_EQ(samples->front().description, "APPLE INC");
    EXPECT_EQ(samples->front().derivative_sec_types, (std::vector<std::string>{"CFD", "OPT"}));

    const auto details = client->contract_details(stock_contract("TSLA"));
    ASSERT_TRUE(details.has_value()) << details.error().text;
    ASSERT_EQ(details->size(), 1u);
    EXPECT_EQ(details->front().long_name, "TESLA INC");
    // Neither the tick nor the time zone is in the scenario; both are values the simulator fills
    // in by itself.
    EXPECT_EQ(details->front().min_tick, 0.01);
    EXPECT_EQ(details->front().time_zone_id, "US/Eastern");
}

TEST(TwsClientSim, ConcurrentPositionFetchesDoNotMix) {
    json scenario = base_tws();
    // A change of position is pushed as well, with the symbol LATE. POSITION messages carry no
    // request id, so nothing in the message tells a fetch that the row isn't part of its own
    // answer; the client must keep it out by other means.
    scenario["position_updates"] = json::array(
        {{{"after_ms", 0}, {"account", "DU1234567"}, {"symbol", "LATE"}, {"position", 1}}});
    SimTws tws(scenario);
    auto client = connected(tws);
    ASSERT_TRUE(client);
    std::vector<std::future<TwsResult<std::vector<PositionEntry>>>> fetches;
    for (int i = 0; i < 4; ++i) {
        // launch::async gives each fetch its own thread, where the default policy could run them
        // one after another inside get(). Capturing client by reference works because the futures
        // are destroyed before it and their destructors wait for the threads.
        fetches.push_back(std::async(std::launch::async, [&] { return client->positions(); }));
    }
    for (auto& fetch : fetches) {
        const auto positions = fetch.get();
        ASSERT_TRUE(positions.has_value()) << positions.error().text;
        // Exactly the scenario's two rows: a third would be LATE or a row of another fetch, and
        // fewer would mean that another fetch had taken one.
        ASSERT_EQ(positions->size(), 2u);
        EXPECT_EQ((*positions)[0].contract.symbol, "TSLA");
        EXPECT_EQ((*positions)[1].contract.symbol, "AAPL");
    }
}

TEST(TwsClientSim, ErrorsEndTheRequestTheyName) {
    json scenario = base_tws();
    // One rule per way an error can go. The first applies to the symbol HALT alone, so the request
    // for NOPE gets past it. The second sends an error and, through answer, the normal rows too.
    // The third is used up after one request, which lets the second search succeed.
    scenario["requests"] = json::array({
        {{"message", "REQ_CONTRACT_DATA"},
         {"match", {{"symbol", "HALT"}}},
         {"error", {{"code", 321}, {"text", "Error validating request.-'bW' : cause - halted"}}}},
        {{"message", "REQ_ACCOUNT_SUMMARY"},
         {"error", {{"code", 2109}, {"text", "Order Event Warning"}}},
         {"answer", true}},
        {{"message", "REQ_MATCHING_SYMBOLS"},
         {"times", 1},
         {"error", {{"code", 100}, {"text", "Max rate of messages per second has been exceeded"}}}},
    });
    SimTws tws(scenario);
    auto client = connected(tws);
    ASSERT_TRUE(client);

    const auto halted = client->contract_details(stock_contract("HALT"));
    ASSERT_FALSE(halted.has_value());
    // Compares text and code together, so the server's wording has to come through unchanged,
    // quotes included.
    EXPECT_EQ(halted.error(), (TwsError{"Error validating request.-'bW' : cause - halted", 321}));

    const auto unknown = client->contract_details(stock_contract("NOPE"));
    ASSERT_FALSE(unknown.has_value());
    // NOPE is not among the scenario's symbols, and the simulator answers 200 of its own accord,
    // without a rule.
    EXPECT_EQ(unknown.error().code, 200);
    EXPECT_EQ(unknown.error().text, "No security definition has been found for the request");

    // A notice naming the request leaves it running.
    const auto summary = client->account_summary("All", "NetLiquidation");
    ASSERT_TRUE(summary.has_value()) << summary.error().text;
    // Both rows of the scenario arrive although one tag was asked for: the simulator doesn't
    // filter by tag here, and neither does the client.
    EXPECT_EQ(summary->size(), 2u);

    const auto paced = client->matching_symbols("A");
    ASSERT_FALSE(paced.has_value());
    EXPECT_EQ(paced.error().code, 100);
    EXPECT_TRUE(client->matching_symbols("A").has_value());  // the connection goes on
}

TEST(TwsClientSim, StalledRequestEndsAfterTheRequestTimeOut) {
    json scenario = base_tws();
    // Each rule is used up by one request, so the first of each kind stalls and the repeat at the
    // end of the test is answered.
    scenario["requests"] =
        json::array({{{"message", "REQ_POSITIONS"}, {"times", 1}, {"action", "ignore"}},
                     {{"message", "REQ_CONTRACT_DATA"}, {"times", 1}, {"action", "ignore"}}});
    SimTws tws(scenario);
    ConnectOptions options;
    // Short enough to keep the test quick, long enough for the answered requests on a busy machine.
    options.request_timeout = 2s;
    auto client = connected(tws, options);
    ASSERT_TRUE(client);

    const auto stalled = client->positions();
    ASSERT_FALSE(stalled.has_value());
    // The error states the limit in milliseconds, so 2s reads as 2000 ms.
    EXPECT_EQ(stalled.error().text, "TWS did not answer the positions request within 2000 ms");
    // Contract details are requested by id and positions are not, so both ways of waiting for an
    // answer are put through a time-out.
    const auto stalled_details = client->contract_details(stock_contract("AAPL"));
    ASSERT_FALSE(stalled_details.has_value());
    EXPECT_TRUE(contains(stalled_details.error().text, "contract details request within 2000 ms"));

    // Later requests are answered as usual.
    EXPECT_TRUE(client->positions().has_value());
    EXPECT_TRUE(client->contract_details(stock_contract("AAPL")).has_value());
}

TEST(TwsClientSim, LostConnectionWakesEveryWaitingCall) {
    json scenario = base_tws();
    // Without times the rules hold for as long as the simulator runs, so these three requests can
    // end in no other way than by the loss or by their time-out.
    scenario["requests"] =
        json::array({{{"message", "REQ_POSITIONS"}, {"action", "ignore"}},
                     {{"message", "REQ_CONTRACT_DATA"}, {"action", "ignore"}},
                     {{"message", "REQ_ALL_OPEN_ORDERS"}, {"action", "ignore"}}});
    SimTws tws(scenario);
    auto client = connected(tws);  // the default 20 s request time-out
    ASSERT_TRUE(client);
    // Both subscriptions are opened while the connection still stands, so that the loss has
    // something to end.
    auto updates = client->order_updates();
    auto pnl = client->pnl("DU1234567", "");
    ASSERT_TRUE(pnl.has_value());

    auto positions = std::async(std::launch::async, [&] { return client->positions(); });
    auto details = std::async(std::launch::async,
                              [&] { return client->contract_details(stock_contract("AAPL")); });
    auto orders = std::async(std::launch::async, [&] { return client->all_open_orders(); });
    // The kill has to wait until all three requests are recorded. Otherwise a thread could start
    // late and fail on a connection already gone, and the test would not show that a waiting call
    // is woken.
    ASSERT_EQ(recorded(tws.sim, "REQ_POSITIONS").size(), 1u);
    ASSERT_EQ(recorded(tws.sim, "REQ_CONTRACT_DATA").size(), 1u);
    ASSERT_EQ(recorded(tws.sim, "REQ_ALL_OPEN_ORDERS").size(), 1u);
    tws.sim.kill();

    // Taken after the kill, so starting the threads and recording the requests don't count. With
    // the default time-out of 20 s the calls have 10 s to return.
    const auto started = std::chrono::steady_clock::now();
    const auto lost = [](const auto& result) {
        return !result.has_value() && contains(result.error().text, "connection to TWS lost");
    };
    EXPECT_TRUE(lost(positions.get()));
    EXPECT_TRUE(lost(details.get()));
    EXPECT_TRUE(lost(orders.get()));
    // Well before the request time-out: the loss woke them, not their clocks.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kRequestTimeout / 2);

    // Subscriptions end too, and later calls fail at once with the same cause.
    while ((*pnl)->next()) {
    }
    // Messages queued before the loss may still be handed out, so the queue is emptied before the
    // end is checked.
    while (updates->try_next()) {
    }
    EXPECT_TRUE(updates->ended());
    // This call was never sent before the loss, so its error shows that the client keeps the cause
    // and gives it to later callers too.
    const auto after = client->managed_accounts();
    ASSERT_FALSE(after.has_value());
    EXPECT_TRUE(contains(after.error().text, "connection to TWS lost"));
}

TEST(TwsClientSim, BrokenAnswersEndTheConnectionWithTheirCause) {
    struct Case {
        std::string action;
        std::string text;
    };
    // Three ways to spoil the answer to REQ_POSITIONS: the stream stops inside a message, the
    // socket is reset, or a length comes that the client refuses. The waiting call gets the cause,
    // not a plain time-out.
    const Case cases[] = {
        {"drop_mid_message",
         "connection to TWS lost: connection closed by the server in the middle of a message"},
        {"reset", "connection reset"},
        {"absurd_length", "exceeds the maximum"},
    };
    for (const Case& c : cases) {
        json scenario = base_tws();
        scenario["requests"] = json::array({{{"message", "REQ_POSITIONS"}, {"action", c.action}}});
        SimTws tws(scenario);
        auto client = connected(tws);
        ASSERT_TRUE(client);
        const auto positions = client->positions();
        ASSERT_FALSE(positions.has_value()) << c.action;
        EXPECT_TRUE(contains(positions.error().text, c.text)) << positions.error().text;
    }
}

// A message that cannot be read is skipped with one line; everything else goes on.
TEST(TwsClientSim, AnUnreadableMessageIsSkippedAlone) {
    json scenario = base_tws();
    // Field 26 (the perm id) is not a number.
    const json bad_order = {
        {"fields", {"5",     "9",   "265598",    "AAPL", "STK", "",    "0",   "?",   "",
                    "SMART", "USD", "AAPL",      "NMS",  "BUY", "100", "MKT", "0.0", "0.0",
                    "DAY",   "",    "DU1234567", "",     "0",   "",    "100", "x"}}};
    // Inserted between orders 7 and 8, so that the message before it and the one after it both
    // have to survive the skip.
    scenario["open_orders"].insert(scenario["open_orders"].begin() + 1, bad_order);
    scenario["requests"] = json::array({{{"message", "REQ_POSITIONS"}, {"action", "truncated"}}});
    SimTws tws(scenario);
    // Declared before the client and therefore destroyed after it, as the client's callback writes
    // into this object.
    Warnings warnings;
    auto client = TwsClient::connect(tws.address(), 2001, warnings.options());
    ASSERT_TRUE(client.has_value()) << client.error().text;

    const auto orders = (*client)->all_open_orders();
    ASSERT_TRUE(orders.has_value()) << orders.error().text;
    ASSERT_EQ(orders->size(), 3u);  // order 7 and its status, order 8
    EXPECT_EQ(std::get<OpenOrder>((*orders)[0]).order_id, 7);
    EXPECT_EQ(std::get<OpenOrder>((*orders)[2]).order_id, 8);
    // The first POSITION comes with half its fields: the other one arrives.
    const auto positions = (*client)->positions();
    ASSERT_TRUE(positions.has_value()) << positions.error().text;
    // One of the two positions was cut short and dropped. The fetch still succeeds, so a caller
    // learns of the gap from the warning line and not from the result.
    ASSERT_EQ(positions->size(), 1u);
    EXPECT_EQ(positions->front().account, "DU7654321");
    EXPECT_TRUE((*client)->connected());
    // Fields are counted from 1, starting with the message's own number: 'x' is the 26th entry of
    // bad_order. The POSITION broke off after eight fields, so the ninth is the first one missing.
    // The exact comparison also proves that nothing else was warned about.
    EXPECT_EQ(warnings.taken(),
              (std::vector<std::string>{
                  "[ibkr] WARNING: skipped an OPEN_ORDER that could not be read: field 26: 'x' is "
                  "not an integer",
                  "[ibkr] WARNING: skipped a POSITION that could not be read: field 9: missing; "
                  "the message is cut short"}));
}

// A request that times out after TWS said it lost its own connection names that notice, until
// a notice says the connection is back.
TEST(TwsClientSim, TimeOutsNameTheStandingConnectivityNotice) {
    struct Case {
        json notices;
        std::string suffix;
    };
    const json lost = {{"code", 1100}, {"text", "Connectivity between IB and TWS has been lost."}};
    const json broken = {{"code", 2110},
                         {"text",
                          "Connectivity between TWS and server is broken. It will be "
                          "restored automatically."}};
    // In order: 1100 stands and is named; 1102 takes it back, so nothing is added; 2157 concerns a
    // data farm and is never named; 2158 is good news about a data farm and must not clear the
    // 2110 before it. The last two keep farm notices apart from those about the connection itself.
    const Case cases[] = {
        {json::array({lost}),
         " (TWS reported 1100: Connectivity between IB and TWS has been lost.)"},
        {json::array({lost, {{"code", 1102}, {"text", "restored, data maintained"}}}), ""},
        {json::array({{{"code", 2157}, {"text", "Sec-def data farm connection is broken:secdefil"}},
                      {{"code", 2158}, {"text", "Sec-def data farm connection is OK:secdefil"}}}),
         ""},
        {json::array({broken, {{"code", 2158}, {"text", "Sec-def data farm connection is OK"}}}),
         " (TWS reported 2110: Connectivity between TWS and server is broken. It will be restored "
         "automatically.)"},
    };
    for (const Case& c : cases) {
        json scenario = base_tws();
        scenario["notices"] = c.notices;
        // The request is never answered, so each case runs into the time-out and its error text
        // can be examined.
        scenario["requests"] = json::array({{{"message", "REQ_POSITIONS"}, {"action", "ignore"}}});
        SimTws tws(scenario);
        ConnectOptions options;
        options.request_timeout = 500ms;
        auto client = connected(tws, options);
        ASSERT_TRUE(client);
        // The notices come before the accounts' answer: once it is in, they are too.
        ASSERT_TRUE(client->managed_accounts().has_value());
        const auto positions = client->positions();
        ASSERT_FALSE(positions.has_value());
        // Compared for equality, not as a part, so an empty suffix proves that no notice was
        // added.
        EXPECT_EQ(positions.error().text,
                  "TWS did not answer the positions request within 500 ms" + c.suffix);
    }
}

// A frame that starts and never completes ends the connection after one request's bound, so
// later requests fail at once instead of each waiting its own.
TEST(TwsClientSim, AStalledFrameEndsTheConnection) {
    json scenario = base_tws();
    // The frame announces a length of 100000 and the rest doesn't follow. The error expected below
    // is a stall and not "exceeds the maximum", so this length has to stay under the client's
    // limit; a larger one would test the other failure.
    scenario["requests"] = json::array(
        {{{"message", "REQ_POSITIONS"}, {"action", "absurd_length"}, {"length", 100000}}});
    SimTws tws(scenario);
    ConnectOptions options;
    options.request_timeout = 500ms;
    auto client = connected(tws, options);
    ASSERT_TRUE(client);

    // The request whose answer may sit in the stalled frame is told of the stall, not of a
    // missing answer, however the two bounds fall; the connection is over by the frame's.
    const auto positions = client->positions();
    ASSERT_FALSE(positions.has_value());
    EXPECT_EQ(positions.error().text,
              "connection to TWS stalled: a message began to arrive and did not complete within "
              "500 ms");
    // The connection is over at this point, so the second request must return at once with the
    // stored cause. Its text names the stall again, although this request had no part in it.
    const auto started = std::chrono::steady_clock::now();
    const auto details = client->contract_details(stock_contract("AAPL"));
    ASSERT_FALSE(details.has_value());
    EXPECT_EQ(details.error().text,
              "connection to TWS stalled: a message began to arrive and did not complete within "
              "500 ms");
    EXPECT_FALSE(client->connected());
    EXPECT_LT(std::chrono::steady_clock::now() - started, kRequestTimeout / 2);
}

TEST(TwsClientSim, BoundedRequestsEndAtTheBoundAndNameIt) {
    json scenario = base_tws();
    // The first positions request is answered after a minute, far beyond the bound of 300 ms and
    // also beyond the default request time-out.
    scenario["requests"] =
        json::array({{{"message", "REQ_POSITIONS"}, {"times", 1}, {"delay_ms", 60'000}}});
    SimTws tws(scenario);
    auto client = connected(tws);
    ASSERT_TRUE(client);

    // The bound is a point in time shared by the requests that follow, not a span for each of
    // them. The second argument takes the place of the milliseconds in the error text.
    client->bound_requests(std::chrono::steady_clock::now() + 300ms, "the test's bound");
    // This wait uses up the bound, so the next request starts when it has already passed.
    const auto positions = client->positions();
    ASSERT_FALSE(positions.has_value());
    EXPECT_EQ(positions.error().text,
              "TWS did not answer the positions request within the test's bound");
    // Past the bound a request fails without being sent.
    const auto details = client->contract_details(stock_contract("AAPL"));
    ASSERT_FALSE(details.has_value());
    EXPECT_EQ(details.error().text,
              "TWS did not answer the contract details request within the test's bound");
    // A count of 0 makes recorded() return what is there at once; waiting for a message that must
    // not come would take the whole guard time.
    EXPECT_TRUE(recorded(tws.sim, "REQ_CONTRACT_DATA", 0).empty());

    // Without a bound the usual request time-out applies again, and the same request that has just
    // failed is sent and answered.
    client->bound_requests(std::nullopt);
    EXPECT_TRUE(client->contract_details(stock_contract("AAPL")).has_value());
}

TEST(TwsClientSim, MatchingSymbolsRequestsAreSpaced) {
    SimTws tws(base_tws());
    ConnectOptions options;
    options.matching_symbols_spacing = 300ms;
    auto client = connected(tws, options);
    ASSERT_TRUE(client);
    const auto started = std::chrono::steady_clock::now();
    for (const char* pattern : {"A", "T", "X"}) {
        EXPECT_TRUE(client->matching_symbols(pattern).has_value()) << pattern;
    }
    // Three requests have two gaps between them, and 2 x 300 ms gives 600 ms. The first one need
    // not wait, so 900 ms would be too much to ask.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 600ms);
}

// What a server sends cannot grow what the client keeps: order updates beyond the queue's room
// drop the oldest (and are counted), and a huge matching-symbols answer keeps its first 16.
TEST(TwsClientSim, WhatIsKeptIsBoundedWhateverArrives) {
    json scenario = base_tws();
    // 2'000 updates more than the queue can hold, so the number of dropped ones is known exactly,
    // whatever the capacity is set to.
    const std::size_t flood = kOrderUpdateCapacity + 2'000;
    scenario["schedule"] = json::array(
        {{{"after_ms", 0},
          {"repeat", flood},
          {"order_status", {{"order_id", 7}, {"status", "Submitted"}, {"filled", 1}}}}});
    scenario["samples_repeat"] = 10'000;
    SimTws tws(scenario);
    auto client = connected(tws);
    ASSERT_TRUE(client);
    // Answered after the flood: every status of it has been routed by then.
    ASSERT_TRUE(client->managed_accounts().has_value());
    // Opened after the flood and still holding its messages: the client queues order updates from
    // the connect on, so those that arrive before the first reader count against the capacity too.
    auto updates = client->order_updates();
    // The flood less the capacity leaves 2'000. The scenario pushes no other order message, and
    // one more would make this count wrong.
    EXPECT_EQ(updates->take_dropped(), flood - kOrderUpdateCapacity);
    std::size_t queued = 0;
    while (updates->try_next()) ++queued;
    // The queue is exactly full: the overflow removed as many updates as it had to and no more.
    EXPECT_EQ(queued, kOrderUpdateCapacity);

    const auto samples = client->matching_symbols("AAPL");
    ASSERT_TRUE(samples.has_value()) << samples.error().text;
    // The simulator repeats its samples 10'000 times and the client stops keeping them at its
    // limit. The answer is still a success, with its first entry intact.
    EXPECT_EQ(samples->size(), kMaxSymbolSamplesKept);
    EXPECT_EQ(samples->front().contract.symbol, "AAPL");
}

TEST(TwsTcpLink, AHangingNameLookupFailsWithinTheTimeOut) {
    // Holds the lookup back until the test lets it go, so it hangs for as long as needed without a
    // sleep or a real name server.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Stands in for the system's name lookup. It captures the shared future by value, so the
    // lookup's thread has its own handle and doesn't depend on the test's local variables. The
    // address it returns in the end comes too late to be used.
    const auto hanging =
        [released](const std::string&) -> std::expected<std::vector<std::string>, std::string> {
        released.wait();
        return std::vector<std::string>{"127.0.0.1"};
    };
    const auto started = std::chrono::steady_clock::now();
    const auto link = TcpLink::open("gateway.example", 4002, 300ms, hanging);
    // Measured before the release, so it can't be the release that let open() return. It also
    // comes ahead of the first ASSERT, which would leave the test on a failure.
    const auto took = std::chrono::steady_clock::now() - started;
    release.set_value();  // the lookup's thread ends on its own
    ASSERT_FALSE(link.has_value());
    EXPECT_EQ(link.error(),
              "could not connect to gateway.example:4002: looking up "
              "gateway.example did not finish within 300 ms");
    // A generous limit that tells a bounded lookup from a hanging one, without failing on a busy
    // machine for missing 300 ms by a little.
    EXPECT_LT(took, kTwsHandshakeTimeout);
}

TEST(TwsClientSim, OrderUpdatesCarryEveryOrderInArrivalOrder) {
    json scenario = base_tws();
    scenario["schedule"] = json::array(
        {{{"after_ms", 0},
          {"order", sell_order_7("Filled", {{"filled", 50}, {"avg_fill_price", 190.5}})}},
         // An execution pushed after the fill is not an order update.
         {{"after_ms", 0}, {"fields", {"11",        "-1",        "7",      "265598",
                                       "AAPL",      "STK",       "",       "0.0",
                                       "",          "",          "ISLAND", "USD",
                                       "AAPL",      "NMS",       "e.01",   "20250102  09:31:07",
                                       "DU1234567", "ISLAND",    "SLD",    "50",
                                       "190.5",     "600745656", "2001",   "0",
                                       "50",        "190.5",     "",       "",
                                       "",          "",          "1"}}}});
    SimTws tws(scenario);
    auto client = connected(tws);
    ASSERT_TRUE(client);
    auto updates = client->order_updates();

    // One order in the schedule arrives as two messages, first the open order and then its status,
    // and the stream keeps them apart and in that sequence.
    auto pushed = next_order_message(*updates);
    ASSERT_TRUE(pushed && std::holds_alternative<OpenOrder>(*pushed));
    EXPECT_EQ(std::get<OpenOrder>(*pushed).status, "Filled");
    pushed = next_order_message(*updates);
    ASSERT_TRUE(pushed && std::holds_alternative<OrderStatus>(*pushed));
    EXPECT_EQ(std::get<OrderStatus>(*pushed).avg_fill_price, 190.5);

    // An order placed here comes back on the same stream, with this connection's client id.
    const std::int64_t id = client->next_order_id();
    OrderRequest order{"BUY", 7, "LMT", 99.5, "DAY", "DU1234567"};
    ASSERT_TRUE(client->place_order(id, stock_contract("AAPL"), order).has_value());
    // The execution was pushed before this order was placed. If it were passed on as an order
    // update, it would turn up here in place of the new open order.
    pushed = next_order_message(*updates);
    ASSERT_TRUE(pushed && std::holds_alternative<OpenOrder>(*pushed));
    const auto& placed = std::get<OpenOrder>(*pushed);
    EXPECT_EQ(placed.order_id, id);
    EXPECT_EQ(placed.limit_price, 99.5);
    EXPECT_EQ(placed.total_quantity, 7);
    // The id given at connect, which shows that the order was placed over this connection.
    EXPECT_EQ(placed.client_id, 2001);
    pushed = next_order_message(*updates);
    ASSERT_TRUE(pushed && std::holds_alternative<OrderStatus>(*pushed));
    EXPECT_EQ(std::get<OrderStatus>(*pushed).status, "Submitted");
    const auto recorded_order = recorded(tws.sim, "PLACE_ORDER");
    ASSERT_EQ(recorded_order.size(), 1u);
    // Five fields more than the 110 that a server of version 157 gets for an order.
    EXPECT_EQ(recorded_order[0]["raw"].size(), 115u);
    EXPECT_EQ(recorded_order[0]["problems"], json::array());

    // Cancelling it: the status and the 202 confirmation come back on the cancel's answers.
    auto answers = client->cancel_order(id);
    ASSERT_TRUE(answers.has_value());
    // A cancel is answered by two kinds of message, so its subscription delivers a variant; both
    // are collected first and their order is checked afterwards.
    std::vector<std::variant<OrderStatus, ErrorMessage>> got;
    while (got.size() < 2) {
        auto next = (*answers)->next_until(std::chrono::steady_clock::now() + kPushGuard);
        // Leaves the test when nothing arrives within the guard time; without it the loop would go
        // on waiting for a second answer.
        ASSERT_TRUE(next.has_value());
        got.push_back(*next);
    }
    EXPECT_EQ(std::get<OrderStatus>(got[0]).status, "Cancelled");
    // 202 confirms the cancellation, although TWS sends it as an error message. Code that reads a
    // cancel's answers can't take every ErrorMessage for a refusal.
    EXPECT_EQ(std::get<ErrorMessage>(got[1]).code, 202);

    // A refused cancel answers with the error only.
    auto refused = client->cancel_order(424242);
    // Sending succeeds even for an unknown order id; the refusal, code 10147, is the first answer.
    ASSERT_TRUE(refused.has_value());
    const auto refusal = (*refused)->next_until(std::chrono::steady_clock::now() + kPushGuard);
    ASSERT_TRUE(refusal && std::holds_alternative<ErrorMessage>(*refusal));
    EXPECT_EQ(std::get<ErrorMessage>(*refusal).code, 10147);
    // A passing run spends this wait in full, since it checks that nothing more comes, and so it
    // is short and not the guard time.
    EXPECT_FALSE((*refused)->next_until(std::chrono::steady_clock::now() + 50ms).has_value());
}

TEST(TwsClientSim, PnlSubscriptionDeliversUpdatesUntilDroppedOrClosed) {
    SimTws tws(base_tws());
    auto client = connected(tws);
    ASSERT_TRUE(client);
    auto pnl = client->pnl("DU1234567", "");
    ASSERT_TRUE(pnl.has_value()) << pnl.error().text;
    const auto first = (*pnl)->next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->daily, 12.5);
    EXPECT_EQ(first->unrealized, 250.75);
    // The scenario's null arrives as an empty optional, so a missing value can't be mistaken for a
    // profit of zero.
    EXPECT_EQ(first->realized, std::nullopt);
    const auto second = (*pnl)->next();
    ASSERT_TRUE(second.has_value());
    // The scenario's update, sent 50 ms after the first values; next() blocks until it is there.
    EXPECT_EQ(second->daily, 20.0);

    const auto requested = recorded(tws.sim, "REQ_PNL");
    ASSERT_EQ(requested.size(), 1u);
    // The id is taken from the first delivered value, so request and answer are shown to belong
    // together.
    EXPECT_EQ(requested[0]["raw"],
              json({"92", std::to_string(first->request_id), "DU1234567", ""}));
    // Releases the subscription inside the result, which itself still counts as successful.
    // Dropping it is what sends the cancel; there is no separate call for that.
    pnl->reset();
    const auto cancelled = recorded(tws.sim, "CANCEL_PNL");
    ASSERT_EQ(cancelled.size(), 1u);
    // Cancels by the id of the request. With another id the server would go on sending updates
    // that nobody reads.
    EXPECT_EQ(cancelled[0]["raw"], json({"93", std::to_string(first->request_id)}));

    // Dropping the client ends what is still subscribed.
    auto other = client->pnl("DU1234567", "");
    ASSERT_TRUE(other.has_value());
    auto updates = client->order_updates();
    // Drops the last reference to the client. The two subscriptions still held must not keep it
    // alive, or the loop below would never come to an end.
    client.reset();
    // Values that arrived before the end may still be handed out. The loop stops when next()
    // returns nothing, and if the subscription had not been ended it would block here.
    while ((*other)->next()) {
    }
    EXPECT_TRUE(updates->ended());
}

}  // namespace
}  // namespace corvdesk::ibkr::tws
