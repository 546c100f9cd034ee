/*
 * Reads trading records from parsed JSON and writes orders and legs back, both driven by one table
 * per record that pairs each JSON key with a member pointer. Reading first tries a single walk
 * over the object that fills plain fields directly and leaves nested values for afterwards. If
 * anything fails, the record is cleared and read again through json::Record, which finds the first
 * fault in the text and words the error. Writing visits the same table, so a new field needs only
 * a new row as long as its type is already handled.
 */
#include "core/model/record_json.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/json/json_record.hpp"
#include "core/util/format.hpp"

namespace corvdesk {

namespace {

using Json = nlohmann::ordered_json;

// Additional fields are sorted on the stack up to this many; more spill to the heap.
constexpr std::size_t kInlineTextFields = 32;

// One member of a record: its JSON key and the field it fills. Listed in declaration order,
// which is also the writing order.
template <class R>
struct FieldSpec {
    std::string_view key;
    // The alternative held selects the read_field and write_field overload through std::visit. A
    // new field type therefore needs an alternative here and an overload of both functions, or the
    // visits do not compile.
    std::variant<std::optional<std::string> R::*, std::optional<double> R::*,
                 std::optional<std::int64_t> R::*, std::optional<std::int32_t> R::*,
                 std::optional<bool> R::*, std::optional<JsonValue> R::*,
                 std::optional<std::vector<OrderLeg>> R::*, std::optional<PositionKey> R::*,
                 std::optional<TextFields> R::*>
        field;
};

// Declared without a body, so reading or writing a type that has no table fails to compile.
template <class R>
struct RecordSpec;

template <>
struct RecordSpec<OrderLeg> {
    static constexpr std::string_view name = "OrderLeg";
    // The array size must match the number of rows. Too many rows do not compile, but a size
    // larger than the list would add rows with an empty key and a null member pointer.
    static constexpr std::array<FieldSpec<OrderLeg>, 8> fields{{
        {"instrument", &OrderLeg::instrument},
        {"positionEffect", &OrderLeg::position_effect},
        {"price", &OrderLeg::price},
        {"legRatio", &OrderLeg::leg_ratio},
        {"quantity", &OrderLeg::quantity},
        {"filledQuantity", &OrderLeg::filled_quantity},
        {"remainingQuantity", &OrderLeg::remaining_quantity},
        {"averagePrice", &OrderLeg::average_price},
    }};
};

template <>
struct RecordSpec<Order> {
    // The name appears in error texts, as in "at field `price` of struct OrderLeg" for a leg.
    static constexpr std::string_view name = "Order";
    // Row order decides the order of keys in written text, so moving a row changes the output.
    // Reading does not depend on it, since members are matched by key.
    static constexpr std::array<FieldSpec<Order>, 28> fields{{
        {"account", &Order::account},
        {"orderId", &Order::order_id},
        {"orderCode", &Order::order_code},
        {"version", &Order::version},
        {"clientOrderId", &Order::client_order_id},
        {"actionCode", &Order::action_code},
        {"legCount", &Order::leg_count},
        {"type", &Order::order_type},
        {"instrument", &Order::instrument},
        {"status", &Order::status},
        {"finalStatus", &Order::final_status},
        {"side", &Order::side},
        {"tif", &Order::tif},
        {"legs", &Order::legs},
        {"issueTime", &Order::issue_time},
        {"transactionTime", &Order::transaction_time},
        {"orderChainId", &Order::order_chain_id},
        {"quantity", &Order::quantity},
        {"limitPrice", &Order::limit_price},
        {"averagePrice", &Order::average_price},
        {"filledQuantity", &Order::filled_quantity},
        {"remainingQuantity", &Order::remaining_quantity},
        {"rejectReason", &Order::reject_reason},
        {"timeInForce", &Order::time_in_force},
        {"instruments", &Order::instruments},
        {"createdTime", &Order::created_time},
        {"modifiedTime", &Order::modified_time},
        {"lastFillTime", &Order::last_fill_time},
    }};
};

template <>
struct RecordSpec<PositionKey> {
    static constexpr std::string_view name = "PositionKey";
    // A record of this type is also read as a field of another record, through the read_field
    // overload for PositionKey.
    static constexpr std::array<FieldSpec<PositionKey>, 2> fields{{
        {"instrumentId", &PositionKey::instrument_id},
        {"positionCode", &PositionKey::position_code},
    }};
};

template <>
struct RecordSpec<Position> {
    static constexpr std::string_view name = "Position";
    static constexpr std::array<FieldSpec<Position>, 14> fields{{
        {"uid", &Position::uid},
        {"accountId", &Position::account_id},
        {"positionKey", &Position::position_key},
        {"quantity", &Position::quantity},
        {"cost", &Position::cost},
        {"costBasis", &Position::cost_basis},
        {"openCost", &Position::open_cost},
        {"marginRate", &Position::margin_rate},
        {"time", &Position::time},
        {"modifiedTime", &Position::modified_time},
        {"userLogin", &Position::user_login},
        {"takeProfit", &Position::take_profit},
        {"stopLoss", &Position::stop_loss},
        {"symbol", &Position::symbol},
    }};
};

template <>
struct RecordSpec<Instrument> {
    static constexpr std::string_view name = "Instrument";
    static constexpr std::array<FieldSpec<Instrument>, 17> fields{{
        {"id", &Instrument::id},
        {"symbol", &Instrument::symbol},
        {"description", &Instrument::description},
        {"type", &Instrument::instrument_type},
        {"subtype", &Instrument::subtype},
        {"currency", &Instrument::currency},
        {"currencyPrecision", &Instrument::currency_precision},
        {"precision", &Instrument::precision},
        {"pipsSize", &Instrument::pips_size},
        {"quantityIncrement", &Instrument::quantity_increment},
        {"quantityPrecision", &Instrument::quantity_precision},
        {"priceIncrement", &Instrument::price_increment},
        {"lotSize", &Instrument::lot_size},
        {"multiplier", &Instrument::multiplier},
        {"open", &Instrument::open},
        {"tradingHours", &Instrument::trading_hours},
        {"additionalFields", &Instrument::additional_fields},
    }};
};

template <>
struct RecordSpec<AccountMetrics> {
    static constexpr std::string_view name = "AccountMetrics";
    static constexpr std::array<FieldSpec<AccountMetrics>, 12> fields{{
        {"availableFunds", &AccountMetrics::available_funds},
        {"openPl", &AccountMetrics::open_pl},
        {"equity", &AccountMetrics::equity},
        {"initialMargin", &AccountMetrics::initial_margin},
        {"maintenanceMargin", &AccountMetrics::maintenance_margin},
        {"netLiquidation", &AccountMetrics::net_liquidation},
        {"cashWithoutLoan", &AccountMetrics::cash_without_loan},
        {"stockBuyingPower", &AccountMetrics::stock_buying_power},
        {"settledFunds", &AccountMetrics::settled_funds},
        {"dayClosedPl", &AccountMetrics::day_closed_pl},
        {"dayNetPl", &AccountMetrics::day_net_pl},
        {"dayOpenPl", &AccountMetrics::day_open_pl},
    }};
};

// Joins a typed read to an optional field: the value or the error is moved on, and `out` is
// untouched on failure.
template <class T>
json::Status assign(std::expected<T, json::ReadError> read, std::optional<T>& out) {
    if (!read) return std::unexpected(std::move(read.error()));
    out = std::move(*read);
    return {};
}

// The keys of a record's table, in table order.
template <class R>
constexpr auto keys_of() {
    constexpr auto& fields = RecordSpec<R>::fields;
    // Record tracks the fields present in a 32-bit mask and stores them in arrays of the same
    // size, so a larger table is stopped at compile time.
    static_assert(fields.size() <= json::kMaxRecordFields);
    std::array<std::string_view, fields.size()> keys{};
    for (std::size_t i = 0; i < fields.size(); ++i) keys[i] = fields[i].key;
    return keys;
}

// Declared ahead because the two call each other: a record reads its fields through read_field,
// and the overloads for nested records come back here.
template <class R>
json::Status read_record_into(json::Value value, R& record);

template <class R>
std::expected<R, JsonError> read_record(json::Value value) {
    // One object returned on every path: the record is read where the result lives.
    std::expected<R, JsonError> result(std::in_place);
    if (auto status = read_record_into(value, *result); !status) {
        // Replaces the partly filled record, so a caller gets either a complete record or an
        // error.
        result = std::unexpected(std::move(status.error()));
    }
    return result;
}

template <class R>
std::expected<std::vector<R>, JsonError> read_record_list(json::Value value) {
    std::expected<std::vector<R>, JsonError> result(std::in_place);
    // Each element is read into its place at the end of the vector, which avoids moving large
    // records. The first element that fails ends the list, and the elements read before it are
    // dropped with it.
    if (auto status = json::read_list_into(value, *result, read_record_into<R>); !status) {
        result = std::unexpected(std::move(status.error()));
    }
    return result;
}

// Each reads one field's value (never null here) into `out`.
json::Status read_field(json::Value value, std::optional<std::string>& out) {
    return assign(json::read_text(value), out);
}
json::Status read_field(json::Value value, std::optional<double>& out) {
    return assign(json::read_f64(value), out);
}
json::Status read_field(json::Value value, std::optional<std::int64_t>& out) {
    return assign(json::read_i64(value), out);
}
json::Status read_field(json::Value value, std::optional<std::int32_t>& out) {
    return assign(json::read_i32(value), out);
}
json::Status read_field(json::Value value, std::optional<bool>& out) {
    return assign(json::read_bool(value), out);
}
// Accepts every JSON type, so this overload cannot fail. Only the compact text is kept here; the
// tree is built when JsonValue::get is first called.
json::Status read_field(json::Value value, std::optional<JsonValue>& out) {
    out = JsonValue::of(value);
    return {};
}
json::Status read_field(json::Value value, std::optional<PositionKey>& out) {
    // The key is created empty inside the optional and filled there. On failure it stays behind
    // half read, which is harmless to callers of read_record because the whole record is then
    // replaced by the error.
    return read_record_into(value, out.emplace());
}
json::Status read_field(json::Value value, std::optional<std::vector<OrderLeg>>& out) {
    return json::read_list_into(value, out.emplace(), read_record_into<OrderLeg>);
}
// The byte order of two names (<0, 0, >0), as std::string_view compares them; names are a few
// bytes long, so compared here rather than through a call to memcmp.
int name_order(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Compared unsigned, because where char is signed a byte of 0x80 or above would otherwise
        // sort before ASCII and break the order of std::string_view.
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal common part the shorter name comes first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The rules of json::read_map(value, json::read_text), with its error texts: a map of strings,
// each name once, the first fault in text order reported. The members are kept sorted as views
// into the document while they are walked (an instrument has a dozen: an insertion sort, which
// also finds a repeated name where it would go), and each string is built once, in place.
json::Status read_field(json::Value value, std::optional<TextFields>& out) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "a map"));
    using View = std::pair<std::string_view, std::string_view>;
    std::array<View, kInlineTextFields> inline_views;
    std::vector<View> spilled;
    std::span<View> storage(inline_views);
    std::size_t count = 0;
    for (const auto& [name, member] : value.members()) {
        // Walks left from the end past every greater name, so input already in order needs no
        // shifting. With "a" and "c" stored, "b" moves `at` from 2 to 1; "c" then shifts to place
        // 2 and "b" takes place 1.
        std::size_t at = count;
        while (at > 0 && name_order(storage[at - 1].first, name) > 0) --at;
        // The left neighbour is now not greater than the name, so a repeated name can only be
        // there. This comes before the type check, as in json::read_members, so a repeated name
        // with a non-string value is reported as repeated.
        if (at > 0 && name_order(storage[at - 1].first, name) == 0) {
            return std::unexpected(json::repeated_map_key(name));
        }
        if (!member.is_string()) {
            return std::unexpected(
                json::map_member_error(json::invalid_type(member, "a string"), name));
        }
        // Full at 32 members, then at 64, 128 and so on. `at` is an index, not an iterator, so it
        // stays valid when the storage moves.
        if (count == storage.size()) {
            std::vector<View> grown(storage.size() * 2);
            // The copy must come before `spilled` is replaced: from the second growth on,
            // `storage` points into the old `spilled`, whose memory the assignment releases.
            std::ranges::copy(storage, grown.begin());
            spilled = std::move(grown);
            storage = spilled;
        }
        // Shifts the tail one place right, starting from its end so that no view is overwritten
        // before it has moved. The growth above guarantees room for the extra place.
        std::move_backward(storage.begin() + at, storage.begin() + count,
                           storage.begin() + count + 1);
        storage[at] = View{name, member.as_string()};
        ++count;
    }
    std::vector<TextFields::value_type> fields;
    fields.reserve(count);
    // Strings are built only after every member has been accepted, so a refused map costs none.
    // The names are strictly ascending here, as sorting and the repeat check leave them, which is
    // the order from_sorted is given.
    for (const auto& [name, text] : storage.first(count)) fields.emplace_back(name, text);
    out.emplace(TextFields::from_sorted(std::move(fields)));
    return {};
}

