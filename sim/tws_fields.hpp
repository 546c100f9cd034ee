// Scenario values into TWS field texts, driven by tables of (scenario key, kind, default, the
// versions that carry the field). One table per message keeps every layout in one place.
#pragma once

#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sim::tws {

enum class Kind { Text, Int, Double, Decimal, Bool };

struct FieldSpec {
    const char* key;
    Kind kind;
    const char* fallback;  // sent when the scenario object lacks the key
    int min_version = 0;
    int max_version = 1 << 30;
};

// A scenario value as field text: strings verbatim, numbers in the kind's form, booleans 1/0,
// null as the kind's "no value" (empty text, largest int, largest double).
std::string field_text(const nlohmann::json& value, Kind kind);

// The fields of `object` in table order, leaving out those the version does not carry.
void append_fields(std::vector<std::string>& out, std::span<const FieldSpec> table,
                   const nlohmann::json& object, int version);

}  // namespace sim::tws
