/*
 * Folds broker events into the account picture, one handler per event type, picked by std::visit.
 * Positions and orders that name an account before any is current are parked under its id, and the
 * accounts event that makes it current takes them over. Metrics are cached for each account named,
 * so a change of account can show the last known ones at once. Instruments, quotes and short
 * locate requests are merged entry by entry, while lists such as positions and orders are replaced
 * whole. The trace lines only report and never steer the folding.
 */
#include "core/state/account_state.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/diag/diag_log.hpp"
#include "core/diag/quiet.hpp"
#include "core/util/format.hpp"

namespace corvdesk {

namespace {

std::optional<std::string> current_id(const AccountState& state) {
    if (!state.current_account) return std::nullopt;
    return state.current_account->id;
}

// Whether data naming `account_id` belongs to the current account. An empty id belongs only to
// the state before any account is current; any id belongs there too.
bool matches_current(const AccountState& state, const std::string& account_id) {
    if (account_id.empty()) return !state.current_account;
    // Only metrics get this answer for a named id: the position and order handlers park such data
    // before they ask.
    if (!state.current_account) return true;
    return state.current_account->id == account_id;
}

// Positions often arrive with only an instrument id; take the symbol from a known instrument
// (the first one listed with that id).
void fill_missing_symbols(std::vector<Position>& positions,
                          const std::vector<Instrument>& instruments) {
    // Keys and pointers refer into `instruments`, which must not change while the map is in use.
    std::unordered_map<std::string_view, const Instrument*> by_id;
    bool indexed = false;
    for (auto& position : positions) {
        if (position.symbol || !position.position_key || !position.position_key->instrument_id) {
            continue;
        }
        // Built at the first position that needs it, so a batch whose symbols are all present
        // costs no indexing.
        if (!indexed) {
            by_id.reserve(instruments.size());
            for (const auto& instrument : instruments) {
                if (instrument.id) by_id.try_emplace(*instrument.id, &instrument);
            }
            indexed = true;
        }
        const auto known = by_id.find(*position.position_key->instrument_id);
        // A known instrument that has no symbol itself leaves the position's symbol empty.
        if (known != by_id.end()) position.symbol = known->second->symbol;
    }
}

// Visitor made for a single event. It changes the state through a reference and takes each event
// as an rvalue, so lists can be moved into the state instead of copied.
class EventFolder {
  public:
    // The "[state]" lines are trace: asked for with CORVDESK_DEBUG, dropped in quiet mode.
    explicit EventFolder(AccountState& state)
        : state_(state), trace_(diagnostics_enabled() && !quiet_enabled()) {}

    void operator()(event::Accounts&& event) {
        // Taken as a copy, because the current account is overwritten below, after the comparison.
        const auto old_id = current_id(state_);
        std::optional<std::string> new_id;
        if (event.current) new_id = event.current->id;
        if (trace_) {
            always_line(fmt::format("[state] ACCOUNTS: old_current={} new_current={} available={}",
                                    debug_value(old_id), debug_value(new_id),
                                    event.accounts.size()));
        }
        // A repeated list with the same current account keeps metrics, positions and orders. Going
        // from no account to A1 counts as a change: metrics received earlier for A1 are reset here
        // and come straight back from the cache.
        if (old_id != new_id) {
            bool from_cache = false;
            state_.metrics.reset();
            if (new_id) {
                if (auto cached = state_.metrics_cache.find(*new_id);
                    cached != state_.metrics_cache.end()) {
                    state_.metrics = cached->second;
                    from_cache = true;
                }
            }
            state_.positions.clear();
            state_.orders.clear();
            if (trace_) {
                always_line(
                    fmt::format("[state] Account changed \u2014 metrics_cached={}", from_cache));
            }
        }
        state_.current_account = std::move(event.current);
        state_.accounts = std::move(event.accounts);
        // With no current account, parked data stays where it is until a later accounts event
        // names its owner.
        if (!state_.current_account) return;

        const std::string& id = state_.current_account->id;
        // Must follow the clearing above, which would otherwise wipe the positions just taken
        // over.
        if (auto parked = state_.buffered_positions.find(id);
            parked != state_.buffered_positions.end()) {
            // Moved out first, since erasing the entry destroys the list it holds.
            std::vector<Position> positions = std::move(parked->second);
            state_.buffered_positions.erase(parked);
            // Parked positions were stored as they came, so their symbols are filled only now,
            // from the instruments known by this time.
            fill_missing_symbols(positions, state_.instruments);
            if (trace_) {
                always_line(fmt::format("[state] Applying {} buffered positions for account {}",
                                        positions.size(), id));
            }
            state_.positions = std::move(positions);
        }
        if (auto parked = state_.buffered_orders.find(id); parked != state_.buffered_orders.end()) {
            std::vector<Order> orders = std::move(parked->second);
            state_.buffered_orders.erase(parked);
            if (trace_) {
                always_line(fmt::format("[state] Applying {} buffered orders for account {}",
                                        orders.size(), id));
            }
            state_.orders = std::move(orders);
        }
    }