// Where the one-walk reader puts each kind of field: plain values straight into the record,
// the rest (nested records, lists, maps, kept values) as a view read after the walk.
template <class T>
json::FieldSlot slot_of(T& out, json::Value& view) {
    // Decided at compile time by whether FieldSlot::of accepts the field. A type it does not
    // accept falls to the view, which must then be read by a read_field overload.
    if constexpr (requires { json::FieldSlot::of(out); }) {
        return json::FieldSlot::of(out);
    } else {
        return json::FieldSlot::any(view);
    }
}

// The record read in one walk over its members (json::read_fields), its nested fields after it.
// False when anything does not read: the general way below then reads it again, and words the
// error as it always has.
template <class R>
bool read_record_walked(json::Value value, R& record) {
    constexpr auto& specs = RecordSpec<R>::fields;
    constexpr std::size_t count = specs.size();
    // Declared before the table because the slots refer to these views and to the fields of
    // `record`; both must stay in place until the walk is over.
    std::array<json::Value, count> views;
    const auto table = [&]<std::size_t... I>(std::index_sequence<I...>) {
        // Expands to one entry per row in table order, so the same index `i` addresses `specs`,
        // `views` and `table` in the loop below.
        return std::array<json::TypedField, count>{{json::TypedField{
            specs[I].key, std::visit([&](auto field) { return slot_of(record.*field, views[I]); },
                                     specs[I].field)}...}};
    }
    (std::make_index_sequence<count>{});
    if (!json::read_fields(value, table)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        // Plain fields were filled during the walk, so only the views are left to read. A null one
        // leaves its optional empty.
        if (table[i].slot.kind() != json::FieldSlot::Kind::Any || views[i].is_null()) continue;
        // Only success or failure is kept. The error text is dropped, since the second reading
        // produces it with the field and record names.
        const bool read =
            std::visit([&](auto field) { return read_field(views[i], record.*field).has_value(); },
                       specs[i].field);
        if (!read) return false;
    }
    return true;
}

