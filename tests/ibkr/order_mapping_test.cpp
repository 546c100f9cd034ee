// Open-order and order-status messages to orders: the word tables, build_order's fields, and the
// all-open-orders snapshot whose statuses arrive after their orders.
#include "core/ibkr/order_mapping.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace corvdesk::ibkr {
namespace {

// Leaves the limit price, client id and permanent id at their defaults, so tests that depend on
// them set them afterwards. The total of 100 is what the partial-fill numbers in later tests add
// up to.
tws::OpenOrder open_order(std::int64_t id, std::string action, std::string type,
                          std::string state = "Submitted") {
    tws::OpenOrder open;
    open.order_id = id;
    open.contract.symbol = "AAPL";
    open.action = std::move(action);
    open.total_quantity = 100;
    open.order_type = std::move(type);
    open.tif = "DAY";
    open.account = "DU123";
    open.status = std::move(state);
    return open;
}

// Sets the order id but neither the client id nor the permanent id, so statuses built here pair
// with their orders through the fallback key.
tws::OrderStatus order_status(std::int64_t id, std::string status, double filled, double remaining,
                              double average) {
    tws::OrderStatus s;
    s.order_id = id;
    s.status = std::move(status);
    s.filled = filled;
    s.remaining = remaining;
    s.avg_fill_price = average;
    return s;
}

TEST(OrderWords, StatusTypeAndTimeInForceTables) {
    // Several TWS states share one word, so the mapping cannot be reversed. A state outside the
    // table passes through unchanged, as "PendingCancel" does, which keeps it visible to the user.
    const std::vector<std::pair<std::string, std::string>> statuses = {
        {"ApiPending", "PENDING"},
        {"PendingSubmit", "PENDING"},
        {"PreSubmitted", "PENDING"},
        {"Submitted", "WORKING"},
        {"Filled", "FILLED"},
        {"Cancelled", "CANCELLED"},
        {"ApiCancelled", "CANCELLED"},
        {"Inactive", "REJECTED"},
        {"PendingCancel", "PendingCancel"},
        {"submitted", "submitted"},  // compared exactly
    };
    for (const auto& [tws, word] : statuses) EXPECT_EQ(order_status_word(tws), word) << tws;

    // Unknown order types pass through as sent, like unknown states.
    const std::vector<std::pair<std::string, std::string>> types = {
        {"MKT", "MARKET"},         {"LMT", "LIMIT"},   {"STP", "STOP"},
        {"STP LMT", "STOP_LIMIT"}, {"TRAIL", "TRAIL"}, {"REL", "REL"},
    };
    for (const auto& [tws, word] : types) EXPECT_EQ(order_type_word(tws), word) << tws;

    // Time in force works the other way: GTC, IOC and GTD are kept, and the other values tried
    // here, even an empty one, become DAY. An unfamiliar value is therefore not visible in the
    // result.
    const std::vector<std::pair<std::string, std::string>> tifs = {
        {"GTC", "GTC"}, {"IOC", "IOC"}, {"GTD", "GTD"}, {"DAY", "DAY"}, {"OPG", "DAY"},
        {"FOK", "DAY"}, {"DTC", "DAY"}, {"AUC", "DAY"}, {"", "DAY"},
    };
    for (const auto& [tws, word] : tifs) EXPECT_EQ(time_in_force_word(tws), word) << tws;
}

TEST(BuildOrder, FillsEveryMappedFieldAndLeavesTheRestEmpty) {
    // The negative id checks that the sign survives the conversion to text, and the action, type
    // and state are all ones that must be translated and not copied.
    tws::OpenOrder open = open_order(-5, "SSHORT", "STP LMT", "PreSubmitted");
    open.tif = "GTC";
    open.limit_price = 12.5;

    Order order = build_order(open, std::nullopt);

    // Begins as an empty Order, so fill values that nobody reported must stay absent. The time in
    // force is written to two members, tif and time_in_force, which must agree.
    Order expected;
    expected.account = "DU123";
    expected.order_id = "-5";
    expected.order_chain_id = "-5";
    expected.order_type = "STOP_LIMIT";
    expected.instrument = "AAPL";
    expected.status = "PENDING";
    expected.side = "SELL";
    expected.tif = "GTC";
    expected.time_in_force = "GTC";
    expected.quantity = 100;
    expected.limit_price = 12.5;
    EXPECT_EQ(order, expected);
}

TEST(BuildOrder, StatusMessageGivesStatusAndFillValues) {
    struct Case {
        const char* name;
        std::optional<tws::OrderStatus> status;
        std::string want_status;
        std::optional<double> filled, remaining, average;
    };
    // The open order used for all rows is in state "Submitted", so the first row shows that state
    // being used when no status message exists, and the last shows "Filled" overriding it. A
    // filled quantity of 0 is kept because it is a fact, while an average price of 0 means that
    // nothing has traded and becomes absent.
    const std::vector<Case> cases = {
        {"no status yet: the order state's status, no fill values", std::nullopt, "WORKING",
         std::nullopt, std::nullopt, std::nullopt},
        {"partly filled", order_status(1, "Submitted", 40, 60, 101.25), "WORKING", 40, 60, 101.25},
        {"average price 0 stays empty", order_status(1, "PreSubmitted", 0, 100, 0), "PENDING", 0,
         100, std::nullopt},
        {"status message wins over the order state", order_status(1, "Filled", 100, 0, 99.5),
         "FILLED", 100, 0, 99.5},
    };
    for (const Case& c : cases) {
        Order order = build_order(open_order(1, "BUY", "LMT"), c.status);
        EXPECT_EQ(order.status, c.want_status) << c.name;
        EXPECT_EQ(order.filled_quantity, c.filled) << c.name;
        EXPECT_EQ(order.remaining_quantity, c.remaining) << c.name;
        EXPECT_EQ(order.average_price, c.average) << c.name;
    }
}

TEST(BuildOrder, OnlyBuyBuys) {
    // The side is decided by one exact comparison with "BUY", so a lower-case or even an empty
    // action reads as SELL.
    for (const char* action : {"SELL", "SSHORT", "buy", ""}) {
        EXPECT_EQ(build_order(open_order(1, action, "MKT"), std::nullopt).side, "SELL") << action;
    }
    EXPECT_EQ(build_order(open_order(1, "BUY", "MKT"), std::nullopt).side, "BUY");
}

TEST(BuildOrder, LimitPriceOnlyWhereTheOrderHasOne) {
    // The largest double is how the TWS API marks a price that was not set.
    constexpr double kUnset = std::numeric_limits<double>::max();
    struct Case {
        const char* type;
        std::optional<double> sent;
        std::optional<double> shown;
    };
    // Two rules apply in turn. The unset marker and infinity are dropped whatever the type. Then a
    // 0 is kept for types that carry a limit (LMT, STP LMT, LIT, LOC, TRAIL LIMIT) and dropped for
    // the others in the table. So REL with 0.0 gives no price, REL with 1.5 gives 1.5, and LMT
    // with 0.0 gives 0.0.
    const std::vector<Case> cases = {
        {"MKT", 0.0, std::nullopt},
        {"STP", 0.0, std::nullopt},
        {"MKT", kUnset, std::nullopt},
        {"LMT", kUnset, std::nullopt},
        {"LMT", std::nullopt, std::nullopt},
        {"LMT", 10.5, 10.5},
        {"STP LMT", 9.0, 9.0},
        {"LMT", 0.0, 0.0},  // a limit order keeps what TWS says, even 0
        // Types without a limit, or where the field is an optional cap: 0 is no price.
        {"MTL", 0.0, std::nullopt},
        {"REL", 0.0, std::nullopt},
        {"REL", 1.5, 1.5},  // a cap that is set
        {"PEG MKT", 0.0, std::nullopt},
        {"PEG MID", 0.0, std::nullopt},
        {"MKT PRT", 0.0, std::nullopt},
        {"BOX TOP", 0.0, std::nullopt},
        {"LIT", 0.0, 0.0},
        {"LOC", 0.0, 0.0},
        {"TRAIL LIMIT", 0.0, 0.0},
        {"LMT", std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Case& c : cases) {
        tws::OpenOrder open = open_order(1, "BUY", c.type);
        open.limit_price = c.sent;
        // The -1 is just a label in the failure text for rows where no price was sent.
        EXPECT_EQ(build_order(open, std::nullopt).limit_price, c.shown)
            << c.type << " " << c.sent.value_or(-1);
    }
}

TEST(BuildOrder, SentinelsAndNonFiniteNumbersAreAbsent) {
    constexpr double kUnset = std::numeric_limits<double>::max();
    tws::OpenOrder open = open_order(1, "BUY", "MKT");
    // Together with the status message below, this puts a different unusable number into each
    // field: the unset marker as total and average, NaN as filled and infinity as remaining. None
    // may reach the order, where it would look like a real quantity.
    open.total_quantity = kUnset;
    const Order order =
        build_order(open, order_status(1, "Submitted", std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(), kUnset));
    EXPECT_EQ(order.quantity, std::nullopt);
    EXPECT_EQ(order.filled_quantity, std::nullopt);
    EXPECT_EQ(order.remaining_quantity, std::nullopt);
    EXPECT_EQ(order.average_price, std::nullopt);
}

// Orders of the TWS window all have order id 0, and order ids count per client: the perm id
// pairs an order with its status, and (client id, order id) where a message has no perm id.
TEST(OrdersFromMessages, StatusesPairByPermIdThenByClientAndOrderId) {
    // Makes the three ids explicit, since the pairing depends on exactly these. The state is
    // PreSubmitted, which reads as PENDING, so a WORKING, FILLED or CANCELLED result must have
    // come from a status message.
    auto open_with = [](std::int64_t id, std::int32_t client, std::int64_t perm) {
        tws::OpenOrder open = open_order(id, "BUY", "LMT", "PreSubmitted");
        open.client_id = client;
        open.perm_id = perm;
        return open;
    };
    auto status_with = [](std::int64_t id, std::int32_t client, std::int64_t perm, std::string word,
                          double filled) {
        // The remaining quantity is derived so that filled and remaining add up to the helper's
        // total of 100.
        tws::OrderStatus status = order_status(id, std::move(word), filled, 100 - filled, 0);
        status.client_id = client;
        status.perm_id = perm;
        return status;
    };
    // The first two orders agree in order id and client id and differ in permanent id alone; keyed
    // by order id, the second would overwrite the first. Orders 33 and 44 share order id 5 under
    // different clients. The status for 44 has no permanent id and must be found through client 7
    // and order id 5, and the last pair has none on either side.
    const std::vector<tws::OrderMessage> messages = {
        open_with(0, 0, 11),    status_with(0, 0, 11, "Submitted", 5),
        open_with(0, 0, 22),    status_with(0, 0, 22, "PreSubmitted", 0),
        open_with(5, 2001, 33), status_with(5, 2001, 33, "Filled", 100),
        open_with(5, 7, 44),    status_with(5, 7, 0, "Submitted", 40),  // no perm id
        open_with(6, 7, 0),     status_with(6, 7, 0, "Cancelled", 0),
    };
    const std::vector<Order> orders = orders_from_messages(messages);
    ASSERT_EQ(orders.size(), 5u);
    const std::vector<std::pair<std::string, double>> want = {
        {"WORKING", 5}, {"PENDING", 0}, {"FILLED", 100}, {"WORKING", 40}, {"CANCELLED", 0}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(orders[i].status, want[i].first) << i;
        EXPECT_EQ(orders[i].filled_quantity, want[i].second) << i;
    }

    // The order stream pairs the same way.
    OrderTracker tracker;
    // Even positions hold the open orders and odd ones their statuses, so this makes all five
    // orders known before any status arrives, and a wrong pairing has other orders to hit.
    for (std::size_t i = 0; i + 1 < messages.size(); i += 2)
        ASSERT_TRUE(tracker.apply(messages[i]));
    // The status for permanent id 22 goes in before the one for 11. Both have order id 0, so a
    // tracker that took the first or the latest order with that id would get one of the two wrong.
    const auto second = tracker.apply(messages[3]);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, "PENDING");
    const auto first = tracker.apply(messages[1]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, "WORKING");
    EXPECT_EQ(first->filled_quantity, 5);
}

TEST(OrderTracker, KeepsAtMostItsLimitWhateverArrives) {
    // The limit is set far below the 1000 rounds that follow, so old entries must be discarded for
    // the size check to hold.
    OrderTracker tracker(100);
    for (std::int64_t id = 1; id <= 1000; ++id) {
        tws::OpenOrder open = open_order(id, "BUY", "LMT");
        open.perm_id = id;
        tracker.apply(open);
        // The offset keeps these ids, 5001 to 6000, clear of the real orders, 1 to 1000, so no
        // status ever finds its order. They have to be limited too, or unmatched statuses would
        // pile up without end.
        tws::OrderStatus early = order_status(id + 5000, "Submitted", 0, 1, 0);
        early.perm_id = id + 5000;
        tracker.apply(early);  // statuses of orders never seen
    }
    // The bound is twice the limit, which leaves room for 100 orders and 100 waiting statuses.
    EXPECT_LE(tracker.size(), 200u);
    // A known recent order still pairs with its status.
    tws::OrderStatus status = order_status(1000, "Filled", 100, 0, 9.5);
    // Matches the last order added in the loop. Discarding must spare recent entries, otherwise
    // this status would have no order to complete and apply would return nothing.
    status.perm_id = 1000;
    const auto filled = tracker.apply(status);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->average_price, 9.5);
}

