// What a run costs in connections, as the simulator counts them (one record per accepted
// connection), over https/wss as a real back end is reached: one kept connection for every REST
// call of the run plus one per WebSocket the protocol opens. And a run that does not trust the
// server's CA ends cleanly before anything is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/cli_runner.hpp"
#include "integration/sim_scenarios.hpp"

namespace corvdesk::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct ConnectionsCase {
    const char* name;
    CliSetup setup;
    std::vector<std::string> args;
    std::size_t connections;
    std::size_t streams;
};

void PrintTo(const ConnectionsCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectionsOfARun : public ::testing::TestWithParam<ConnectionsCase> {};

TEST_P(ConnectionsOfARun, OneForTheRestCallsAndOnePerStream) {
    const ConnectionsCase& c = GetParam();
    SimProcess sim(
        scenario({frame({paper_accounts("A1")})},
                 {{"per_account", {{"A2", {{"frames", {frame({paper_accounts("A2")})}}}}}}}),
        SimTransport::Tls);
    ASSERT_TRUE(sim.ok()) << sim.error();

    const ProcessResult run = run_cli(sim, c.args, c.setup);

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(sim.requests_to("/client/connector").size(), c.streams);
    const auto connections = sim.connections();
    EXPECT_EQ(connections.size(), c.connections);
    for (const auto& connection : connections) {
        EXPECT_EQ(connection["scheme"], "https");
        EXPECT_TRUE(connection.contains("tls")) << connection.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ConnectionsOfARun,
    ::testing::Values(
        ConnectionsCase{"Status", {}, {"status"}, 2, 1},
        ConnectionsCase{"LookupOfTwoSymbols", {}, {"lookup", "aapl", "tsla"}, 2, 1},
        ConnectionsCase{
            "StatusWithASwitchThatReopensTheStream", with_target("A2"), {"status"}, 3, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UntrustedServer, TheRunEndsBeforeAnythingIsSent) {
    SimProcess sim(scenario({frame({paper_accounts("A1")})}), SimTransport::Tls);
    ASSERT_TRUE(sim.ok()) << sim.error();
    // Another simulator's private CA: a valid bundle that does not vouch for this server.
    SimProcess other(json::object(), SimTransport::Tls);
    ASSERT_TRUE(other.ok()) << other.error();
    CliSetup setup;
    setup.env = {{"SSL_CERT_FILE", other.ca_file()}};

    const ProcessResult run = run_cli(sim, {"status"}, setup);

    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("Connection failed: "));
    EXPECT_THAT(run.err, HasSubstr("certificate"));
    EXPECT_THAT(sim.requests(), IsEmpty());
    const auto connections = sim.connections();
    ASSERT_FALSE(connections.empty());
    for (const auto& connection : connections) {
        EXPECT_TRUE(connection.contains("tls_error")) << connection.dump();
    }
}

}  // namespace
}  // namespace corvdesk::test
