// An arbitrary JSON value kept verbatim inside a record (e.g. an order's "instruments").
// Read from the wire it keeps only its compact text; the generic tree is built the first time
// someone asks for it, so records that are never printed cost one string per such value.
// The JSON library stays out of this header so that records are cheap to include.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace corvdesk::json {
class Value;
}  // namespace corvdesk::json

namespace corvdesk {

class JsonValue {
  public:
    JsonValue();  // JSON null
    explicit JsonValue(nlohmann::ordered_json value);
    // `compact_text` must be one complete JSON value (as the reading layer writes it).
    static JsonValue from_text(std::string compact_text);
    // The value a parsed document holds there, kept as its compact text.
    static JsonValue of(const json::Value& value);

    // The tree; for a value from text, built on first use (thread-safe).
    const nlohmann::ordered_json& get() const;

    friend bool operator==(const JsonValue& a, const JsonValue& b);

  private:
    struct Holder;
    explicit JsonValue(std::shared_ptr<const Holder> holder);
    static std::shared_ptr<const Holder> null_holder();
    // Immutable once built, so sharing between copies keeps value semantics.
    std::shared_ptr<const Holder> holder_;
};

}  // namespace corvdesk
