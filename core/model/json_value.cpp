#include "core/model/json_value.hpp"

#include <nlohmann/json.hpp>

namespace corvdesk {

JsonValue::JsonValue() : value_(std::make_shared<const nlohmann::ordered_json>()) {}

JsonValue::JsonValue(nlohmann::ordered_json value)
    : value_(std::make_shared<const nlohmann::ordered_json>(std::move(value))) {}

const nlohmann::ordered_json& JsonValue::get() const { return *value_; }

bool operator==(const JsonValue& a, const JsonValue& b) { return a.get() == b.get(); }

}  // namespace corvdesk
