// Contract answers to search hits and instruments, and the checks place_order and cancel_order
// make before TWS is contacted.
#include "core/ibkr/contract_mapping.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ibkr/order_request.hpp"
#include "ibkr/order_ticket.hpp"

namespace corvdesk::ibkr {
namespace {

// The lookup is exact, including case: "stk" does not count as "STK". A code outside the table is
// not dropped but comes back wrapped with its own text, so "IOPT" still shows as Other("IOPT").
TEST(SecurityTypeWord, KnownCodesAndOthers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"STK", "Stock"},          {"OPT", "Option"},        {"FUT", "Future"},
        {"IND", "Index"},          {"FOP", "FuturesOption"}, {"CASH", "ForexPair"},
        {"BAG", "Spread"},         {"WAR", "Warrant"},       {"BOND", "Bond"},
        {"CMDTY", "Commodity"},    {"NEWS", "News"},         {"FUND", "MutualFund"},
        {"CRYPTO", "Crypto"},      {"CFD", "CFD"},           {"IOPT", "Other(\"IOPT\")"},
        {"stk", "Other(\"stk\")"},
    };
    for (const auto& [code, word] : cases) EXPECT_EQ(security_type_word(code), word) << code;
}

// The hit's id is the numeric contract id written as text, 265598 becoming "265598". The second
// half clears two texts on the same match, because empty input is treated differently per field:
// an empty description becomes absent, while an empty exchange stays as an empty string.
TEST(SearchHit, FieldsFromTheContractDescription) {
    tws::ContractDescription match;
    match.contract.con_id = 265598;
    match.contract.symbol = "AAPL";
    match.contract.sec_type = "STK";
    match.contract.primary_exchange = "NASDAQ";
    match.contract.currency = "USD";
    match.description = "APPLE INC";

    EXPECT_EQ(search_hit(match),
              (SymbolSearchHit{"265598", "AAPL", "APPLE INC", "Stock", "NASDAQ", std::nullopt}));

    match.description.clear();
    match.contract.primary_exchange.clear();
    SymbolSearchHit hit = search_hit(match);
    EXPECT_EQ(hit.description, std::nullopt);
    EXPECT_EQ(hit.exchange, "");  // always present
}

// Varies just the three inputs that have empty or unreadable cases; the rest stays fixed so that
// one whole-object comparison can cover it. The two strings are taken by value and moved in, so
// callers can pass literals.
tws::ContractDetails details(double min_tick, std::string multiplier, std::string hours) {
    tws::ContractDetails d;
    d.contract.con_id = 265598;
    d.contract.symbol = "AAPL";
    d.contract.sec_type = "STK";
    d.contract.currency = "USD";
    d.contract.multiplier = std::move(multiplier);
    d.min_tick = min_tick;
    d.long_name = "APPLE INC";
    d.trading_hours = std::move(hours);
    return d;
}

