// Fuzz target: strict JSON parsing and the record readers. Every record that reads is written
// back (orders and legs) and must read back equal; the kept values and dumps must not throw.
// The one-walk reader of small records must agree with the general record rules.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/json_document.hpp"
#include "core/json/json_record.hpp"
#include "core/json/json_write.hpp"
#include "core/model/json_value.hpp"
#include "core/model/record_json.hpp"

namespace {

// The written record read back through the reading layer.
template <class Read>
auto read_written(const nlohmann::ordered_json& written, Read read) -> decltype(read({})) {
    const auto document = corvdesk::json::parse(corvdesk::dump_compact(written));
    if (!document) std::abort();
    return read(document->root());
}

void read_every_record(corvdesk::json::Value value) {
    if (auto order = corvdesk::read_order(value)) {
        const nlohmann::ordered_json written = corvdesk::write_order(*order);
        if (!written.is_object() || written.size() != 28) std::abort();
        const auto again = read_written(written, corvdesk::read_order);
        if (!again || *again != *order) std::abort();
    }
    if (auto leg = corvdesk::read_order_leg(value)) {
        const nlohmann::ordered_json written = corvdesk::write_order_leg(*leg);
        if (!written.is_object() || written.size() != 8) std::abort();
        const auto again = read_written(written, corvdesk::read_order_leg);
        if (!again || *again != *leg) std::abort();
    }
    (void)corvdesk::read_instrument(value);
    (void)corvdesk::read_position(value);
    (void)corvdesk::read_position_key(value);
    (void)corvdesk::read_account_metrics(value);
}

// read_fields takes a value exactly when the general rules read every field of the same table
// from it as an object, and gives the same values.
void one_walk_agrees(corvdesk::json::Value value) {
    namespace json = corvdesk::json;
    static constexpr std::array<std::string_view, 4> kKeys{"symbol", "price", "version", "legs"};
    struct Fields {
        std::optional<std::string> text;
        std::optional<double> number;
        std::optional<std::int64_t> integer;
        json::Value any;
    };
    Fields walked;
    const std::array<json::TypedField, 4> table{{{kKeys[0], json::FieldSlot::of(walked.text)},
                                                 {kKeys[1], json::FieldSlot::of(walked.number)},
                                                 {kKeys[2], json::FieldSlot::of(walked.integer)},
                                                 {kKeys[3], json::FieldSlot::any(walked.any)}}};
    const bool walk_read = json::read_fields(value, table);

    Fields general;
    bool general_read = false;
    const auto record = json::Record::open(value, "R", kKeys, json::Layout::ObjectOnly);
    if (record) {
        general_read =
            json::all_of({json::optional_field(*record, 0, general.text, json::read_text),
                          json::optional_field(*record, 1, general.number, json::read_f64),
                          json::optional_field(*record, 2, general.integer, json::read_i64)})
                .has_value();
        if (const json::Value* any = record->at(3)) general.any = *any;
    }
    if (walk_read != general_read) std::abort();
    if (walk_read &&
        (walked.text != general.text || walked.number != general.number ||
         walked.integer != general.integer || walked.any.kind() != general.any.kind())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = corvdesk::json::parse(text);
    if (!parsed) return 0;

    const corvdesk::json::Value root = parsed->root();
    read_every_record(root);
    one_walk_agrees(root);
    for (const corvdesk::json::Value element : root.elements()) {
        read_every_record(element);
        one_walk_agrees(element);
    }
    const corvdesk::JsonValue kept = corvdesk::JsonValue::of(root);
    (void)corvdesk::dump_compact(kept.get());
    // Indented text grows with the square of the nesting depth; keep it to small inputs.
    if (size <= 1024) (void)corvdesk::dump_indented(kept.get());
    return 0;
}