TEST(OrdersFromMessages, EachOrderTakesTheLatestStatusForItsIdWhereverItArrived) {
    const std::vector<tws::OrderMessage> messages = {
        open_order(1, "BUY", "LMT", "PreSubmitted"),
        order_status(1, "Submitted", 0, 100, 0),
        open_order(2, "SELL", "MKT", "Submitted"),
        order_status(1, "Submitted", 30, 70, 100.5),  // a later status for 1 replaces the earlier
        order_status(2, "Filled", 100, 0, 50.25),
        open_order(3, "BUY", "MKT", "PreSubmitted"),  // no status at all
        order_status(9, "Filled", 1, 0, 1),           // no open order: ignored
    };
    // The result follows the open-order messages in number and sequence; statuses fill orders in
    // but do not add or move them.
    std::vector<Order> orders = orders_from_messages(messages);

    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0].order_id, "1");
    EXPECT_EQ(orders[0].filled_quantity, 30);
    // Taken from the second status for order 1, as 30 filled and 70 remaining. Fill values replace
    // the earlier ones and are not added up.
    EXPECT_EQ(orders[0].remaining_quantity, 70);
    EXPECT_EQ(orders[0].average_price, 100.5);
    EXPECT_EQ(orders[1].order_id, "2");
    EXPECT_EQ(orders[1].status, "FILLED");
    EXPECT_EQ(orders[1].average_price, 50.25);
    EXPECT_EQ(orders[2].order_id, "3");
    // With no status message the order's own state, PreSubmitted, decides the word, and the fill
    // values stay absent and not 0.
    EXPECT_EQ(orders[2].status, "PENDING");
    EXPECT_EQ(orders[2].filled_quantity, std::nullopt);
}

