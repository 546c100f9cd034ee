// The simulator's stream reacts to REST requests the way the back end does: a locate request is
// answered on the stream, an order-history request pushes orders, and an account switch gives
// later stream sessions that account's own section.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/dxtrade/stream/frame_decoder.hpp"
#include "core/dxtrade/stream/stream_connection.hpp"
#include "stream_scenarios.hpp"
#include "stream_sim.hpp"
#include "support/eventually.hpp"

namespace corvdesk::dxtrade {
namespace {

using namespace std::chrono_literals;
using test::StreamSim;

// One bodiless POST on a fresh connection; the reply is read and dropped.
void post(const StreamSim& sim, const std::string& target) {
    const std::string port = sim.base_url().substr(sim.base_url().rfind(':') + 1);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed ASSERT_ marks the test as failed but returns only from this helper, so the calling
    // test carries on.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Connection: close makes the server end the connection after its reply, and the read loop
    // below depends on that to finish.
    const std::string request = "POST " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                                "Connection: close\r\n\r\n";
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    char buffer[4096];
    // Reads until the end of the reply, so the server has answered before the caller goes on. The
    // account switch test needs this order.
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
}

// The decoded events of the next text frames, until one yields something or time runs out.
decltype(DecodedFrame::events) next_events(StreamConnection& connection) {
    // Keeps each read short so that the 5 s limit below is checked between reads. The setting
    // stays on the connection after the call.
    connection.set_read_timeout(200ms);
    decltype(DecodedFrame::events) events;
    test::eventually(
        [&] {
            auto message = connection.read_message();
            // A timeout, another read error and a frame that is not text all count as "not yet",
            // and the next attempt reads again.
            if (!message || message->kind != WsMessage::Kind::Text) return false;
            // Replaces the previous result, so the caller gets the events of a single frame.
            // Frames that decode to nothing are passed over, and an empty list means that time ran
            // out.
            events = decode_frame(message->payload).events;
            return !events.empty();
        },
        5s);
    return events;
}

// The stream is opened before the POST so that there is a session to carry the answer. With the
// tracking frame off, nothing else is scripted to arrive.
TEST(SimStreamReactions, ALocateRequestIsAnsweredWithAQuoteForThatSymbol) {
    StreamSim sim(test::stream_scenario({{"send_tracking_frame", false}}));
    auto connection = connect_stream(sim.base_url(), "");
    ASSERT_TRUE(connection);
    post(sim, "/api/shortlocate/issue?accountId=A1&symbol=XYZ&quantity=100");

    const auto events = next_events(*connection);
    ASSERT_EQ(events.size(), 1u);
    // get_if gives null when the variant holds another type; the index in the failure message then
    // tells which one came.
    const auto* update = std::get_if<stream_event::ShortLocateUpdate>(&events.front());
    ASSERT_NE(update, nullptr) << "variant index " << events.front().index();
    EXPECT_EQ(update->request.symbol, "XYZ");
    EXPECT_EQ(update->request.status, ShortLocateStatus::Quoted);
}

TEST(SimStreamReactions, AnOrderHistoryRequestPushesTheScenarioOrders) {
    // The JSON library reads a brace list of pairs that start with a string as an object, and
    // other lists as arrays. The extra braces therefore make the body an array holding one order.
    const nlohmann::json orders = {
        {"type", "ORDERS"},
        {"accountId", "A1"},
        {"body", {{{"orderId", "7"}, {"orderCode", "OC7"}, {"status", "COMPLETED"}}}}};
    StreamSim sim(
        test::stream_scenario({{"send_tracking_frame", false}, {"history_reply", {orders}}}));
    auto connection = connect_stream(sim.base_url(), "");
    ASSERT_TRUE(connection);
    post(sim, "/api/orders/historyToOrders?from=1&to=2");

    const auto events = next_events(*connection);
    // One envelope went into history_reply, so one event is expected; its type is checked, not the
    // order's fields.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<stream_event::Orders>(events.front()))
        << "variant index " << events.front().index();
}

// Each account's section has its own tracking id and account list, so both values show which
// section a session was given.
TEST(SimStreamReactions, AfterAnAccountSwitchNewSessionsFollowThatAccountsSection) {
    StreamSim sim(test::stream_scenario(
        {{"frames", {{{"after_ms", 0}, {"envelopes", {test::accounts_envelope("A1")}}}}},
         {"per_account",
          {{"A2",
            {{"tracking_id", "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"},
             {"frames", {{{"after_ms", 0}, {"envelopes", {test::accounts_envelope("A2")}}}}}}}}}}));
    // The account list comes at once and the extension is 100 ms, so the collection ends soon
    // after it and well before the 5 s window.
    auto first = open_stream(sim.base_url(), "", OpenTimings{15s, 5s, 100ms});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first.tracking_id(), test::kSimTrackingId);
    ASSERT_TRUE(first->second.current_account);
    EXPECT_EQ(first->second.current_account->id, "A1");

    // The switch must be complete before the second stream opens, because it affects sessions that
    // start later. post returns after the reply, which ensures this; the first stream is then
    // closed and a new one opened.
    post(sim, "/api/accounts/switch?accountId=A2");
    first->first.close_stream("account_switch");
    auto second = open_stream(sim.base_url(), "", OpenTimings{15s, 5s, 100ms});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->first.tracking_id(), "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    ASSERT_TRUE(second->second.current_account);
    EXPECT_EQ(second->second.current_account->id, "A2");
}

}  // namespace
}  // namespace corvdesk::dxtrade
