/*
 * Feeds events to an AccountState through apply_event() and checks its public fields after each
 * step. The helpers build events and records with just the fields a test needs and leave the rest
 * unset. Most of the rules checked turn on the current account: data that comes before there is
 * one is parked by account id, data for another account is dropped, and metrics are cached per
 * account for a later switch. The remaining tests cover how quotes, instruments, rejections and
 * locate requests are merged, and the trace lines. The trace switch is an environment variable set
 * during static initialization, so it holds for all the tests.
 */
#include "core/state/account_state.hpp"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/stderr_capture.hpp"

namespace corvdesk {
namespace {

// The state's trace lines are on for this whole program, before anything asks for the switch.
const bool kTraceOn = [] { return ::setenv("CORVDESK_DEBUG", "1", 1) == 0; }();

AccountInfo account(const std::string& id) {
    AccountInfo info;
    info.id = id;
    return info;
}

// Without `current` the event says that no account is selected. `current` is not looked up in
// `ids`, so a test has to name it in both if it should also be in the list.
event::Accounts accounts(std::optional<std::string> current, std::vector<std::string> ids) {
    event::Accounts e;
    if (current) e.current = account(*current);
    for (const auto& id : ids) e.accounts.push_back(account(id));
    return e;
}

// The two arguments are independent: a position can have a symbol, a key to look one up by, both
// or neither. The "code" part is the same for all, so positions differ by instrument id.
Position position(std::optional<std::string> symbol, std::optional<std::string> instrument_id) {
    Position p;
    p.symbol = std::move(symbol);
    if (instrument_id) p.position_key = PositionKey{instrument_id, "code"};
    return p;
}

Order order(const std::string& id, std::optional<std::string> code = {},
            std::optional<std::string> symbol = {}, std::optional<std::string> status = {}) {
    Order o;
    o.order_id = id;
    o.order_code = std::move(code);
    o.instrument = std::move(symbol);
    o.status = std::move(status);
    return o;
}

// Metrics that differ in one number are enough to tell accounts apart: 1 for A and 2 for B in the
// tests below.
AccountMetrics metrics(double equity) {
    AccountMetrics m;
    m.equity = equity;
    return m;
}

Instrument instrument(std::optional<std::string> id, std::optional<std::string> symbol,
                      std::optional<std::string> description = {}) {
    Instrument i;
    i.id = std::move(id);
    i.symbol = std::move(symbol);
    i.description = std::move(description);
    return i;
}

TEST(AccountState, ParkedDataIsAppliedWhenItsAccountBecomesCurrent) {
    ASSERT_TRUE(kTraceOn);
    AccountState state;
    // Three cases in one list: an instrument that becomes known, one that stays unknown, and a
    // position that already has a symbol although its instrument is called something else.
    state.apply_event(
        event::Positions{"A", {position({}, "I1"), position({}, "I9"), position("X", "I1")}});
    state.apply_event(event::Orders{"A", {order("1")}});
    state.apply_event(event::Positions{"B", {position("B1", {})}});
    // Arrives after the positions but before the account, so the symbols can be filled in only
    // when the parked list is applied.
    state.apply_event(event::Instruments{{instrument("I1", "AAPL")}});
    EXPECT_TRUE(state.positions.empty());
    EXPECT_TRUE(state.orders.empty());

    state.apply_event(accounts("A", {"A", "B"}));
    ASSERT_EQ(state.positions.size(), 3u);
    EXPECT_EQ(state.positions[0].symbol, "AAPL");  // filled from the instrument known by then
    // No instrument I9 ever came, so the position is kept without a symbol and not dropped.
    EXPECT_EQ(state.positions[1].symbol, std::nullopt);
    // Its key also points to I1, which is AAPL, but a symbol the position brought along is not
    // overwritten.
    EXPECT_EQ(state.positions[2].symbol, "X");
    EXPECT_EQ(state.orders, std::vector<Order>{order("1")});
    // Applying a parked list also removes it, so it cannot be applied a second time. What was
    // parked for B stays.
    EXPECT_FALSE(state.buffered_positions.contains("A"));
    EXPECT_FALSE(state.buffered_orders.contains("A"));
    EXPECT_TRUE(state.buffered_positions.contains("B"));
}

TEST(AccountState, DataForAnotherAccountIsDroppedOnceOneIsCurrent) {
    AccountState state;
    state.apply_event(accounts("A", {"A", "B"}));
    state.apply_event(event::Positions{"A", {position("AAPL", {})}});
    state.apply_event(event::Positions{"B", {position("MSFT", {})}});
    // An empty account id does not stand for the current account once there is one, so this order
    // is dropped too.
    state.apply_event(event::Orders{"", {order("9")}});
    EXPECT_EQ(state.positions.size(), 1u);
    EXPECT_TRUE(state.orders.empty());
    EXPECT_TRUE(state.buffered_positions.empty());

    // Nothing was parked for B while A was current. The switch therefore shows an empty list, and
    // B's data has to be sent again.
    state.apply_event(event::AccountSwitched{"B"});
    EXPECT_EQ(state.current_account->id, "B");
    EXPECT_TRUE(state.positions.empty());
}

// With no account selected, data without an id goes straight into the lists and is not parked,
// since there is no id to park it under.
TEST(AccountState, EmptyAccountIdAppliesOnlyWithoutCurrentAccount) {
    AccountState state;
    state.apply_event(event::Orders{"", {order("1")}});
    state.apply_event(event::Positions{"", {position("AAPL", {})}});
    EXPECT_EQ(state.orders.size(), 1u);
    EXPECT_EQ(state.positions.size(), 1u);
}

TEST(AccountState, MetricsAreCachedPerAccountAndShownOnSwitch) {
    AccountState state;
    state.apply_event(accounts("A", {"A", "B"}));
    state.apply_event(event::Positions{"A", {position("AAPL", {})}});
    state.apply_event(event::Orders{"A", {order("1")}});
    state.apply_event(event::AccountMetrics{metrics(1), "A"});
    // Metrics for an account that is not current are cached without being shown. Positions and
    // orders for such an account are dropped instead.
    state.apply_event(event::AccountMetrics{metrics(2), "B"});
    EXPECT_EQ(state.metrics, metrics(1));
    EXPECT_EQ(state.metrics_cache.at("B"), metrics(2));

    state.apply_event(event::AccountSwitched{"A"});  // same account: lists stay
    EXPECT_EQ(state.metrics, metrics(1));
    EXPECT_EQ(state.positions.size(), 1u);
    EXPECT_EQ(state.orders.size(), 1u);

    state.apply_event(event::AccountSwitched{"B"});
    EXPECT_EQ(state.metrics, metrics(2));
    EXPECT_TRUE(state.positions.empty());
    EXPECT_TRUE(state.orders.empty());

    // An id that is not in the accounts list leaves the state as it was, so B stays current.
    state.apply_event(event::AccountSwitched{"nowhere"});
    EXPECT_EQ(state.current_account->id, "B");
}

TEST(AccountState, SwitchToCurrentWithoutCachedMetricsClearsThem) {
    AccountState state;
    state.apply_event(accounts("A", {"A"}));
    // With A current, metrics without an id do not match it and are not shown.
    state.apply_event(event::AccountMetrics{metrics(5), ""});  // no id: not cached
    EXPECT_EQ(state.metrics, std::nullopt);
    // Takes the current account away, after which metrics without an id are shown, as there is
    // nothing they could conflict with.
    state.apply_event(accounts({}, {"A"}));
    state.apply_event(event::AccountMetrics{metrics(5), ""});
    EXPECT_EQ(state.metrics, metrics(5));
    // The switch shows what the cache holds for A, which is nothing. The 5 must not stay, because
    // it was never known to belong to A.
    state.apply_event(event::AccountSwitched{"A"});
    EXPECT_EQ(state.metrics, std::nullopt);
}

TEST(AccountState, AccountsEventKeepsDataWhileCurrentStaysAndClearsWhenItGoes) {
    AccountState state;
    state.apply_event(accounts("A", {"A"}));
    state.apply_event(event::Positions{"A", {position("AAPL", {})}});
    state.apply_event(event::AccountMetrics{metrics(1), "A"});

    auto again = accounts("A", {"A", "C"});
    // Same id, other details: the account counts as the same, so the lists stay, but the newer
    // record replaces the old one.
    again.current->account_code = "code";
    state.apply_event(again);
    EXPECT_EQ(state.current_account->account_code, "code");
    EXPECT_EQ(state.accounts.size(), 2u);
    EXPECT_EQ(state.positions.size(), 1u);
    EXPECT_EQ(state.metrics, metrics(1));

    // Losing the current account clears the lists and the metrics shown. The cache is kept, which
    // the last step relies on.
    state.apply_event(accounts({}, {"A", "C"}));
    EXPECT_FALSE(state.current_account);
    EXPECT_TRUE(state.positions.empty());
    EXPECT_FALSE(state.metrics);

    state.apply_event(accounts("A", {"A"}));  // back again: metrics from the cache
    EXPECT_EQ(state.metrics, metrics(1));
}

TEST(AccountState, QuotesMergeFieldByField) {
    AccountState state;
    PriceQuote bid{"AAPL", 1.0, {}, {}, 10, {}};
    PriceQuote ask{"AAPL", {}, 2.0, {}, {}, 500};
    state.apply_event(event::PriceUpdate{bid});
    // A field that is unset in an update leaves the stored value alone. The bid 1.0 with 10 and
    // the ask 2.0 with 500 end up in one quote.
    state.apply_event(event::PriceUpdate{ask});
    EXPECT_EQ(state.quotes.at("AAPL"), (PriceQuote{"AAPL", 1.0, 2.0, {}, 10, 500}));
}

TEST(AccountState, InstrumentsReplaceBySymbolIncludingNone) {
    AccountState state;
    state.apply_event(event::Instruments{{instrument("1", "AAPL"), instrument("2", {})}});
    // A missing symbol is a key like any other: 3 takes the place of 2, and 4 that of 1. Replaced
    // entries keep their position and MSFT goes to the end, so the order is 4, 3, 5.
    state.apply_event(event::Instruments{
        {instrument("3", {}, "new"), instrument("4", "AAPL"), instrument("5", "MSFT")}});
    ASSERT_EQ(state.instruments.size(), 3u);
    EXPECT_EQ(state.instruments[0].id, "4");
    EXPECT_EQ(state.instruments[1], instrument("3", {}, "new"));
    EXPECT_EQ(state.instruments[2].id, "5");
}

// The symbol index is kept between INSTRUMENTS events, while the list is a public field: a merge
// after the list was changed directly still replaces the entry that carries the symbol.
TEST(AccountState, InstrumentsMergeAfterTheListWasChangedDirectly) {
    const struct {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Their `auto&` is
        // fixed to this vector type by the conversion.
        void (*change)(std::vector<Instrument>&);
    } cases[] = {
        {"an entry appended", [](auto& list) { list.push_back(instrument("9", "MSFT")); }},
        {"a symbol changed in place", [](auto& list) { list[1].symbol = "MSFT"; }},
        {"the list replaced, same length",
         [](auto& list) {
             // The length is still two, but MSFT now sits where AAPL was, so comparing lengths
             // would not show that the index is out of date.
             list = {instrument("8", "MSFT"), instrument("9", "AAPL")};
         }},
        {"the list cleared", [](auto& list) { list.clear(); }},
        {"a copy assigned over it, same length",
         [](auto& list) {
             // Assigning a copy of the same length can reuse the vector's storage, so neither its
             // address nor its length has to change.
             const std::vector<Instrument> other{instrument("8", "MSFT"), instrument("9", "AAPL")};
             list = other;
         }},
    };
    for (const auto& c : cases) {
        AccountState state;
        state.apply_event(event::Instruments{{instrument("1", "AAPL"), instrument("2", "IBM")}});
        c.change(state.instruments);
        // Copied after the change and before the merge, so the copy has to notice the outdated
        // index by itself.
        AccountState copied = state;  // a copy carries the index along
        for (AccountState* merged : {&state, &copied}) {
            merged->apply_event(event::Instruments{{instrument("5", "MSFT", "new")}});
            // Where the changed list holds an MSFT entry it has to be replaced, and in the cleared
            // list one is added. Both ways leave exactly one.
            const auto msft = std::ranges::count_if(
                merged->instruments, [](const Instrument& i) { return i.symbol == "MSFT"; });
            EXPECT_EQ(msft, 1) << c.what;
            // The count alone would also pass if the old entry had stayed and the new one had been
            // lost.
            const auto found =
                std::ranges::find(merged->instruments, instrument("5", "MSFT", "new"));
            EXPECT_NE(found, merged->instruments.end()) << c.what;
        }
    }
}

TEST(AccountState, RejectionsMarkByCodeOrByRejectedSymbol) {
    // A code marks its order whatever the status: C1 marks order 1, which is WORKING. A symbol
    // marks only orders that are REJECTED, so X marks order 2 and not order 1, and Y marks nothing
    // because order 3 is FILLED.
    const struct {
        event::OrderRejection rejection;
        std::vector<bool> marked;  // for orders 1..4 below
    } cases[] = {
        {{"", "X", "r"}, {false, true, false, false}},
        {{"C1", "", "r"}, {true, false, false, false}},
        {{"4", "", "r"}, {false, false, false, true}},  // the order id counts as a code
        {{"none", "Y", "r"}, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        AccountState state;
        // The empty account id puts the orders straight into the list, since no account is
        // current.
        state.apply_event(
            event::Orders{"",
                          {order("1", "C1", "X", "WORKING"), order("2", "C2", "X", "REJECTED"),
                           order("3", {}, "Y", "FILLED"), order("4", {}, "Z", {})}});
        state.apply_event(c.rejection);
        ASSERT_EQ(state.orders.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(state.orders[i].reject_reason.has_value(), c.marked[i])
                << c.rejection.order_code << "/" << c.rejection.symbol << " order " << i + 1;
        }
    }
}

TEST(AccountState, LocateUpdatesReplaceWholeRequestById) {
    AccountState state;
    ShortLocateRequest quoted{
        "L1", "XYZ", 100, "D", ShortLocateStatus::Quoted, ShortLocateQuote{100, 0.01, 1.0, "later"},
        "now"};
    // Same id as the quoted request but without a quote. The result has to equal this record, so
    // the old quote must go and not be merged in.
    ShortLocateRequest accepted{"L1", "XYZ", 100, "D", ShortLocateStatus::Accepted, {}, "now"};
    ShortLocateRequest other{"L2", "ABC", 5, "D", ShortLocateStatus::Pending, {}, "now"};
    state.apply_event(event::ShortLocateUpdate{quoted});
    state.apply_event(event::ShortLocateUpdate{other});
    state.apply_event(event::ShortLocateUpdate{accepted});
    // The accepted request takes the first place, where the quoted one was, and is not moved
    // behind L2.
    EXPECT_EQ(state.short_locate_requests, (std::vector<ShortLocateRequest>{accepted, other}));
}

TEST(AccountState, ReplacesDestinationsRoutesAndSettingsAndIgnoresMarketData) {
    AccountState state;
    state.apply_event(event::ShortLocateDestinations{{"D1", "D2"}});
    state.apply_event(event::DefaultRoutes{{{"A", {{"STOCK", "ROUTE"}}}}});
    state.apply_event(event::UserSettings{{{"k", "v"}}});
    // Copies the three replaced fields before the market data events, to show below that those
    // events leave them alone.
    const AccountState before = [&] {
        AccountState copy;
        copy.short_locate_destinations = state.short_locate_destinations;
        copy.default_routes = state.default_routes;
        copy.user_settings = state.user_settings;
        return copy;
    }();
    state.apply_event(event::LadderUpdate{"AAPL", {}, {}});
    state.apply_event(event::TimeAndSales{"AAPL", "", 1, 2.0, 3});
    state.apply_event(event::Heartbeat{});
    EXPECT_EQ(state.short_locate_destinations, before.short_locate_destinations);
    EXPECT_EQ(state.default_routes.at("A").at("STOCK"), "ROUTE");
    EXPECT_EQ(state.user_settings.size(), 1u);
    // A trade and a ladder for AAPL do not create a quote; that takes a price update.
    EXPECT_TRUE(state.quotes.empty());
}

TEST(AccountState, TraceLines) {
    AccountState state;
    // Capturing starts before the first event, so every line the steps below write is part of the
    // comparison.
    test::StderrCapture capture;
    // Parking writes no trace line. The positions and orders show up only later, when the accounts
    // event applies them.
    state.apply_event(event::Positions{"A", {position({}, {})}});
    state.apply_event(event::Orders{"A", {order("1"), order("2")}});
    // With no current account this counts as a match, and it is cached under A. That is why the
    // accounts event below reports cached metrics.
    state.apply_event(event::AccountMetrics{metrics(9), "A"});
    state.apply_event(accounts("A", {"A", "B"}));
    // An unknown id gives two lines, the request and the refusal, and the switch after it still
    // names A as the old account.
    state.apply_event(event::AccountSwitched{"Q"});
    state.apply_event(event::AccountSwitched{"A"});
    AccountMetrics m = metrics(1.5);
    m.open_pl = -2.0;
    state.apply_event(event::AccountMetrics{m, "A"});
    Instrument with_fields = instrument("1", "AAPL");
    with_fields.additional_fields = std::map<std::string, std::string>{{"ETB", "true"}};
    state.apply_event(event::Instruments{{with_fields}});
    state.apply_event(event::PriceUpdate{PriceQuote{"AAPL", 1.25, {}, {}, {}, {}}});
    state.apply_event(event::ShortLocateDestinations{{"D1"}});
    state.apply_event(event::ShortLocateUpdate{
        ShortLocateRequest{"L1", "XYZ", 1, "D1", ShortLocateStatus::Declined, {}, ""}});
    state.apply_event(event::OrderRejection{"C", "AAPL", "too big"});
    state.apply_event(event::DefaultRoutes{{{"A", {{"STOCK", "R"}}}}});
    state.apply_event(event::UserSettings{{{"a", "1"}, {"b", "2"}}});
    // Adds nothing to the expected text, which ends with the line for the user settings.
    state.apply_event(event::Heartbeat{});
    // Compared as one text, so the order of the lines counts too. The three escaped bytes are a
    // dash in UTF-8, and whole numbers are written without a fraction: -2.0 becomes Some(-2).
    EXPECT_EQ(capture.finish(),
              "[state] ACCOUNT_METRICS accountId=\"A\" current=None matches=true\n"
              "[state] Metrics values: equity=Some(9) bp=None openPl=None dayRpl=None\n"
              "[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=2\n"
              "[state] Account changed \xe2\x80\x94 metrics_cached=true\n"
              "[state] Applying 1 buffered positions for account A\n"
              "[state] Applying 2 buffered orders for account A\n"
              "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=Q\n"
              "[state] ACCOUNT_SWITCHED: account Q not found in accounts list\n"
              "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=A\n"
              "[state] Switched to account A, same=true, metrics_cached=true\n"
              "[state] ACCOUNT_METRICS accountId=\"A\" current=Some(\"A\") matches=true\n"
              "[state] Metrics values: equity=Some(1.5) bp=None openPl=Some(-2) dayRpl=None\n"
              "[state] INSTRUMENT sym=Some(\"AAPL\") additionalFields=Some({\"ETB\": \"true\"})\n"
              "[state] PRICE_UPDATE symbol=AAPL bid=Some(1.25) ask=None last=None\n"
              "[state] SHORT_LOCATE_DESTINATIONS: [\"D1\"]\n"
              "[state] SHORT_LOCATE_UPDATE: id=L1 symbol=XYZ status=Declined\n"
              "[state] ORDER_REJECTION: code=C symbol=AAPL reason=too big\n"
              "[state] DEFAULT_ROUTES: {\"A\": {\"STOCK\": \"R\"}}\n"
              "[state] USER_SETTINGS: 2 keys\n");
}

}  // namespace
}  // namespace corvdesk
