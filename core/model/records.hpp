// The broker-neutral records every other layer speaks in. Plain values: public fields in
// declaration order (which is also their JSON writing order), deep copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/json_value.hpp"

namespace corvdesk {

// Text fields by name, sorted by name, each name once. A flat list, because an instrument carries
// a dozen of them and a snapshot thousands of instruments; it reads like the std::map it stands
// for, and converts from one.
class TextFields {
  public:
    using value_type = std::pair<std::string, std::string>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    TextFields() = default;
    // Implicit, so that callers holding a map assign it as before.
    TextFields(const std::map<std::string, std::string>& fields);
    TextFields(std::initializer_list<value_type> fields);
    // Fields in any order; of a name given twice the first is kept, as a map's insert does.
    static TextFields from_unsorted(std::vector<value_type> fields);
    // Fields sorted by name already, each name once, as the JSON reader builds them.
    static TextFields from_sorted(std::vector<value_type> fields);

    const_iterator begin() const { return fields_.begin(); }
    const_iterator end() const { return fields_.end(); }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }
    const_iterator find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != end(); }
    // The value of `name`; like std::map::at, std::out_of_range when there is none.
    const std::string& at(std::string_view name) const;

    bool operator==(const TextFields&) const = default;

  private:
    std::vector<value_type> fields_;
};

// "{name: value, ...}" as the diagnostics print a map.
std::string debug_value(const TextFields& fields);

struct OrderLeg {
    std::optional<std::string> instrument;
    std::optional<std::string> position_effect;
    std::optional<double> price;
    std::optional<double> leg_ratio;
    std::optional<double> quantity;
    std::optional<double> filled_quantity;
    std::optional<double> remaining_quantity;
    std::optional<double> average_price;

    bool operator==(const OrderLeg&) const = default;
};

struct Order {
    std::optional<std::string> account;
    std::optional<std::string> order_id;
    std::optional<std::string> order_code;
    std::optional<std::int64_t> version;
    std::optional<std::string> client_order_id;
    std::optional<std::string> action_code;
    std::optional<std::int64_t> leg_count;
    std::optional<std::string> order_type;  // JSON key "type"
    std::optional<std::string> instrument;
    std::optional<std::string> status;
    std::optional<bool> final_status;
    std::optional<std::string> side;
    std::optional<std::string> tif;
    std::optional<std::vector<OrderLeg>> legs;
    std::optional<std::string> issue_time;
    std::optional<std::string> transaction_time;
    std::optional<std::string> order_chain_id;
    std::optional<double> quantity;
    std::optional<double> limit_price;
    std::optional<double> average_price;
    std::optional<double> filled_quantity;
    std::optional<double> remaining_quantity;
    std::optional<std::string> reject_reason;
    std::optional<std::string> time_in_force;
    std::optional<JsonValue> instruments;
    std::optional<std::int64_t> created_time;
    std::optional<std::int64_t> modified_time;
    std::optional<std::int64_t> last_fill_time;

    bool operator==(const Order&) const = default;
};

struct PositionKey {
    std::optional<std::string> instrument_id;
    std::optional<std::string> position_code;

    bool operator==(const PositionKey&) const = default;
};

struct Position {
    std::optional<std::string> uid;
    std::optional<std::string> account_id;
    std::optional<PositionKey> position_key;
    std::optional<double> quantity;
    std::optional<double> cost;
    std::optional<double> cost_basis;
    std::optional<double> open_cost;
    std::optional<double> margin_rate;
    std::optional<std::int64_t> time;
    std::optional<std::int64_t> modified_time;
    std::optional<std::string> user_login;
    std::optional<JsonValue> take_profit;
    std::optional<JsonValue> stop_loss;
    std::optional<std::string> symbol;

    bool operator==(const Position&) const = default;
};

struct Instrument {
    std::optional<std::string> id;
    std::optional<std::string> symbol;
    std::optional<std::string> description;
    std::optional<std::string> instrument_type;  // JSON key "type"
    std::optional<std::string> subtype;
    std::optional<std::string> currency;
    std::optional<std::int32_t> currency_precision;
    std::optional<std::int32_t> precision;
    std::optional<double> pips_size;
    std::optional<double> quantity_increment;
    std::optional<std::int32_t> quantity_precision;
    std::optional<double> price_increment;
    std::optional<double> lot_size;
    std::optional<double> multiplier;
    std::optional<bool> open;
    std::optional<std::string> trading_hours;
    // Ordered by key so that diagnostic dumps are stable.
    std::optional<TextFields> additional_fields;

    bool operator==(const Instrument&) const = default;
};

struct AccountMetrics {
    std::optional<double> available_funds;
    std::optional<double> open_pl;
    std::optional<double> equity;
    std::optional<double> initial_margin;
    std::optional<double> maintenance_margin;
    std::optional<double> net_liquidation;
    std::optional<double> cash_without_loan;
    std::optional<double> stock_buying_power;
    std::optional<double> settled_funds;
    std::optional<double> day_closed_pl;
    std::optional<double> day_net_pl;
    std::optional<double> day_open_pl;

    bool operator==(const AccountMetrics&) const = default;
};

struct PriceQuote {
    std::string symbol;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> last;
    std::optional<std::int64_t> timestamp;
    std::optional<std::int64_t> volume;

    bool operator==(const PriceQuote&) const = default;
};

struct ShortLocateQuote {
    std::int64_t available_quantity = 0;
    double rate_per_share = 0.0;
    double total_cost = 0.0;
    std::string expires_at;

    bool operator==(const ShortLocateQuote&) const = default;
};

enum class ShortLocateStatus { Pending, Quoted, Accepted, Declined, Expired, Failed };

// The member name exactly: "Pending", "Quoted", ...
const char* to_string(ShortLocateStatus status);

struct ShortLocateRequest {
    std::string id;
    std::string symbol;
    std::int64_t requested_quantity = 0;
    std::string destination;
    ShortLocateStatus status = ShortLocateStatus::Pending;
    std::optional<ShortLocateQuote> quote;
    std::string created_at;

    bool operator==(const ShortLocateRequest&) const = default;
};

struct AccountInfo {
    std::string id;
    std::optional<std::string> account_code;
    std::optional<std::string> cash_type;
    std::optional<std::vector<std::string>> trade_asset_types;
    std::optional<std::string> currency;
    std::optional<bool> paper_money;

    bool operator==(const AccountInfo&) const = default;
};

}  // namespace corvdesk
