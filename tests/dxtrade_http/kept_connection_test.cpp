// One client keeps one connection: every request of a run goes over it, a connection the server
// closes between two calls is replaced without losing or repeating a request, and calls from
// several threads take turns on it. Over http and over https (the simulator's private CA trusted
// through SSL_CERT_FILE).
#include <gtest/gtest.h>

#include <thread>

#include "sim_fixture.hpp"

namespace corvdesk::dxtrade {
namespace {

using test::SimTransport;

class KeptConnection : public ::testing::TestWithParam<SimTransport> {
  protected:
    // Trust is read when the client is made, so the session comes after the override.
    static std::string trusted_ca(const test::SimProcess& sim) {
        return sim.tls() ? sim.ca_file() : std::string();
    }
};

json route(const std::string& path, json body, json extra = json::object()) {
    json r = {{"path", path}, {"body", std::move(body)}};
    for (auto& [key, value] : extra.items()) r[key] = value;
    return r;
}

TEST_P(KeptConnection, EveryRequestOfAClientGoesOverOneConnection) {
    json moved = {{"path", "/api/moved"}, {"status", 307}, {"headers", {{"Location", "/api/a"}}}};
    test::SimProcess sim(routes_scenario({route("/api/a", {{"n", 1}}), moved}), GetParam());
    ASSERT_TRUE(sim.ok()) << sim.error();
    const std::string ca = trusted_ca(sim);
    CertFileOverride trust(ca.empty() ? nullptr : ca.c_str());
    const Session session = session_for(sim);

    for (int i = 0; i < 3; ++i) {
        for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
            auto reply = send_request(session, method, sim.base_url() + "/api/a", "{}");
            ASSERT_TRUE(reply) << method << ": " << reply.error().description;
            EXPECT_EQ(reply->status, 200);
            EXPECT_EQ(reply->body, R"({"n":1})");
        }
    }
    // A redirect within the origin is followed on the same connection too.
    auto moved_reply = send_request(session, "GET", sim.base_url() + "/api/moved", "");
    ASSERT_TRUE(moved_reply) << moved_reply.error().description;
    EXPECT_EQ(moved_reply->body, R"({"n":1})");

    EXPECT_EQ(sim.requests_to("/api/a").size(), 13u);
    const auto connections = sim.connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0]["scheme"], sim.tls() ? "https" : "http");
    if (sim.tls()) {
        EXPECT_EQ(connections[0]["tls"], "new");
    }
}

TEST_P(KeptConnection, AConnectionTheServerClosesBetweenTwoCallsIsReplaced) {
    test::SimProcess sim(routes_scenario({route("/api/last", {{"n", 1}}, {{"close_after", true}}),
                                          route("/api/next", {{"n", 2}})}),
                         GetParam());
    ASSERT_TRUE(sim.ok()) << sim.error();
    const std::string ca = trusted_ca(sim);
    CertFileOverride trust(ca.empty() ? nullptr : ca.c_str());
    const Session session = session_for(sim);

    auto first = send_request(session, "GET", sim.base_url() + "/api/last", "");
    ASSERT_TRUE(first) << first.error().description;
    EXPECT_EQ(first->body, R"({"n":1})");
    // The server has closed the connection it kept; the next call finds out and opens a new one.
    auto second = send_request(session, "POST", sim.base_url() + "/api/next", R"({"order":7})");
    ASSERT_TRUE(second) << second.error().description;
    EXPECT_EQ(second->body, R"({"n":2})");

    const auto posted = sim.requests_to("/api/next");
    ASSERT_EQ(posted.size(), 1u) << "sent once, neither lost nor repeated";
    EXPECT_EQ(posted[0].body, R"({"order":7})");
    EXPECT_EQ(sim.connections().size(), 2u);
}

TEST_P(KeptConnection, CallsFromSeveralThreadsTakeTurnsOnTheConnection) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 5;
    std::vector<json> routes;
    for (int t = 0; t < kThreads; ++t) {
        routes.push_back(route("/api/t" + std::to_string(t), {{"thread", t}}));
    }
    test::SimProcess sim(routes_scenario(routes), GetParam());
    ASSERT_TRUE(sim.ok()) << sim.error();
    const std::string ca = trusted_ca(sim);
    CertFileOverride trust(ca.empty() ? nullptr : ca.c_str());
    const Session session = session_for(sim);

    std::vector<std::vector<std::string>> bodies(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                auto reply =
                    send_request(session, "GET", sim.base_url() + "/api/t" + std::to_string(t), "");
                bodies[t].push_back(reply ? reply->body : "error: " + reply.error().description);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        // Each thread got its own replies, none of another thread's.
        EXPECT_EQ(bodies[t],
                  std::vector<std::string>(kCalls, R"({"thread":)" + std::to_string(t) + "}"));
    }
    EXPECT_EQ(sim.requests().size(), static_cast<std::size_t>(kThreads * kCalls));
    EXPECT_EQ(sim.connections().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Transports, KeptConnection,
                         ::testing::Values(SimTransport::Plain, SimTransport::Tls),
                         [](const auto& info) { return test::transport_name(info.param); });

}  // namespace
}  // namespace corvdesk::dxtrade
