// status, positions, orders, accounts: what connect left in the state snapshot, on standard
// output, as the text tables (the default) or as JSON or CSV. A report whose data the connect
// could not fetch still shows what arrived, then says what is missing and fails, so that a script
// can tell "none" from "could not fetch".
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/commands.hpp"
#include "cli/commands/order_flow.hpp"
#include "cli/commands/report_data.hpp"
#include "core/diag/terminal_text.hpp"
#include "core/util/format.hpp"

namespace corvdesk::cli {
namespace {

constexpr int kPositionsRuleWidth = 46;
constexpr int kOrdersRuleWidth = 57;

// Server text in a table cell: one_line keeps each record on its own line.
std::string text_or_unknown(const std::optional<std::string>& text) {
    return text ? one_line(*text) : std::string("?");
}

const char* paper_or_live(const std::optional<bool>& paper_money) {
    return paper_money.value_or(false) ? "Paper" : "Live";
}

std::string position_label(const Position& position) {
    if (position.symbol) return one_line(*position.symbol);
    if (position.position_key && position.position_key->position_code) {
        return one_line(*position.position_key->position_code);
    }
    return "?";
}

// The first leg's quantity and price. An order without legs shows its own quantity and limit
// price instead; showing zeros there would hide what the order is for.
std::pair<double, double> order_quantity_and_price(const Order& order) {
    if (order.legs && !order.legs->empty()) {
        const OrderLeg& leg = order.legs->front();
        return {leg.quantity.value_or(0.0), leg.price.value_or(0.0)};
    }
    return {order.quantity.value_or(0.0), order.limit_price.value_or(0.0)};
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ", ";
        out += one_line(words[i]);
    }
    return out;
}

// The exit status after a report: 1, with a warning naming what is missing, when the connect
// could not fetch part of what the report shows.
int report_status(std::vector<std::string> missing, CommandIo& io) {
    if (missing.empty()) return 0;
    std::string list;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) list += i + 1 == missing.size() ? " and " : ", ";
        list += missing[i];
    }
    io.err << "WARNING: could not fetch " << list << "; the report shows only what arrived.\n";
    return 1;
}

std::vector<std::string> missing_for_status(const FetchFailures& failed) {
    std::vector<std::string> missing;
    if (failed.positions) missing.emplace_back("positions");
    if (failed.orders) missing.emplace_back("open orders");
    if (failed.account_summary) missing.emplace_back("the account summary");
    return missing;
}

// Writes the JSON or CSV form and says so; the table is the caller's.
using DataWriter = std::string (*)(const AccountState&);
bool wrote_data(OutputFormat format, const AccountState& state, CommandIo& io, DataWriter json,
                DataWriter csv) {
    if (format == OutputFormat::Table) return false;
    io.out << (format == OutputFormat::Json ? json : csv)(state);
    return true;
}

}  // namespace

int run_status(const ConnectOutcome& outcome, CommandIo& io, OutputFormat format) {
    const AccountState& state = outcome.state;
    const auto done = [&] { return report_status(missing_for_status(outcome.failed_fetches), io); };
    if (wrote_data(format, state, io, status_json, status_csv)) return done();
    io.out << "=== Account Status ===\n";
    if (const auto& account = state.current_account) {
        io.out << fmt::format("Account:  {} ({})\n", one_line(account->id),
                              text_or_unknown(account->account_code));
        io.out << fmt::format("Type:     {}\n", paper_or_live(account->paper_money));
        if (account->currency)
            io.out << fmt::format("Currency: {}\n", one_line(*account->currency));
    }
    if (const auto& metrics = state.metrics) {
        io.out << "\n--- Metrics ---\n";
        auto line = [&](const char* label, const std::optional<double>& value) {
            if (value) io.out << fmt::format("{}{:>12}\n", label, fixed(*value, 2));
        };
        line("Equity:          ", metrics->equity);
        line("Cash Balance:    ", metrics->cash_without_loan);
        line("Available Funds: ", metrics->available_funds);
        line("Open P&L:        ", metrics->open_pl);
        line("Initial Margin:  ", metrics->initial_margin);
    }
    io.out << fmt::format("\nPositions: {}\nOrders:    {}\n", state.positions.size(),
                          state.orders.size());
    return done();
}