TEST(OrderTracker, EachChangeGivesTheWholeOrderOnceItsOpenOrderIsKnown) {
    OrderTracker tracker;
    // A status ahead of its order gives nothing, but is kept.
    EXPECT_EQ(tracker.apply(order_status(4, "Submitted", 2, 8, 10.5)), std::nullopt);

    // The open order says PreSubmitted, which would read as PENDING. The result is WORKING with 2
    // filled because the status that came first was kept and wins over the order's state.
    auto opened = tracker.apply(open_order(4, "BUY", "LMT", "PreSubmitted"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, "WORKING");
    EXPECT_EQ(opened->filled_quantity, 2);
    EXPECT_EQ(opened->average_price, 10.5);

    // From here on a status alone is enough to return the full order, since the tracker holds the
    // open order it belongs to.
    auto filled = tracker.apply(order_status(4, "Filled", 10, 0, 10.75));
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->status, "FILLED");
    EXPECT_EQ(filled->remaining_quantity, 0);

    // A changed open order (new quantity) keeps the last status.
    tws::OpenOrder modified = open_order(4, "BUY", "LMT", "Submitted");
    // The new total must show at once, yet the message's own state, "Submitted", must not turn the
    // order back to WORKING after the FILLED status.
    modified.total_quantity = 12;
    auto changed = tracker.apply(modified);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->quantity, 12);
    EXPECT_EQ(changed->status, "FILLED");

    // Another order's open-order message knows nothing of order 4's status.
    auto other = tracker.apply(open_order(5, "SELL", "MKT"));
    ASSERT_TRUE(other);
    // Order 5 has had no status, so an absent value proves that the 10 filled for order 4 did not
    // leak into it.
    EXPECT_EQ(other->filled_quantity, std::nullopt);
}

TEST(OrdersFromMessages, NoOrdersGivesAnEmptyList) {
    EXPECT_THAT(orders_from_messages({}), ::testing::IsEmpty());
    // A status on its own lacks the instrument, side and quantity, so it cannot form an order and
    // the list stays empty.
    EXPECT_THAT(orders_from_messages({order_status(1, "Filled", 1, 0, 1)}), ::testing::IsEmpty());
}

}  // namespace
}  // namespace corvdesk::ibkr
