/*
 * Translates one decoded stream message into the broker events that the rest of the program
 * consumes. `to_broker_events` picks a handler by the message's type. Some handlers wrap the whole
 * message as a single event, others fan a list out into one event per entry, and the result may be
 * empty. The message is taken by value, so handlers can move its contents out instead of copying
 * them.
 */
#include "core/dxtrade/stream/to_broker_events.hpp"

#include <utility>

namespace corvdesk::dxtrade {

namespace {

// Merges several lambdas into one callable with an overload for each, which `std::visit` needs to
// choose a handler by type.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for clang 16 (the fuzz build), which does not deduce aggregate bases yet.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The only order book model that is passed on; ladder books of other models are skipped.
constexpr std::string_view kOrderBookModel = "ORDER";

// Wraps a single event. Its parameter type also converts each handler's specific event to
// `BrokerEvent`.
BrokerEvents one(BrokerEvent event) {
    BrokerEvents events;
    events.push_back(std::move(event));
    return events;
}

// Moves each quote out, so the caller's list is spent afterwards. Quotes and trades both come
// through here and give the same event type; an empty list gives no events.
BrokerEvents price_updates(stream_event::PriceQuotes& quotes) {
    BrokerEvents events;
    events.reserve(quotes.size());
    for (auto& quote : quotes) events.emplace_back(event::PriceUpdate{std::move(quote)});
    return events;
}

// Copies the wire levels in their given order, without sorting or merging. A level without market
// makers keeps an empty list.
std::vector<LadderLevel> ladder_levels(const std::vector<LadderLevelWire>& levels) {
    std::vector<LadderLevel> out;
    out.reserve(levels.size());
    for (const auto& level : levels) {
        LadderLevel converted{.price = level.price, .size = level.size, .market_makers = {}};
        for (const auto& maker : level.market_makers) {
            converted.market_makers.emplace_back(maker.exchange_code, maker.size);
        }
        out.push_back(std::move(converted));
    }
    return out;
}

}  // namespace

// The parameter `event` does not hide the namespace `event`, because a name before `::` is looked
// up among namespaces and types only.
BrokerEvents to_broker_events(StreamEvent event) {
    namespace se = stream_event;
    // There is no catch-all handler, so a new alternative in `StreamEvent` fails to compile until
    // it gets one. All handlers must return `BrokerEvents`, as `std::visit` allows just one result
    // type.
    return std::visit(
        Overloaded{
            [](se::Accounts& e) {
                event::Accounts accounts;
                // Without a current account in the message, `accounts.current` keeps its default;
                // it is not filled from the list.
                if (e.body.current_account) {
                    accounts.current = to_account_info(*e.body.current_account);
                }
                for (const auto& account : e.body.available_accounts) {
                    accounts.accounts.push_back(to_account_info(account));
                }
                return one(std::move(accounts));
            },
            [](se::AccountSwitched& e) {
                return one(event::AccountSwitched{std::move(e.account_id)});
            },
            [](se::AccountMetrics& e) {
                // The event takes the metrics first and the account id second, the reverse of the
                // stream record and of the order and position events.
                return one(event::AccountMetrics{std::move(e.metrics), std::move(e.account_id)});
            },
            [](se::Orders& e) {
                return one(event::Orders{std::move(e.account_id), std::move(e.orders)});
            },
            [](se::Positions& e) {
                return one(event::Positions{std::move(e.account_id), std::move(e.positions)});
            },
            [](se::Instruments& e) { return one(event::Instruments{std::move(e.instruments)}); },
            [](se::Quotes& e) { return price_updates(e.quotes); },
            [](se::Trades& e) { return price_updates(e.quotes); },
            [](se::Summaries& e) { return price_updates(e.quotes); },
            [](se::ShortLocateDestinations& e) {
                return one(event::ShortLocateDestinations{std::move(e.destinations)});
            },
            [](se::ShortLocateUpdate& e) {
                return one(event::ShortLocateUpdate{std::move(e.request)});
            },
            [](se::ShortLocateOrders& e) {
                // A full list becomes separate updates, so the receiver handles a listed request
                // just like a single `ShortLocateUpdate`.
                BrokerEvents events;
                events.reserve(e.requests.size());
                for (auto& request : e.requests) {
                    events.emplace_back(event::ShortLocateUpdate{std::move(request)});
                }
                return events;
            },
            [](se::DefaultRoutes& e) { return one(event::DefaultRoutes{std::move(e.routes)}); },
            [](se::UserSettings& e) { return one(event::UserSettings{std::move(e.settings)}); },
            [](se::Ladder& e) {
                BrokerEvents events;
                for (const auto& book : e.books) {
                    // A message with three books of which one is "ORDER" gives one event, and a
                    // message with none gives an empty result.
                    if (book.order_book_symbol.model_filter != kOrderBookModel) continue;
                    events.emplace_back(event::LadderUpdate{
                        .symbol = book.order_book_symbol.symbol,
                        .bids = ladder_levels(book.bids),
                        .asks = ladder_levels(book.asks),
                    });
                }
                return events;
            },
            [](se::TimeAndSale& e) {
                // Flattens the two levels in message order: two symbols with 3 and 1 prints give 4
                // events, each with its own copy of the symbol. A print without an exchange code
                // gets an empty one.
                BrokerEvents events;
                for (const auto& symbol : e.symbols) {
                    for (const auto& print : symbol.list) {
                        events.emplace_back(event::TimeAndSales{
                            .symbol = symbol.symbol,
                            .exchange_code = print.exchange_code.value_or(""),
                            .time = print.time,
                            .price = print.price,
                            .size = print.size,
                        });
                    }
                }
                return events;
            },
            [](se::OrderRejectReasons& e) {
                BrokerEvents events;
                events.reserve(e.rejections.size());
                for (auto& rejection : e.rejections) {
                    // Names the variant's alternative outright and builds it in place from the
                    // moved record, so no implicit conversion has to choose it.
                    events.emplace_back(std::in_place_type<event::OrderRejection>,
                                        std::move(rejection));
                }
                return events;
            },
            [](se::Unknown&) { return BrokerEvents{}; },
        },
        event);
}

}  // namespace corvdesk::dxtrade
