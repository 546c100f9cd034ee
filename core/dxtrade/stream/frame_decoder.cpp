#include "core/dxtrade/stream/frame_decoder.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/dxtrade/stream/json_fields.hpp"
#include "core/util/json_parse.hpp"

namespace corvdesk::dxtrade {

namespace {

constexpr std::size_t kTrackingIdLength = 36;

bool is_length_prefix(std::string_view part) {
    return std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
}

bool looks_like_tracking_id(std::string_view part) {
    return part.size() == kTrackingIdLength && std::ranges::all_of(part, [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '-';
           });
}

// Atmosphere may write the next message's length prefix right after a message ("{...}57|{...}"),
// so digits trailing a complete JSON object or array belong to the next message, not to this one.
std::string_view without_next_length_prefix(std::string_view part) {
    const std::size_t last_non_digit = part.find_last_not_of("0123456789");
    if (last_non_digit == std::string_view::npos || last_non_digit + 1 == part.size()) return part;
    const char closing = part[last_non_digit];
    return closing == '}' || closing == ']' ? part.substr(0, last_non_digit + 1) : part;
}

std::optional<WsEnvelope> read_envelope(std::string_view part) {
    auto json = parse_json(part);
    if (!json) json = parse_json(without_next_length_prefix(part));
    if (!json) return std::nullopt;
    auto fields = wire::Fields::open(*json, "WsEnvelope", {"type", "accountId", "body"});
    if (!fields) return std::nullopt;
    const wire::Json* type = fields->at(0);
    if (type == nullptr || !type->is_string()) return std::nullopt;
    auto value_or_null = [&](std::size_t index) {
        const wire::Json* value = fields->at(index);
        return value == nullptr ? JsonValue() : JsonValue(*value);
    };
    return WsEnvelope{type->get<std::string>(), value_or_null(1), value_or_null(2)};
}

}  // namespace

DecodedFrame decode_frame(std::string_view text) {
    DecodedFrame frame;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        const std::string_view part = text.substr(
            start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (!part.empty() && !is_length_prefix(part)) {
            if (!frame.tracking_id && looks_like_tracking_id(part)) {
                frame.tracking_id = std::string(part);
            } else if (auto envelope = read_envelope(part)) {
                frame.events.push_back(decode_message(*envelope));
            }
        }
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return frame;
}

}  // namespace corvdesk::dxtrade
