// The simulator's TWS side seen from a raw socket: the handshake bytes, answers at each version
// of the range, the subscriptions and the faults a scenario can choose.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/sim_process.hpp"
#include "tws_peer.hpp"

namespace corvdesk::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The largest finite double, written out as text. The expected messages below carry it in double
// fields that have no value: a P&L entry whose `realized` is null in the scenario is sent with
// this text in that place.
const std::string kNoDouble = "1.7976931348623157E308";

// PLACE_ORDER at 176, BUY 7 AAPL LMT 99.5 DAY for DU1234567, order id 1001 (115 fields).
std::vector<std::string> place_order_fields(const std::string& order_id = "1001") {
    // Each bar ends a field, so two bars in a row make an empty one. The loop below drops whatever
    // follows the last bar, which is why the text has to end in one: "3|1001|0|" gives three
    // fields.
    const std::string text =
        "3|" + order_id +
        "|0|AAPL|STK||0|||SMART||USD|||||BUY|7|LMT|99.5||DAY||DU1234567||0||1|0|0|0|0|0|0|0||0|||"
        "|||||0||-1|0|||0|||0|0||0||||||0|||||0|||||||||||0|||0|0|||0||0|0|0|0|||||||0||||||||"
        "|0|0|0||||0|||";
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
        fields.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    return fields;
}

// `version` is the version the connection negotiated. The request has 18 fields below 176 and 19
// from 176 on, where one more empty field ends it. The version test expects no recorded problems,
// so the count has to follow the version.
std::vector<std::string> contract_request(const std::string& req_id, const std::string& symbol,
                                          int version) {
    std::vector<std::string> fields = {"9", "8",     req_id, "0",   symbol, "STK", "",  "0", "",
                                       "",  "SMART", "",     "USD", "",     "",    "0", "",  ""};
    if (version >= 176) fields.emplace_back();
    return fields;
}

// Puts the TWS settings under the `tws` key of the document SimProcess is given. nlohmann::json
// turns a braced list into an object when every element is a pair starting with a string, and into
// an array otherwise, so a missing pair of braces around a list entry changes the scenario's
// shape.
json scenario(json tws) {
    return json{{"tws", std::move(tws)}};
}

// The one listed instrument in the tests that look contracts up: a search for "AAP" finds it,
// while a request for "NOPE" finds nothing and is answered with error 200.
const json kAapl = {{"con_id", 265598},
                    {"symbol", "AAPL"},
                    {"primary_exchange", "NASDAQ"},
                    {"description", "APPLE INC"},
                    {"long_name", "APPLE INC"}};

