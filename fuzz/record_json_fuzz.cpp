// Fuzz target: strict JSON parsing and the record readers. Every record that reads is written
// back (orders and legs) and must read back equal; the kept values and dumps must not throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/json_document.hpp"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = corvdesk::json::parse(text);
    if (!parsed) return 0;

    const corvdesk::json::Value root = parsed->root();
    read_every_record(root);
    for (const corvdesk::json::Value element : root.elements()) read_every_record(element);
    const corvdesk::JsonValue kept = corvdesk::JsonValue::of(root);
    (void)corvdesk::dump_compact(kept.get());
    // Indented text grows with the square of the nesting depth; keep it to small inputs.
    if (size <= 1024) (void)corvdesk::dump_indented(kept.get());
    return 0;
}
