/*
 * Turns a list of orders into one finished text, as a fixed-width table, CSV or JSON, and leaves
 * the printing to the caller. None of the three forms sorts, so a caller that wants time order
 * runs sort_by_time_key first. The key used for sorting also fills the time column of the table
 * and the CSV, while the JSON form hands each order whole to write_order.
 */
#include "cli/commands/order_report.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/commands/csv_text.hpp"
#include "core/diag/terminal_text.hpp"
#include "core/json/json_write.hpp"
#include "core/model/record_json.hpp"
#include "core/util/format.hpp"

namespace corvdesk::cli {
namespace {

// One less than the 20-character time column, so a full-length time still has padding after it.
constexpr std::size_t kTableTimeChars = 19;
// The nine column widths add up to 88, and the 8 spaces between them make 96.
constexpr std::size_t kTableRuleWidth = 96;

// Server text in a table cell: one_line keeps each order on its own line.
std::string text_or(const std::optional<std::string>& value, std::string_view fallback) {
    return value ? one_line(*value) : std::string(fallback);
}

std::string fixed_or(const std::optional<double>& value, int decimals, std::string_view fallback) {
    return value ? fixed(*value, decimals) : std::string(fallback);
}

// An absent value becomes an empty cell, where the table shows a mark such as "?".
std::string csv_text(const std::optional<std::string>& value) {
    return value ? csv_field(*value) : std::string();
}

}  // namespace

std::string order_time_key(const Order& order) {
    if (order.transaction_time) return *order.transaction_time;
    if (order.issue_time) return *order.issue_time;
    return {};
}

void sort_by_time_key(std::vector<Order>& orders) {
    // Keys are compared as text, so this is time order only among keys written in the same format.
    // Orders without any time have an empty key and come first.
    std::stable_sort(orders.begin(), orders.end(), [](const Order& a, const Order& b) {
        return order_time_key(a) < order_time_key(b);
    });
}

std::string orders_table(const std::vector<Order>& orders) {
    std::string out =
        fmt::format("{:<20} {:<8} {:>6} {:>8} {:>8} {:>10} {:>10} {:>8} {:>10}\n", "Time", "Symbol",
                    "Side", "Type", "Qty", "Limit", "Fill", "Filled", "Status");
    out += std::string(kTableRuleWidth, '-') + "\n";
    for (const Order& order : orders) {
        // Presence is tested on the fields, not on the key, so "--" stands only for an order with
        // neither time.
        const bool has_time = order.transaction_time || order.issue_time;
        const std::string time = has_time
                                     ? one_line(first_chars(order_time_key(order), kTableTimeChars))
                                     : std::string("--");
        out += fmt::format("{:<20} {:<8} {:>6} {:>8} {:>8} {:>10} {:>10} {:>8} {:>10}\n", time,
                           text_or(order.instrument, "?"), text_or(order.side, "?"),
                           text_or(order.order_type, "?"), fixed(order.quantity.value_or(0.0), 1),
                           fixed_or(order.limit_price, 2, "--"),
                           fixed_or(order.average_price, 2, "--"),
                           fixed_or(order.filled_quantity, 1, "--"), text_or(order.status, "?"));
    }
    return out;
}

std::string orders_csv(const std::vector<Order>& orders) {
    std::string out =
        "time,symbol,side,type,status,qty,limit_price,fill_price,filled_qty,tif,order_chain_id\n";
    for (const Order& order : orders) {
        // Both branches are members of the order, so the reference binds to one of them without a
        // copy. time_in_force is used only when tif is absent, not when it is empty.
        const std::optional<std::string>& tif = order.tif ? order.tif : order.time_in_force;
        out += fmt::format(
            "{},{},{},{},{},{},{},{},{},{},{}\n", csv_field(order_time_key(order)),
            csv_text(order.instrument), csv_text(order.side), csv_text(order.order_type),
            csv_text(order.status), fixed_or(order.quantity, 1, ""),
            fixed_or(order.limit_price, 4, ""), fixed_or(order.average_price, 4, ""),
            fixed_or(order.filled_quantity, 1, ""), csv_text(tif), csv_text(order.order_chain_id));
    }
    return out;
}

std::string orders_json(const std::vector<Order>& orders) {
    // Starting from an explicit array makes an empty list print as [] and not as null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Order& order : orders) list.push_back(write_order(order));
    return dump_indented(list) + "\n";
}

}  // namespace corvdesk::cli
