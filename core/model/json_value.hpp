// An arbitrary JSON value kept verbatim inside a record (e.g. an order's "instruments").
// The JSON library stays out of this header so that records are cheap to include.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace corvdesk {

class JsonValue {
public:
    JsonValue();  // JSON null
    explicit JsonValue(nlohmann::ordered_json value);

    const nlohmann::ordered_json& get() const;

    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    // Immutable once built, so sharing between copies keeps value semantics.
    std::shared_ptr<const nlohmann::ordered_json> value_;
};

}  // namespace corvdesk
