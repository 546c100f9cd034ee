// The simulator's market data, executions and completed orders seen from a raw socket: what a
// request gets in each case, field by field, at the versions where the layouts differ.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/sim_process.hpp"
#include "tws_peer.hpp"

namespace corvdesk::test {
namespace {

using json = nlohmann::json;

// The message is positional and carries no field names, so the number and order of the entries
// must stay as they are. Only the request id, the symbol and the snapshot flag vary between the
// tests.
std::vector<std::string> market_data_request(const std::string& req_id, const std::string& symbol,
                                             const std::string& snapshot = "0") {
    return {"1",     "11", req_id, "0", symbol, "STK", "",    "0",      "",  "",
            "SMART", "",   "USD",  "",  "",     "0",   "236", snapshot, "0", ""};
}

// The next ERR_MSG about `id`; the start-up notices (id -1) and others are passed over.
std::string error_about(TwsPeer& peer, const std::string& id) {
    // Messages read on the way are dropped, so a test must ask about errors in the order they
    // arrive. In "4|2|11|354|..." the id is the field at index 2. If no more messages come, the
    // result is "(none)", which shows up readably in a failed comparison.
    while (auto error = peer.until("4")) {
        if (error->size() > 2 && (*error)[2] == id) return bar_text(*error);
    }
    return "(none)";
}

// AAPL can be served and DENY always answers with its own error. The executions belong to two
// accounts, so that filtering by account has something to leave out.
json scenario() {
    return json{
        {"tws",
         {{"symbols",
           {{{"con_id", 1}, {"symbol", "AAPL"}, {"shortable", 3.0}, {"shortable_shares", 5000}},
            {{"con_id", 2},
             {"symbol", "DENY"},
             {"market_data_error",
              {{"code", 10197}, {"text", "No market data during competing live session"}}}}}},
          {"executions",
           {{{"exec_id", "e.01"},
             {"symbol", "AAPL"},
             {"time", "20250102  09:31:07"},
             {"account", "DU1"},
             {"shares", 5},
             {"price", 10.5},
             {"perm_id", 7},
             {"commission", 1.25}},
            {{"exec_id", "e.02"}, {"account", "DU2"}, {"commission", false}}}},
          {"completed_orders", {{{"symbol", "AAPL"}, {"perm_id", 7}}}}}}};
}

TEST(SimTwsMarketData, LiveTypeWithoutSubscriptionIsRefusedDelayedIsServed) {
    SimProcess sim(scenario());
    ASSERT_TRUE(sim.ok()) << sim.error();
    TwsPeer peer(sim.tws_port());
    ASSERT_TRUE(peer.connected()) << peer.connect_error();
    peer.start();
    ASSERT_TRUE(peer.until("9"));

    // No market data type has been chosen on this connection yet, so the request counts as live
    // and is refused.
    peer.send_message(market_data_request("11", "AAPL"));
    EXPECT_EQ(error_about(peer, "11"),
              "4|2|11|354|Requested market data is not subscribed. Delayed market data is "
              "available.||");

    // Switches the connection to type 3, delayed data; the same kind of request is then served,
    // and the first reply repeats the 3.
    peer.send_message({"59", "1", "3"});
    peer.send_message(market_data_request("12", "AAPL"));
    std::vector<std::string> texts;
    // Seven messages are expected, in a fixed order. An empty result from next ends the loop
    // early, so a missing message gives a failed comparison and not an endless wait.
    while (texts.size() < 7) {
        const auto fields = peer.next();
        if (fields.empty()) break;
        if (fields.size() > 2 && fields[0] == "4" && fields[2] == "-1") continue;  // start-up
        texts.push_back(bar_text(fields));
    }
    // The last two values come from the scenario: 5000 shortable shares and a shortable level of
    // 3.0.
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "58|1|12|3|", "81|12|0.01|9c0001|3|",
                  "4|2|12|10167|Requested market data is not subscribed. Displaying "
                  "delayed market data.||",
                  "45|6|12|49|0.0|", "2|6|12|74|1200|", "2|6|12|89|5000|", "45|6|12|46|3.0|"}));

    // The first cancel closes request 12, so the second finds nothing under that id and gets error
    // 300.
    peer.send_message({"2", "1", "12"});
    peer.send_message({"2", "1", "12"});  // no longer open
    EXPECT_EQ(error_about(peer, "12"), "4|2|12|300|Can't find EId with tickerId:12||");

    peer.send_message(market_data_request("13", "DENY"));
    EXPECT_EQ(error_about(peer, "13"),
              "4|2|13|10197|No market data during competing live session||");
    // Only the first 13 characters are compared: message id, version, request id, error code and
    // the start of the text. The rest of the wording is left open.
    peer.send_message(market_data_request("14", "AAPL", "1"));
    EXPECT_EQ(error_about(peer, "14").substr(0, 13), "4|2|14|321|Er");
}

TEST(SimTwsHistory, ExecutionsWithCommissionsAndCompletedOrdersAtBothLayouts) {
    // The two versions lie on either side of 170, where the completed order message grows from 96
    // to 101 fields. Each gets a fresh simulator and connection.
    for (const int version : {169, 176}) {
        SimProcess sim(scenario());
        ASSERT_TRUE(sim.ok()) << sim.error();
        TwsPeer peer(sim.tws_port());
        ASSERT_TRUE(peer.connected()) << peer.connect_error();
        peer.start("v157.." + std::to_string(version));
        ASSERT_TRUE(peer.until("9"));

        peer.send_message({"7", "3", "21", "0", "DU1", "", "", "", "", ""});
        EXPECT_EQ(bar_text(*peer.until("11")),
                  "11|21|0|0|AAPL|STK||0.0|||ISLAND|USD|AAPL|NMS|e.01|20250102  09:31:07|DU1|"
                  "ISLAND|BOT|5|10.5|7|0|0|0|0.0|||||1|");
        // The long number is the largest double, which TWS uses to mean that a value is not set.
        EXPECT_EQ(bar_text(peer.next()),
                  "59|1|e.01|1.25|USD|1.7976931348623157E308|1.7976931348623157E308||");
        EXPECT_EQ(bar_text(peer.next()), "55|1|21|");  // DU2's execution left out

        peer.send_message({"99", "0"});
        const auto completed = peer.until("101").value_or(std::vector<std::string>{});
        // The indexes checked below are the same in both layouts; only the total length depends on
        // the version.
        EXPECT_EQ(completed.size(), version >= 170 ? 101u : 96u) << version;
        EXPECT_EQ(completed[2], "AAPL");
        EXPECT_EQ(completed[23], "7");  // perm id
        EXPECT_EQ(completed[31], "");   // FA profile, present in this range
        EXPECT_EQ(completed[77], "Filled");
        EXPECT_EQ(bar_text(peer.next()), "102|");
    }
}

}  // namespace
}  // namespace corvdesk::test