template <class R>
json::Status read_record_into(json::Value value, R& record) {
    if (read_record_walked(value, record)) return {};
    // The failed walk may already have stored some fields. Without this reset they could survive
    // into the second reading, which skips nulls and absent keys and would not overwrite them.
    record = R{};
    using Spec = RecordSpec<R>;
    static constexpr auto kKeys = keys_of<R>();
    // ObjectOnly refuses the array form that Record::open allows by default, so these records must
    // be objects with keys.
    const auto fields = json::Record::open(value, Spec::name, kKeys, json::Layout::ObjectOnly);
    if (!fields) return std::unexpected(fields.error());
    // In the order the text gives them, so the first fault in the text is the one reported.
    for (const std::uint8_t index : fields->given_order()) {
        // Safe to dereference, because given_order lists only fields that are present and at()
        // gives nullptr only for absent ones.
        const json::Value member = *fields->at(index);
        // Null counts as absent: the optional stays empty, and read_field never sees a null from
        // here.
        if (member.is_null()) continue;
        const auto status =
            std::visit([&](auto field) { return read_field(member, record.*field); },
                       Spec::fields[index].field);
        // Adds this record's field and name to the error. A fault inside a nested record already
        // carries its own, so the text reads from the innermost field outward.
        if (!status) return std::unexpected(fields->at_field(index, status.error()));
    }
    return {};
}