// Reads raw bytes instead of messages, so the length prefixes are checked too. The order is fixed:
// version and time, then after START_API the account list, the next order id and the configured
// notice.
TEST(SimTwsSide, HandshakeAndStartUpAreTheProtocolsWorkedBytes) {
    SimProcess sim(scenario(
        {{"accounts", {"DU1234567", "DU7654321"}},
         {"next_valid_id", 1001},
         {"connection_time", "20250102 09:30:00 US/Eastern"},
         {"notices", {{{"code", 2104}, {"text", "Market data farm connection is OK:usfarm"}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    TwsPeer peer(sim.tws_port());
    ASSERT_TRUE(peer.connected()) << peer.connect_error();

    peer.send_bytes(kHandshakeBytes);
    // The prefix 0x21 is 33: "176" and its NUL take 4 bytes, the time and its NUL 29, and the
    // prefix itself brings the read to 37. The literal is split because "\x21176" would be one hex
    // escape, and a "\0" followed by digits an octal one.
    EXPECT_EQ(peer.read_bytes(37), std::string("\0\0\0\x21"
                                               "176\0"
                                               "20250102 09:30:00 US/Eastern\0",
                                               37));
    peer.send_bytes(kStartApi2001Bytes);
    EXPECT_EQ(peer.read_bytes(29), std::string("\0\0\0\x19"
                                               "15\0"
                                               "1\0"
                                               "DU1234567,DU7654321\0",
                                               29));
    EXPECT_EQ(peer.read_bytes(13), std::string("\0\0\0\x09"
                                               "9\0"
                                               "1\0"
                                               "1001\0",
                                               13));
    // 0x36 is 54: 12 bytes for the four short fields, 41 for the text and its NUL, and one more
    // NUL. That last one is an empty sixth field, which errors carry at this version.
    EXPECT_EQ(peer.read_bytes(58), std::string("\0\0\0\x36"
                                               "4\0"
                                               "2\0"
                                               "-1\0"
                                               "2104\0"
                                               "Market data farm connection is OK:usfarm\0\0",
                                               58));
    // Request 17 gets the account list again, in message 15. Later tests send it behind another
    // request to have a known answer to wait for.
    peer.send_message({"17", "1"});
    EXPECT_EQ(bar_text(peer.next()), "15|1|DU1234567,DU7654321|");

    const auto lines = sim.record_lines();
    const auto handshake = std::find_if(lines.begin(), lines.end(), [](const json& line) {
        return line.value("kind", "") == "tws-handshake";
    });
    // Stops the test when no handshake was recorded, since the end iterator must not be
    // dereferenced below.
    ASSERT_NE(handshake, lines.end());
    // The 17 bytes sent, two hex digits each: 41504900 is "API" and a NUL, 00000009 the length,
    // and the remaining nine bytes the version range.
    EXPECT_EQ((*handshake)["hex"], "4150490000000009763135372e2e313736");
    const auto start = sim.tws_messages("START_API");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0]["fields"]["client_id"], "2001");
    EXPECT_EQ(start[0]["problems"], json::array());
}

// What changes inside 157..176, one connection per version.
TEST(SimTwsSide, EncodesAtTheNegotiatedVersion) {
    struct Case {
        int client_max;
        int server_version;
        // The lower of the two versions above: client 157 with server 176 gives 157, and client
        // 176 with server 164 gives 164.
        int negotiated;
        std::size_t open_order_fields;
        std::size_t contract_fields;
        // Whether the contract message still has a version field between its id and the request
        // id.
        bool contract_version_field;
        std::size_t error_fields;
        std::size_t samples_fields;
    };
    // The rows lie around the changes. An open order grows from 128 fields at 157 to 136 at 170,
    // and an error gets its sixth field by 166. The contract message has 40 fields at both 163 and
    // 164 although the version field goes, so another field takes up the count.
    const Case cases[] = {
        {157, 176, 157, 128, 39, true, 5, 9},  {158, 176, 158, 129, 39, true, 5, 9},
        {161, 176, 161, 130, 39, true, 5, 9},  {163, 176, 163, 131, 40, true, 5, 9},
        {176, 164, 164, 131, 40, false, 5, 9}, {166, 176, 166, 131, 40, false, 6, 9},
        {170, 176, 170, 136, 40, false, 6, 9}, {176, 176, 176, 136, 40, false, 6, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("client max " + std::to_string(c.client_max) + ", server " +
                     std::to_string(c.server_version));
        // A new simulator for each row, because the server version is part of the scenario.
        SimProcess sim(scenario(
            {{"server_version", c.server_version},
             {"symbols", {kAapl}},
             {"open_orders", {{{"order_id", 5}, {"symbol", "AAPL"}, {"quantity", 100}}}}}));
        ASSERT_TRUE(sim.ok()) << sim.error();
        TwsPeer peer(sim.tws_port());
        peer.start("v157.." + std::to_string(c.client_max));
        // The version reply is a frame without a message id: its first field is the version
        // itself. It is taken with next() before until() starts to compare first fields with ids.
        const auto reply = peer.next();
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply[0], std::to_string(c.negotiated));
        ASSERT_TRUE(peer.until("9"));  // ready once NEXT_VALID_ID is in

        peer.send_message({"16", "1"});
        const auto order = peer.until("5");
        ASSERT_TRUE(order);
        EXPECT_EQ(order->size(), c.open_order_fields);
        EXPECT_EQ(order->at(94), "Submitted");  // the order state sits at field 95 everywhere

        peer.send_message(contract_request("9002", "AAPL", c.negotiated));
        const auto contract = peer.until("10");
        ASSERT_TRUE(contract);
        EXPECT_EQ(contract->size(), c.contract_fields);
        // With the version field the second field is "8". Without it the request id 9002 moves up
        // into that place, so the comparison is false.
        EXPECT_EQ(contract->at(1) == "8", c.contract_version_field);
        EXPECT_EQ(bar_text(*peer.until("52")), "52|1|9002|");

        // NOPE is not among the scenario's symbols, so the answer is an error that carries the
        // request id in its third field and code 200 in its fourth.
        peer.send_message(contract_request("9003", "NOPE", c.negotiated));
        const auto error = peer.until("4");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->size(), c.error_fields);
        EXPECT_EQ(error->at(2), "9003");
        EXPECT_EQ(error->at(3), "200");

        peer.send_message({"81", "9004", "AAP"});
        const auto samples = peer.until("79");
        ASSERT_TRUE(samples);
        EXPECT_EQ(samples->size(), c.samples_fields);
        // The number of symbols found, which stands ahead of their data.
        EXPECT_EQ(samples->at(2), "1");
        // The first recorded request is the one for AAPL. An empty problem list shows that
        // contract_request() sent the field count this version needs.
        EXPECT_EQ(sim.tws_messages("REQ_CONTRACT_DATA").at(0)["problems"], json::array());
    }
}

// Compares the whole message, so the defaults written for everything the scenario leaves out are
// checked along with the given values. A change to one default or to the number of fields shows up
// here.
TEST(SimTwsSide, AnOpenOrderAt173IsTheCapturedMessage) {
    SimProcess sim(scenario({{"open_orders",
                              {{{"order_id", 5},
                                {"con_id", 265598},
                                {"symbol", "AAPL"},
                                {"trading_class", "NMS"},
                                {"quantity", 100},
                                {"order_type", "MKT"},
                                {"account", "DU1234567"},
                                {"client_id", 100},
                                {"perm_id", 600745656},
                                {"shares_allocation", "600745656.0/DU1234567/100"},
                                {"status", "PreSubmitted"}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    TwsPeer peer(sim.tws_port());
    peer.start("v157..173");
    ASSERT_TRUE(peer.until("9"));
    peer.send_message({"16", "1"});

    // Two runs of unset doubles in the message, nine and six long, built here to keep the expected
    // text readable.
    std::string nine;
    std::string six;
    for (int i = 0; i < 9; ++i) nine += kNoDouble + "|";
    for (int i = 0; i < 6; ++i) six += kNoDouble + "|";
    EXPECT_EQ(bar_text(*peer.until("5")),
              "5|5|265598|AAPL|STK||0|?||SMART|USD|AAPL|NMS|BUY|100|MKT|0.0|0.0|DAY||DU1234567||0|"
              "|100|600745656|0|0|0||600745656.0/DU1234567/100||||||||||0||-1|0||||||2147483647|0|"
              "0|0||3|0|0||0|0||0|None||0||||?|0|0||0|0||||||0|0|0|2147483647|2147483647|||0||IB|"
              "0|0||0|0|PreSubmitted|" +
                  nine + "|||||0|0|0|None|" + six + "0||||0|1|0|0|0|||0||100|0.02|||");
    // Each open order is followed by its status: 0 filled, 100 remaining, then further on the perm
    // id and client id 100. Message 53 ends the list.
    EXPECT_EQ(bar_text(peer.next()), "3|5|PreSubmitted|0|100|0|600745656|0|0|100||0|");
    EXPECT_EQ(bar_text(peer.next()), "53|1|");
}

// One order is followed through its life on a single connection. The steps build on each other:
// the duplicate needs the first order, and the second cancel needs the first one to have worked.
TEST(SimTwsSide, PlacesAndCancelsOrdersAndRecordsTheirFields) {
    SimProcess sim(scenario({{"next_valid_id", 1001}, {"symbols", {kAapl}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    TwsPeer peer(sim.tws_port());
    peer.start();
    ASSERT_TRUE(peer.until("9"));

    peer.send_message(place_order_fields());
    // until() also passes over the start-up notices, which come after the 9 and would be the first
    // thing next() returned.
    const auto order = peer.until("5");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->at(1), "1001");
    EXPECT_EQ(order->at(3), "AAPL");
    EXPECT_EQ(order->at(13), "BUY");
    EXPECT_EQ(order->at(14), "7");
    EXPECT_EQ(order->at(16), "99.5");
    EXPECT_EQ(order->at(24), "2001");  // the connection's client id
    const auto status = peer.next();
    ASSERT_GE(status.size(), 5u);
    // Joins message id, order id and state, then the remaining quantity: "3", "1001", "Submitted"
    // and, after the slash, "7", as nothing is filled yet.
    EXPECT_EQ(status[0] + status[1] + status[2] + "/" + status[4], "31001Submitted/7");

    peer.send_message(place_order_fields());  // the same order id again
    EXPECT_EQ(bar_text(*peer.until("4")), "4|2|1001|103|Duplicate order id||");
    peer.send_message({"8", "1", "1"});
    // The id was 1001 at the start, and placing that order moved it on by one. The refused
    // duplicate did not move it again.
    EXPECT_EQ(bar_text(*peer.until("9")), "9|1|1002|");

    // The cancel byte for byte: 0x0A is 10, made up of 2 + 2 + 5 bytes for the filled fields and 1
    // for the empty last one. Below, the same request is sent with send_message().
    peer.send_bytes(
        std::string("\0\0\0\x0A"
                    "4\0"
                    "1\0"
                    "1001\0\0",
                    14));
    // A cancel is answered twice, first with the new status and then with notice 202, so the order
    // of these two reads matters.
    EXPECT_EQ(peer.next().at(2), "Cancelled");
    EXPECT_EQ(bar_text(peer.next()), "4|2|1001|202|Order Canceled - reason:||");
    // The cancelled order is still known, which gives 10148 with its state. An id that was never
    // placed gives 10147 below.
    peer.send_message({"4", "1", "1001", ""});
    EXPECT_EQ(bar_text(peer.next()),
              "4|2|1001|10148|OrderId 1001 that needs to be cancelled cannot be cancelled, state: "
              "Cancelled.||");
    peer.send_message({"4", "1", "77", ""});
    EXPECT_EQ(bar_text(peer.next()),
              "4|2|77|10147|OrderId 77 that needs to be cancelled is not found.||");

    const auto placed = sim.tws_messages("PLACE_ORDER");
    // The refused duplicate is recorded as well: the recording holds what the client sent, not
    // what was accepted.
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0]["problems"], json::array());
    EXPECT_EQ(placed[0]["fields"]["limit_price"], "99.5");
    EXPECT_EQ(placed[0]["fields"]["manual_order_time"], "");
    EXPECT_EQ(placed[0]["raw"].size(), 115u);
    // A field too many is named as a problem, so a client's miscount shows in the recording.
    peer.send_message({"4", "1", "1001", "", ""});
    // The answer to this request marks a point behind the malformed cancel, so the recording is
    // read after that. The 15 from the start-up cannot be mistaken for it, as it was passed over
    // on the way to the 9.
    peer.send_message({"17", "1"});
    ASSERT_TRUE(peer.until("15"));
    EXPECT_EQ(sim.tws_messages("CANCEL_ORDER").back()["problems"],
              json::array({"expected 4 fields at version 176, got 5"}));
}

TEST(SimTwsSide, SubscriptionsPushUntilTheirCancel) {
    // Both subscriptions have an update at 50 ms, which the test waits to see, and one at 3000 ms,
    // which must not come. The notice at 4000 ms gives the test something to wait for instead of a
    // sleep, well inside the ten seconds a read may take.
    SimProcess sim(scenario(
        {{"positions",
          {{{"account", "DU1234567"},
            {"con_id", 76792991},
            {"symbol", "TSLA"},
            {"exchange", "NASDAQ"},
            {"trading_class", "NMS"},
            {"position", 500},
            {"avg_cost", 196.77}}}},
         {"position_updates",
          {{{"after_ms", 50}, {"account", "DU1234567"}, {"symbol", "TSLA"}, {"position", 400}},
           {{"after_ms", 3000}, {"account", "DU1234567"}, {"symbol", "TSLA"}, {"position", 300}}}},
         {"pnl",
          {{{"account", "DU1234567"},
            {"daily", 12.5},
            {"unrealized", 250.75},
            {"realized", nullptr},
            {"updates",
             {{{"after_ms", 50}, {"daily", 20}}, {{"after_ms", 3000}, {"daily", 30}}}}}}},
         {"schedule",
          {{{"after_ms", 4000}, {"error", {{"code", 2107}, {"text", "end of test"}}}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    TwsPeer peer(sim.tws_port());
    peer.start();
    ASSERT_TRUE(peer.until("9"));

    peer.send_message({"61", "1"});
    // until() skips the start-up notices. After that next() is enough, because the messages that
    // follow are expected back to back.
    EXPECT_EQ(bar_text(*peer.until("61")),
              "61|3|DU1234567|76792991|TSLA|STK||0.0|||NASDAQ|USD|TSLA|NMS|500|196.77|");
    EXPECT_EQ(bar_text(peer.next()), "62|1|");
    // The 15th field is the position: the push repeats the whole message with 400 in place of 500.
    EXPECT_EQ(peer.next().at(14), "400");
    peer.send_message({"64", "1"});

    peer.send_message({"92", "9002", "DU1234567", ""});
    EXPECT_EQ(bar_text(*peer.until("94")), "94|9002|12.5|250.75|" + kNoDouble + "|");
    // The update names `daily` alone, so the other two values stay as they were. The whole number
    // 20 is written "20.0".
    EXPECT_EQ(bar_text(peer.next()), "94|9002|20.0|250.75|" + kNoDouble + "|");
    peer.send_message({"93", "9002"});

    // The late pushes of both were due before this notice and were dropped with the cancels.
    std::vector<std::vector<std::string>> before;
    const auto notice = peer.until("4", &before);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->at(4), "end of test");
    // gtest evaluates the streamed text only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(before.empty()) << bar_text(before.front());
    EXPECT_EQ(sim.tws_messages("CANCEL_POSITIONS").size(), 1u);
}

TEST(SimTwsSide, ScheduledOrderUpdatesChangeTheBookWhenPushed) {
    // 10 of 50 are filled, so the status message below has to show 40 remaining.
    const json working = {
        {"order_id", 7},    {"symbol", "AAPL"},      {"action", "SELL"},
        {"quantity", 50},   {"order_type", "LMT"},   {"limit_price", 190.5},
        {"account", "DU1"}, {"status", "Submitted"}, {"order_status", {{"filled", 10}}}};
    json filled = working;
    filled["status"] = "Filled";
    // Replaces the whole `order_status` object and does not merge into it. It has to carry every
    // value the filled status needs.
    filled["order_status"] = {{"filled", 50}, {"avg_fill_price", 190.5}};
    // The two seconds leave room to read the book in its first state before the push changes it.
    SimProcess sim(scenario(
        {{"open_orders", {working}}, {"schedule", {{{"after_ms", 2000}, {"order", filled}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    TwsPeer peer(sim.tws_port());
    peer.start();
    ASSERT_TRUE(peer.until("9"));

    peer.send_message({"16", "1"});
    const auto before = peer.until("5");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->at(94), "Submitted");
    EXPECT_EQ(bar_text(peer.next()), "3|7|Submitted|10|40|0|0|0|0|0||0|");
    EXPECT_EQ(bar_text(peer.next()), "53|1|");

    const auto pushed = peer.until("5");  // unsolicited, at its time
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->at(94), "Filled");
    EXPECT_EQ(bar_text(peer.next()), "3|7|Filled|50|0|190.5|0|0|0|0||0|");
    peer.send_message({"16", "1"});
    EXPECT_EQ(bar_text(peer.next()), "53|1|");  // a filled order is no longer open
}

TEST(SimTwsSide, KillingTheSimulatorEndsItsConnections) {
    // The positions request is ignored, so no answer can arrive between the send and the kill.
    // closes() needs the connection to end with nothing read.
    SimProcess sim(
        scenario({{"requests", {{{"message", "REQ_POSITIONS"}, {"action", "ignore"}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    TwsPeer peer(sim.tws_port());
    peer.start();
    ASSERT_TRUE(peer.until("9"));
    // This scenario names no notices, yet three come after the 9. They have to be read first, or
    // closes() would find them waiting.
    for (int notice = 0; notice < 3; ++notice) ASSERT_TRUE(peer.until("4"));
    peer.send_message({"61", "1"});
    sim.kill();
    EXPECT_TRUE(peer.closes());
}

TEST(SimTwsSide, ConnectFaults) {
    // The rows name just what differs from the defaults. A reset is also an end of the connection,
    // so its row sets both flags; the silent row sets none.
    struct Case {
        std::string fault;
        bool refused = false;
        bool reset = false;
        bool closes = false;
    };
    const Case cases[] = {
        {.fault = "refuse", .refused = true},
        {.fault = "close_on_accept", .closes = true},
        {.fault = "close_in_handshake", .closes = true},
        {.fault = "reset_in_handshake", .reset = true, .closes = true},
        {.fault = "silent_handshake"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        SimProcess sim(scenario({{"connect_fault", c.fault}}));
        ASSERT_TRUE(sim.ok()) << sim.error();
        TwsPeer peer(sim.tws_port());
        // With "refuse" the constructor's connect already fails, so there is no socket to send on
        // and the row ends here.
        if (c.refused) {
            EXPECT_FALSE(peer.connected());
            EXPECT_EQ(peer.connect_error(), "Connection refused");
            continue;
        }
        ASSERT_TRUE(peer.connected());
        peer.send_bytes(kHandshakeBytes);
        if (c.closes) {
            EXPECT_TRUE(peer.closes());
            // closes() accepts both an orderly end and a reset. This line tells them apart, and it
            // comes after closes() because that is the read which meets the end.
            EXPECT_EQ(peer.was_reset(), c.reset);
        } else {
            // Nothing comes, and the connection stays: a short look is enough to see both.
            EXPECT_EQ(peer.read_bytes(1, 300ms), "");
            EXPECT_FALSE(peer.closes(0ms));
        }
    }
}

TEST(SimTwsSide, AClientIdInUseIsRefusedWith326) {
    SimProcess sim(scenario({{"clients_in_use", {7}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    TwsPeer first(sim.tws_port());
    first.start();
    // Waits until the first connection is fully started, so that it holds client id 2001 before
    // the second one asks for it.
    ASSERT_TRUE(first.until("9"));
    for (const int client_id : {2001, 7}) {  // held by the first connection; listed as in use
        SCOPED_TRACE(client_id);
        TwsPeer second(sim.tws_port());
        second.start("v157..176", client_id);
        ASSERT_FALSE(second.next().empty());  // the version reply
        // The error takes the place of the account list and the next order id. Its id is -1
        // because it belongs to no request.
        EXPECT_EQ(bar_text(second.next()),
                  "4|2|-1|326|Unable to connect as the client id is already in use. Retry with a "
                  "unique client id.||");
        EXPECT_TRUE(second.closes());
    }
}

TEST(SimTwsSide, RequestFaults) {
    // One simulator serves the three blocks below. A rule picks requests by name or by number, and
    // `match` narrows it by field values. `times` limits how often it applies, and `answer` keeps
    // the normal answer behind the error.
    SimProcess sim(scenario(
        {{"symbols", {kAapl}},
         {"positions", {{{"account", "DU1"}, {"symbol", "AAPL"}, {"position", 5}}}},
         {"account_summary",
          {{{"account", "DU1"},
            {"tag", "NetLiquidation"},
            {"value", "100.5"},
            {"currency", "USD"}}}},
         {"requests",
          {{{"message", "REQ_CONTRACT_DATA"},
            {"match", {{"symbol", "BAD"}}},
            {"error", {{"code", 321}, {"text", "Error validating request.-'bW' : cause - bad"}}}},
           {{"message", "REQ_CONTRACT_DATA"},
            {"match", {{"symbol", "SLOW"}}},
            {"action", "ignore"}},
           {{"message", "REQ_MATCHING_SYMBOLS"}, {"action", "drop_mid_message"}},
           {{"message", "REQ_POSITIONS"}, {"times", 1}, {"action", "truncated"}},
           {{"message", "REQ_PNL"}, {"action", "absurd_length"}},
           {{"message", "REQ_ACCOUNT_SUMMARY"}, {"action", "omit_end"}},
           {{"message", 3},
            {"answer", true},
            {"error", {{"code", 399}, {"text", "Order message: warning"}}}}}}}));
    ASSERT_TRUE(sim.ok()) << sim.error();

    {
        SCOPED_TRACE("error, then ignore");
        TwsPeer peer(sim.tws_port());
        peer.start();
        ASSERT_TRUE(peer.until("9"));
        // Takes the three start-up notices out of the way, so that next() returns the answer to
        // the request.
        for (int notice = 0; notice < 3; ++notice) ASSERT_TRUE(peer.until("4"));
        peer.send_message(contract_request("9001", "BAD", 176));
        EXPECT_EQ(bar_text(peer.next()),
                  "4|2|9001|321|Error validating request.-'bW' : cause - bad||");
        peer.send_message(contract_request("9002", "SLOW", 176));
        peer.send_message({"17", "1"});
        EXPECT_EQ(peer.next().at(0), "15");  // nothing came for the ignored request
        // The summary row comes as message 63 without its end marker. The request sent behind it
        // shows that nothing else was on the way.
        peer.send_message({"62", "1", "9005", "All", "NetLiquidation"});
        peer.send_message({"17", "1"});
        EXPECT_EQ(bar_text(peer.next()), "63|1|9005|DU1|NetLiquidation|100.5|USD|");
        EXPECT_EQ(peer.next().at(0), "15");  // no end marker came before it
    }
    {
        SCOPED_TRACE("a message cut short by a close");
        TwsPeer peer(sim.tws_port());
        peer.start();
        ASSERT_TRUE(peer.until("9"));
        for (int notice = 0; notice < 3; ++notice) ASSERT_TRUE(peer.until("4"));
        peer.send_message({"81", "9003", "AAP"});
        const std::string head = peer.read_bytes(4);
        ASSERT_EQ(head.size(), 4u);
        // Takes the low two bytes of the four-byte big-endian length, which is enough for a
        // message below 65536 bytes: 01 and 2C would give 256 + 44 = 300. The casts keep a byte
        // from 0x80 up from turning negative.
        const std::size_t length = (std::size_t{static_cast<unsigned char>(head[2])} << 8) |
                                   static_cast<unsigned char>(head[3]);
        // Asks for the full payload and gets less, because read_bytes() returns what it has when
        // the connection ends.
        const std::string part = peer.read_bytes(length);
        EXPECT_GT(part.size(), 0u);
        EXPECT_LT(part.size(), length);
        EXPECT_TRUE(peer.closes());
    }
    {
        SCOPED_TRACE("a truncated message, an absurd length");
        TwsPeer peer(sim.tws_port());
        peer.start();
        ASSERT_TRUE(peer.until("9"));
        peer.send_message({"61", "1"});
        // The frame's length fits the shortened content, so the stream stays in step and the end
        // marker after it can still be read.
        EXPECT_EQ(bar_text(*peer.until("61")), "61|3|DU1|0|AAPL|STK||0.0|");  // 8 of 16 fields
        EXPECT_EQ(bar_text(peer.next()), "62|1|");
        peer.send_message({"61", "1"});  // the rule was for the first request only
        EXPECT_EQ(peer.until("61")->size(), 16u);
        peer.send_message(place_order_fields("1001"));
        // The start-up notices were passed over on the way to the first 61, so this 4 is the
        // rule's warning.
        EXPECT_EQ(bar_text(*peer.until("4")), "4|2|1001|399|Order message: warning||");
        EXPECT_EQ(peer.next().at(0), "5");  // the order goes on
        EXPECT_EQ(peer.next().at(0), "3");
        peer.send_message({"92", "9004", "DU1", ""});
        // The prefix 0x7FFFFFF0 announces 2147483632 bytes. It is read raw, because read_message()
        // would wait for them, and it comes last, because no message can be read after it.
        EXPECT_EQ(peer.read_bytes(4), std::string("\x7f\xff\xff\xf0", 4));
    }
}

}  // namespace
}  // namespace corvdesk::test
