// Fuzz target: strict JSON parsing and the record readers. Every record that reads is written
// back (orders and legs) and must read back equal; the dumps must not throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/model/record_json.hpp"
#include "core/util/json_parse.hpp"

namespace {

void read_every_record(const nlohmann::ordered_json& value) {
    if (auto order = corvdesk::read_order(value)) {
        const nlohmann::ordered_json written = corvdesk::write_order(*order);
        if (!written.is_object() || written.size() != 28) std::abort();
        const auto again = corvdesk::read_order(written);
        if (!again || *again != *order) std::abort();
    }
    if (auto leg = corvdesk::read_order_leg(value)) {
        const nlohmann::ordered_json written = corvdesk::write_order_leg(*leg);
        if (!written.is_object() || written.size() != 8) std::abort();
        const auto again = corvdesk::read_order_leg(written);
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
    const auto parsed = corvdesk::parse_json(text);
    if (!parsed) return 0;

    read_every_record(*parsed);
    if (parsed->is_array()) {
        for (const auto& element : *parsed) read_every_record(element);
    }
    (void)corvdesk::repeated_key(*parsed);
    (void)corvdesk::dump_compact(*parsed);
    // Indented text grows with the square of the nesting depth; keep it to small inputs.
    if (size <= 1024) (void)corvdesk::dump_indented(*parsed);
    return 0;
}