// Declared ahead because write_field calls it for nested records and it calls write_field for each
// member.
template <class R>
Json write_record(const R& record);

Json write_field(const std::optional<std::string>& v) {
    // An empty optional is written as an explicit null, not left out; the other overloads do the
    // same.
    return v ? Json(*v) : Json();
}
Json write_field(const std::optional<double>& v) {
    return v ? Json(*v) : Json();
}
Json write_field(const std::optional<std::int64_t>& v) {
    return v ? Json(*v) : Json();
}
Json write_field(const std::optional<std::int32_t>& v) {
    return v ? Json(*v) : Json();
}
Json write_field(const std::optional<bool>& v) {
    return v ? Json(*v) : Json();
}
Json write_field(const std::optional<JsonValue>& v) {
    // Copies the whole tree into the output. For a value kept as text, this is where the tree may
    // first be built.
    return v ? v->get() : Json();
}
Json write_field(const std::optional<PositionKey>& v) {
    // std::visit needs an overload for every alternative of the variant, so each one must exist
    // whichever field types the written records use.
    return v ? write_record(*v) : Json();
}
Json write_field(const std::optional<TextFields>& v) {
    if (!v) return Json();
    Json object = Json::object();
    for (const auto& [name, text] : *v) object[name] = text;
    return object;
}
Json write_field(const std::optional<std::vector<OrderLeg>>& v) {
    // An absent list is written as null and an empty one as [], so the two remain distinct in the
    // output.
    if (!v) return Json();
    Json array = Json::array();
    for (const auto& leg : *v) array.push_back(write_record(leg));
    return array;
}

