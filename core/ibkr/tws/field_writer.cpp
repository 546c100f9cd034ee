/*
 * Collects the fields of a request in payload_ and frames them at the end. The writers return
 * *this for chaining and do not stop at a bad value: the first one is noted in error_, and
 * framed() then returns that instead of a message.
 */
#include "core/ibkr/tws/field_writer.hpp"

#include <cmath>

#include "core/ibkr/tws/framing.hpp"
#include "core/util/format.hpp"

namespace corvdesk::ibkr::tws {

FieldWriter& FieldWriter::text(std::string_view value) {
    if (value.find('\0') != std::string_view::npos && error_.empty()) {
        error_ = "a request value contains a NUL byte";
    }
    payload_.append(value);
    payload_.push_back('\0');
    return *this;
}

FieldWriter& FieldWriter::integer(std::int64_t value) {
    return text(std::to_string(value));
}

FieldWriter& FieldWriter::number(double value) {
    if (!std::isfinite(value) && error_.empty()) error_ = "a request number is not finite";
    return text(std::isfinite(value) ? plain_float(value) : std::string());
}

std::expected<std::string, std::string> FieldWriter::framed() const {
    if (!error_.empty()) return std::unexpected(error_);
    return frame(payload_);
}

}  // namespace corvdesk::ibkr::tws