    void operator()(event::AccountSwitched&& event) {
        const auto old_id = current_id(state_);
        if (trace_) {
            always_line(fmt::format("[state] ACCOUNT_SWITCHED: old={} new={}", debug_value(old_id),
                                    event.account_id));
        }
        const auto listed = std::find_if(
            state_.accounts.begin(), state_.accounts.end(),
            [&](const AccountInfo& account) { return account.id == event.account_id; });
        // An id that is not in the list leaves the whole state as it was, the current account
        // included.
        if (listed == state_.accounts.end()) {
            if (trace_) {
                always_line(
                    fmt::format("[state] ACCOUNT_SWITCHED: account {} not found in accounts list",
                                event.account_id));
            }
            return;
        }
        // Compares with the id from before the switch. With no account current the optional is
        // empty and equals no id, so that counts as a change.
        const bool same = old_id == event.account_id;
        state_.current_account = *listed;
        state_.metrics.reset();
        // Looked up even when the account stays the same, because the reset above has emptied the
        // metrics; positions and orders are cleared only on a real change.
        if (auto cached = state_.metrics_cache.find(event.account_id);
            cached != state_.metrics_cache.end()) {
            state_.metrics = cached->second;
        }
        if (!same) {
            state_.positions.clear();
            state_.orders.clear();
        }
        if (trace_) {
            always_line(fmt::format("[state] Switched to account {}, same={}, metrics_cached={}",
                                    event.account_id, same, state_.metrics.has_value()));
        }
    }

    void operator()(event::AccountMetrics&& event) {
        const bool matches = matches_current(state_, event.account_id);
        if (trace_) {
            always_line(fmt::format("[state] ACCOUNT_METRICS accountId={} current={} matches={}",
                                    debug_value(event.account_id), debug_value(current_id(state_)),
                                    matches));
        }
        // Metrics of any named account are cached, current or not. With A1 current, metrics for A2
        // leave the shown ones alone and appear once A2 becomes current.
        if (!event.account_id.empty()) {
            if (matches) {
                // Copied here, because the same metrics are also moved into the state below; the
                // other branch is done with them and can move.
                state_.metrics_cache.insert_or_assign(event.account_id, event.metrics);
            } else {
                state_.metrics_cache.insert_or_assign(event.account_id, std::move(event.metrics));
                return;
            }
        }
        // Stops metrics that carry no account id while an account is current, as their owner is
        // unknown.
        if (!matches) return;
        if (trace_) {
            const auto& m = event.metrics;
            always_line(fmt::format("[state] Metrics values: equity={} bp={} openPl={} dayRpl={}",
                                    debug_value(m.equity), debug_value(m.stock_buying_power),
                                    debug_value(m.open_pl), debug_value(m.day_closed_pl)));
        }
        state_.metrics = std::move(event.metrics);
    }

    void operator()(event::Positions&& event) {
        // Has to come before the match test, which accepts any named id while no account is
        // current. A later batch for the same account replaces the parked one.
        if (!state_.current_account && !event.account_id.empty()) {
            state_.buffered_positions.insert_or_assign(event.account_id,
                                                       std::move(event.positions));
            return;
        }
        // Once an account is current, positions of another one are dropped, not parked. A matching
        // batch replaces the list whole, so an empty batch clears it.
        if (!matches_current(state_, event.account_id)) return;
        fill_missing_symbols(event.positions, state_.instruments);
        state_.positions = std::move(event.positions);
    }

    void operator()(event::Orders&& event) {
        // Parked and matched by the same rules as positions, but orders get no symbol filled in.
        if (!state_.current_account && !event.account_id.empty()) {
            state_.buffered_orders.insert_or_assign(event.account_id, std::move(event.orders));
            return;
        }
        if (!matches_current(state_, event.account_id)) return;
        state_.orders = std::move(event.orders);
    }