template <class R>
Json write_record(const R& record) {
    Json object = Json::object();
    for (const auto& spec : RecordSpec<R>::fields) {
        // ordered_json keeps insertion order, so the keys come out in table order, and every key
        // in the table is written even when its field is empty.
        object[std::string(spec.key)] =
            std::visit([&](auto field) { return write_field(record.*field); }, spec.field);
    }
    return object;
}

}  // namespace

// The public readers only name the record type; the shared template does the work and stays
// private to this source file, along with the tables.
std::expected<Order, JsonError> read_order(json::Value value) {
    return read_record<Order>(value);
}
std::expected<OrderLeg, JsonError> read_order_leg(json::Value value) {
    return read_record<OrderLeg>(value);
}
std::expected<Position, JsonError> read_position(json::Value value) {
    return read_record<Position>(value);
}
std::expected<PositionKey, JsonError> read_position_key(json::Value value) {
    return read_record<PositionKey>(value);
}
std::expected<Instrument, JsonError> read_instrument(json::Value value) {
    return read_record<Instrument>(value);
}
std::expected<AccountMetrics, JsonError> read_account_metrics(json::Value value) {
    return read_record<AccountMetrics>(value);
}

// The value must be an array. An empty one gives an empty list, and one bad element makes the
// whole result an error that carries its index.
std::expected<std::vector<Order>, JsonError> read_order_list(json::Value value) {
    return read_record_list<Order>(value);
}
std::expected<std::vector<Position>, JsonError> read_position_list(json::Value value) {
    return read_record_list<Position>(value);
}
std::expected<std::vector<Instrument>, JsonError> read_instrument_list(json::Value value) {
    return read_record_list<Instrument>(value);
}

// Cannot report a fault: each field either has a value or is written as null.
Json write_order(const Order& order) {
    return write_record(order);
}
Json write_order_leg(const OrderLeg& leg) {
    return write_record(leg);
}

}  // namespace corvdesk
