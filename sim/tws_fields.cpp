/*
 * Turns scenario JSON into the texts of message fields. append_fields() walks a layout table and,
 * for each row the version carries, sends either the object's value converted by field_text() or
 * the row's fallback, so table order is field order.
 */
#include "tws_fields.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "tws_wire.hpp"

namespace sim::tws {

std::string field_text(const nlohmann::json& value, Kind kind) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_null()) {
        switch (kind) {
            case Kind::Int:
                return std::string(kNoInt);
            case Kind::Double:
                return std::string(kNoDouble);
            case Kind::Bool:
                return "0";
            case Kind::Text:
            case Kind::Decimal:
                return "";
        }
    }
    // Tested before is_number(), which is true for integers too: dump() keeps the digits of a
    // large id that a double would round.
    if (value.is_number_integer()) {
        if (kind == Kind::Double) return double_text(value.get<double>());
        return value.dump();
    }
    if (value.is_number()) {
        const double number = value.get<double>();
        switch (kind) {
            case Kind::Int:
            case Kind::Bool:
                // Rounds to the nearest whole number: 2.6 becomes "3".
                return std::to_string(std::llround(number));
            case Kind::Decimal:
                return decimal_text(number);
            case Kind::Text:
            case Kind::Double:
                return double_text(number);
        }
    }
    return value.dump();
}

void append_fields(std::vector<std::string>& out, std::span<const FieldSpec> table,
                   const nlohmann::json& object, int version) {
    for (const FieldSpec& spec : table) {
        if (version < spec.min_version || version > spec.max_version) continue;
        const auto found = object.is_object() ? object.find(spec.key) : object.end();
        // A key that is present but null goes through field_text() and does not take the fallback.
        out.push_back(found != object.end() ? field_text(*found, spec.kind) : spec.fallback);
    }
}

}  // namespace sim::tws