TEST(InstrumentFromDetails, FieldsAndTheirEmptyCases) {
    // The hours text is split at ";" and joined again with "; ", which is why the expected text
    // below has a blank that the input lacks.
    Instrument full = instrument_from_details(
        details(0.01, "100", "20240102:0930-20240102:1600;20240103:CLOSED"));
    // Starts from a default Instrument and sets just what the mapping should fill, so the
    // comparison also covers the members that must stay at their defaults.
    Instrument expected;
    expected.id = "265598";
    expected.symbol = "AAPL";
    expected.description = "APPLE INC";
    expected.instrument_type = "Stock";
    expected.currency = "USD";
    expected.price_increment = 0.01;
    expected.multiplier = 100.0;
    expected.trading_hours = "20240102:0930-20240102:1600; 20240103:CLOSED";
    EXPECT_EQ(full, expected);
    EXPECT_EQ(full.additional_fields, std::nullopt);  // so lookup shows no borrow status

    struct Case {
        const char* name;
        tws::ContractDetails details;
        std::optional<double> price_increment, multiplier;
        std::optional<std::string> trading_hours;
    };
    // Each row tests one way a value can be missing. Hours of ";" hold no entry and become absent,
    // while the trailing ";" in "20240102:CLOSED;" adds no empty second entry. "inf" and "nan" are
    // texts that common number parsers accept, so a successful parse is not enough: the result
    // must also be finite.
    const std::vector<Case> cases = {
        {"min tick 0, no multiplier, no hours", details(0, "", ""), std::nullopt, std::nullopt,
         std::nullopt},
        {"multiplier that does not parse", details(0.5, "x10", ";"), 0.5, std::nullopt,
         std::nullopt},
        {"fractional multiplier, one hours entry", details(0.0001, "0.1", "20240102:CLOSED;"),
         0.0001, 0.1, "20240102:CLOSED"},
        // "No value" and non-finite numbers show as absent, not as 309 digits, "nan" or "inf".
        {"sentinel tick, non-finite multiplier", details(1.7976931348623157e308, "inf", ""),
         std::nullopt, std::nullopt, std::nullopt},
        {"multiplier nan", details(0.01, "nan", ""), 0.01, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Instrument instrument = instrument_from_details(c.details);
        // These compare optionals, so a 0 or an empty string in place of a missing value fails the
        // row.
        EXPECT_EQ(instrument.price_increment, c.price_increment) << c.name;
        EXPECT_EQ(instrument.multiplier, c.multiplier) << c.name;
        EXPECT_EQ(instrument.trading_hours, c.trading_hours) << c.name;
    }
}

OrderTicket ticket(std::string side, std::string type, std::optional<double> limit,
                   std::string tif) {
    // The quantity is fixed at 10, which is the 10 in the expected requests below.
    OrderTicket t = test::stock_ticket(std::move(side), std::move(type), limit, std::move(tif), 10);
    t.stop_price = 99;  // not used by IBKR
    return t;
}

TEST(OrderRequest, SettingsFromTheTicket) {
    struct Case {
        OrderTicket ticket;
        tws::OrderRequest expected;
    };
    // The first row gives a MARKET ticket a limit of 5.0 and expects it dropped, so a stray price
    // cannot reach the order. GTD goes out as DAY. The side is compared exactly with "BUY";
    // "SSHORT" and "buy" both give SELL.
    const std::vector<Case> cases = {
        {ticket("BUY", "MARKET", 5.0, "GTC"), {"BUY", 10, "MKT", std::nullopt, "GTC", "DU1"}},
        {ticket("SELL", "LIMIT", 12.5, "IOC"), {"SELL", 10, "LMT", 12.5, "IOC", "DU1"}},
        {ticket("SSHORT", "MARKET", std::nullopt, "GTD"),
         {"SELL", 10, "MKT", std::nullopt, "DAY", "DU1"}},
        {ticket("buy", "MARKET", std::nullopt, "DAY"),
         {"SELL", 10, "MKT", std::nullopt, "DAY", "DU1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(order_request(c.ticket, "DU1"), c.expected)
            << c.ticket.side << " " << c.ticket.order_type;
    }
}

TEST(OrderRequest, RefusedBeforeTwsIsContacted) {
    // A LIMIT order needs its price, and types are matched exactly, so "market" is refused
    // although "MARKET" is accepted. The STOP rows carry both a limit and a stop price, which
    // shows that the type itself is refused and not a missing price. The message repeats the type
    // as the ticket wrote it.
    const std::vector<std::pair<OrderTicket, std::string>> cases = {
        {ticket("BUY", "LIMIT", std::nullopt, "DAY"), "Limit price required for LIMIT orders"},
        {ticket("BUY", "STOP", 5.0, "DAY"), "Unsupported order type: STOP"},
        {ticket("BUY", "STOP_LIMIT", 5.0, "DAY"), "Unsupported order type: STOP_LIMIT"},
        {ticket("BUY", "market", std::nullopt, "DAY"), "Unsupported order type: market"},
    };
    for (const auto& [t, text] : cases) {
        EXPECT_EQ(order_request(t, "DU1"), std::unexpected(BrokerError::config(text))) << text;
    }
}

TEST(ParseOrderId, SignedThirtyTwoBitDecimal) {
    // One leading sign is allowed and 2147483647 is the largest value that fits. "+12" matters
    // because std::from_chars alone does not take a plus sign.
    const std::vector<std::pair<std::string, std::int32_t>> good = {
        {"12", 12}, {"+12", 12}, {"-3", -3}, {"0", 0}, {"2147483647", 2147483647}};
    for (const auto& [text, id] : good) EXPECT_EQ(parse_order_id(text), id) << text;
    // The whole text must be the number: leading or trailing blanks, a lone or doubled sign, hex
    // and fractions are all refused. 2147483648 is one above the 32-bit maximum and must give an
    // error, not wrap to a negative id. The error quotes the text unchanged.
    for (const char* text :
         {"12a", "", " 12", "12 ", "+", "-", "+-1", "2147483648", "0x10", "1.0"}) {
        EXPECT_EQ(parse_order_id(text),
                  std::unexpected(BrokerError::config(std::string("Invalid order ID: ") + text)))
            << text;
    }
}

}  // namespace
}  // namespace corvdesk::ibkr
