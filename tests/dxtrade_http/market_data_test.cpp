// Market-data subscriptions: what is sent, and that no outcome reaches the caller.
#include <gtest/gtest.h>

#include "sim_fixture.hpp"
#include "support/stderr_capture.hpp"

namespace corvdesk::dxtrade {
namespace {

// Calls the broker's subscribe methods and checks the PUT requests they cause, in order, against
// exact paths and bodies. One quotes call makes two requests, first the instrument symbols and
// then the market data, while depth and time-and-sales make one each, so four calls give six
// requests. The second test makes those requests fail and expects success all the same.
TEST(Subscriptions, SendTheirBodiesInOrder) {
    START_SIM(sim, routes_scenario({}));
    auto broker = broker_for(session_for(sim));
    EXPECT_TRUE(broker->subscribe_quotes({"AAPL", "TSLA"}));
    EXPECT_TRUE(broker->subscribe_depth({"AAPL"}, {}));
    EXPECT_TRUE(broker->subscribe_time_and_sales({}, {"TSLA"}));
    // An empty list is not skipped: both requests still go out, with empty arrays.
    EXPECT_TRUE(broker->subscribe_quotes({}));

    const auto sent = sim.requests();
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& request : sent) {
        EXPECT_EQ(request.method, "PUT");
        seen.emplace_back(request.path, request.body);
    }
    EXPECT_EQ(
        seen,
        (std::vector<std::pair<std::string, std::string>>{
            {"/api/instruments/subscribeInstrumentSymbols", R"({"instruments":["AAPL","TSLA"]})"},
            {"/api/marketdata", R"({"symbolsToAdd":["AAPL","TSLA"],"symbolsToRemove":[]})"},
            {"/api/marketdepth",
             R"({"symbolsToAdd":[{"modelFilter":"ORDER","symbol":"AAPL"},)"
             R"({"modelFilter":"COMPOSITE_REGIONAL","symbol":"AAPL"}],"symbolsToRemove":[]})"},
            {"/api/timeandsale", R"({"symbolsToAdd":[],"symbolsToRemove":["TSLA"]})"},
            {"/api/instruments/subscribeInstrumentSymbols", R"({"instruments":[]})"},
            {"/api/marketdata", R"({"symbolsToAdd":[],"symbolsToRemove":[]})"},
        }));
}

// The first request gets no reply and the second a 401, yet the caller sees success. The dropped
// one must not stop the one after it.
TEST(Subscriptions, RefusalsAndMissingRepliesStillSucceed) {
    START_SIM(sim, routes_scenario({
                       {{"path", "/api/instruments/subscribeInstrumentSymbols"}, {"drop", true}},
                       {{"path", "/api/marketdata"}, {"status", 401}, {"body_text", "login first"}},
                   }));
    auto broker = broker_for(session_for(sim));
    test::StderrCapture capture;
    EXPECT_TRUE(broker->subscribe_quotes({"AAPL"}));
    const std::string err = capture.finish();
    EXPECT_EQ(sim.requests_to("/api/marketdata").size(), 1u);
    // The trace is where the refusal can still be seen, since the return value hides it.
    EXPECT_TRUE(contains(err, "[wire/http-rx] status=401 ")) << err;
    EXPECT_TRUE(broker_for(unreachable_session())->subscribe_time_and_sales({"A"}, {}));
}

}  // namespace
}  // namespace corvdesk::dxtrade
