#include "core/model/json_value.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "core/json/json_document.hpp"

namespace corvdesk {

struct JsonValue::Holder {
    std::string text;  // empty when built from a tree
    mutable std::once_flag built;
    mutable nlohmann::ordered_json tree;

    const nlohmann::ordered_json& get() const {
        std::call_once(built, [this] {
            if (text.empty()) return;
            // The text came from a parse that checked it (depth included), so this cannot fail;
            // a repeated key keeps its first place and its last value, as it always has.
            tree = nlohmann::ordered_json::parse(text, nullptr, false);
            if (tree.is_discarded()) tree = nullptr;
        });
        return tree;
    }
};

JsonValue::JsonValue() : holder_(null_holder()) {}

JsonValue::JsonValue(nlohmann::ordered_json value) {
    auto holder = std::make_shared<Holder>();
    holder->tree = std::move(value);
    holder_ = std::move(holder);
}

JsonValue::JsonValue(std::shared_ptr<const Holder> holder) : holder_(std::move(holder)) {}

JsonValue JsonValue::from_text(std::string compact_text) {
    if (compact_text == "null") return JsonValue();
    auto holder = std::make_shared<Holder>();
    holder->text = std::move(compact_text);
    return JsonValue(std::shared_ptr<const Holder>(std::move(holder)));
}

JsonValue JsonValue::of(const json::Value& value) {
    if (value.is_null()) return JsonValue();
    return from_text(value.compact_text());
}

const nlohmann::ordered_json& JsonValue::get() const {
    return holder_->get();
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    if (a.holder_ == b.holder_) return true;
    if (!a.holder_->text.empty() && a.holder_->text == b.holder_->text) return true;
    return a.get() == b.get();
}

std::shared_ptr<const JsonValue::Holder> JsonValue::null_holder() {
    // Never destroyed: the stream thread may still build records while the process exits.
    static const auto* const shared =
        new std::shared_ptr<const Holder>(std::make_shared<const Holder>());
    return *shared;
}

}  // namespace corvdesk
