/*
 * Pins the exact text BrokerError::to_string gives for errors built by the factories used here.
 * One table pairs each error with its full text. A single loop compares them, so a new form needs
 * only a new row.
 */
#include "core/broker/broker_error.hpp"

#include <gtest/gtest.h>

namespace corvdesk {
namespace {

TEST(BrokerError, PrintedForms) {
    // The guard rows share this ending, so a change of wording is made once.
    const std::string guard_tail = ". Set allow_live = true to trade on live accounts.";
    // Line breaks inside a message come out as backslash n or backslash r, and U+202E, which
    // reverses text direction, as its escape. The account name in the guard text gets the same
    // treatment. The login row keeps its real newlines, and the backslash n already in its JSON is
    // not escaped a second time.
    const struct {
        BrokerError error;
        std::string text;
    } cases[] = {
        {BrokerError::config("bad"), "config error: bad"},
        {BrokerError::login("nope"), "login failed: nope"},
        {BrokerError::http("Short locate not supported"), "HTTP error: Short locate not supported"},
        {BrokerError::websocket("closed"), "WebSocket error: closed"},
        {BrokerError::json("eof"), "JSON error: eof"},
        {BrokerError::io("broken pipe"), "IO error: broken pipe"},
        {BrokerError::live_account_guard("unknown", std::nullopt),
         "live account guard: account unknown is not a paper account (paperMoney=None)" +
             guard_tail},
        {BrokerError::live_account_guard("U123", true),
         "live account guard: account U123 is not a paper account (paperMoney=Some(true))" +
             guard_tail},
        {BrokerError::live_account_guard("U123", false),
         "live account guard: account U123 is not a paper account (paperMoney=Some(false))" +
             guard_tail},
        // Server text in the error stays within the line the error is printed in; a refused
        // login quotes the reply as indented JSON, over several lines.
        {BrokerError::config("Symbol search failed: No security\ndefinition\r"),
         "config error: Symbol search failed: No security\\ndefinition\\r"},
        {BrokerError::http("\u202eLPAA"), "HTTP error: \\u202eLPAA"},
        {BrokerError::login("Login failed: {\n  \"error\": \"a\\nb\"\n}"),
         "login failed: Login failed: {\n  \"error\": \"a\\nb\"\n}"},
        {BrokerError::live_account_guard("U1\nDU2", false),
         "live account guard: account U1\\nDU2 is not a paper account (paperMoney=Some(false))" +
             guard_tail},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

}  // namespace
}  // namespace corvdesk