int run_positions(const ConnectOutcome& outcome, CommandIo& io, OutputFormat format) {
    const auto done = [&] {
        return report_status(outcome.failed_fetches.positions
                                 ? std::vector<std::string>{"positions"}
                                 : std::vector<std::string>{},
                             io);
    };
    if (wrote_data(format, outcome.state, io, positions_json, positions_csv)) return done();
    const auto& positions = outcome.state.positions;
    if (positions.empty()) {
        io.out << "No open positions.\n";
        return done();
    }
    io.out << fmt::format("{:<10} {:>8} {:>12} {:>12}\n", "Symbol", "Qty", "Cost", "Cost Basis");
    io.out << std::string(kPositionsRuleWidth, '-') << '\n';
    for (const Position& position : positions) {
        io.out << fmt::format("{:<10} {:>8} {:>12} {:>12}\n", position_label(position),
                              fixed(position.quantity.value_or(0.0), 1),
                              fixed(position.cost.value_or(0.0), 2),
                              fixed(position.cost_basis.value_or(0.0), 2));
    }
    return done();
}

int run_orders(const ConnectOutcome& outcome, CommandIo& io, OutputFormat format) {
    return run_orders(outcome, io, format, false);
}

int run_orders(const ConnectOutcome& outcome, CommandIo& io, OutputFormat format, bool ids) {
    const auto done = [&] {
        return report_status(outcome.failed_fetches.orders ? std::vector<std::string>{"open orders"}
                                                           : std::vector<std::string>{},
                             io);
    };
    if (wrote_data(format, outcome.state, io, pending_orders_json, pending_orders_csv)) {
        return done();
    }
    const auto& orders = outcome.state.orders;
    if (orders.empty()) {
        io.out << "No pending orders.\n";
        return done();
    }
    // The id column is as wide as its longest id, so that long ids keep the rows aligned.
    std::size_t id_width = 2;
    if (ids) {
        for (const Order& order : orders)
            id_width = std::max(id_width, one_line(order_handle(order)).size());
    }
    const auto id_cell = [&](std::string_view id) {
        return ids ? fmt::format("{:<{}} ", id, id_width) : std::string();
    };
    io.out << id_cell("Id")
           << fmt::format("{:<10} {:>6} {:>8} {:>8} {:>10} {:>10}\n", "Symbol", "Side", "Type",
                          "Qty", "Price", "Status");
    io.out << std::string(kOrdersRuleWidth + (ids ? id_width + 1 : 0), '-') << '\n';
    for (const Order& order : orders) {
        const auto [quantity, price] = order_quantity_and_price(order);
        io.out << id_cell(one_line(order_handle(order)))
               << fmt::format("{:<10} {:>6} {:>8} {:>8} {:>10} {:>10}\n",
                              text_or_unknown(order.instrument), text_or_unknown(order.side),
                              text_or_unknown(order.order_type), fixed(quantity, 1),
                              fixed(price, 2), text_or_unknown(order.status));
    }
    return done();
}

int run_accounts(const ConnectOutcome& outcome, CommandIo& io, OutputFormat format) {
    const AccountState& state = outcome.state;
    if (wrote_data(format, state, io, accounts_json, accounts_csv)) return 0;
    io.out << "=== Accounts ===\n";
    for (const AccountInfo& account : state.accounts) {
        const bool current = state.current_account && state.current_account->id == account.id;
        io.out << fmt::format("  {} ({}) - {} {}{}\n", one_line(account.id),
                              text_or_unknown(account.account_code),
                              paper_or_live(account.paper_money),
                              account.trade_asset_types ? joined(*account.trade_asset_types) : "",
                              current ? " *" : "");
    }
    return 0;
}

}  // namespace corvdesk::cli