    void operator()(event::Instruments&& event) {
        auto& index = state_.instrument_index;
        // Must run before the first lookup: the list is a public field, and an outdated index
        // could point at the wrong entry or past the end.
        index.sync(state_.instruments);
        for (auto& instrument : event.instruments) {
            if (trace_) {
                always_line(fmt::format("[state] INSTRUMENT sym={} additionalFields={}",
                                        debug_value(instrument.symbol),
                                        debug_value(instrument.additional_fields)));
            }
            // With AB and CD listed, an event holding CD and EF overwrites position 1 and appends
            // EF at position 2. Instruments without a symbol share one key, so a second one
            // replaces the first.
            if (const auto known = index.find(instrument.symbol)) {
                // The new entry has the same symbol as the old, so the index stays right without
                // an update.
                state_.instruments[*known] = std::move(instrument);
            } else {
                index.append(state_.instruments, std::move(instrument));
            }
        }
    }

    void operator()(event::PriceUpdate&& event) {
        const PriceQuote& quote = event.quote;
        if (trace_) {
            always_line(fmt::format("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}",
                                    quote.symbol, debug_value(quote.bid), debug_value(quote.ask),
                                    debug_value(quote.last)));
        }
        auto [entry, inserted] = state_.quotes.try_emplace(quote.symbol);
        PriceQuote& stored = entry->second;
        if (inserted) stored.symbol = quote.symbol;
        // An absent field means no news, not a cleared value: a stored bid of 10.1 and ask of
        // 10.3, updated with only an ask of 10.4, become 10.1 and 10.4.
        if (quote.bid) stored.bid = quote.bid;
        if (quote.ask) stored.ask = quote.ask;
        if (quote.last) stored.last = quote.last;
        if (quote.timestamp) stored.timestamp = quote.timestamp;
        if (quote.volume) stored.volume = quote.volume;
    }

    void operator()(event::ShortLocateDestinations&& event) {
        if (trace_) {
            always_line(fmt::format("[state] SHORT_LOCATE_DESTINATIONS: {}",
                                    debug_value(event.destinations)));
        }
        state_.short_locate_destinations = std::move(event.destinations);
    }

    void operator()(event::ShortLocateUpdate&& event) {
        ShortLocateRequest& request = event.request;
        if (trace_) {
            always_line(fmt::format("[state] SHORT_LOCATE_UPDATE: id={} symbol={} status={}",
                                    request.id, request.symbol, to_string(request.status)));
        }
        auto& requests = state_.short_locate_requests;
        const auto known =
            std::find_if(requests.begin(), requests.end(),
                         [&](const ShortLocateRequest& stored) { return stored.id == request.id; });
        // A known request is replaced whole and in place, so the list keeps its order and a quote
        // missing from the update is gone afterwards.
        if (known != requests.end()) {
            *known = std::move(request);
        } else {
            requests.push_back(std::move(request));
        }
    }

    void operator()(event::OrderRejection&& event) {
        if (trace_) {
            always_line(fmt::format("[state] ORDER_REJECTION: code={} symbol={} reason={}",
                                    event.order_code, event.symbol, event.reason));
        }
        for (auto& order : state_.orders) {
            // The code may match either of the order's identifiers, whatever its status. The
            // emptiness test keeps an event without a code from matching orders whose code is
            // present but empty.
            const bool by_code =
                !event.order_code.empty() &&
                (order.order_code == event.order_code || order.order_id == event.order_code);
            // A symbol alone can fit several orders, so this way reaches only those already marked
            // rejected. The loop does not stop at the first match.
            const bool by_symbol = !event.symbol.empty() && order.instrument == event.symbol &&
                                   order.status == "REJECTED";
            if (by_code || by_symbol) order.reject_reason = event.reason;
        }
    }

    void operator()(event::DefaultRoutes&& event) {
        if (trace_) {
            always_line(fmt::format("[state] DEFAULT_ROUTES: {}", debug_value(event.routes)));
        }
        state_.default_routes = std::move(event.routes);
    }

    void operator()(event::UserSettings&& event) {
        if (trace_) {
            // Gives the number of settings only, not their names or values.
            always_line(fmt::format("[state] USER_SETTINGS: {} keys", event.settings.size()));
        }
        state_.user_settings = std::move(event.settings);
    }

    // Market depth, prints and heartbeats leave the picture unchanged.
    void operator()(event::LadderUpdate&&) {}
    void operator()(event::TimeAndSales&&) {}
    void operator()(event::Heartbeat&&) {}
    // The empty handlers are needed because std::visit must be able to call the visitor with each
    // event type.
    void operator()(event::OrderHistoryEnd&&) {}

  private:
    AccountState& state_;
    // Read once per event, so the lines of one event are written or left out together.
    bool trace_;
};

}  // namespace

void AccountState::apply_event(BrokerEvent event) {
    // The event is moved into the visit so that the handlers, which take rvalues, can be chosen.
    std::visit(EventFolder(*this), std::move(event));
}

}  // namespace corvdesk
