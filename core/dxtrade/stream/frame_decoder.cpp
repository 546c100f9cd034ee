#include "core/dxtrade/stream/frame_decoder.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "core/json/json_record.hpp"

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

constexpr std::array<std::string_view, 3> kEnvelopeKeys{"type", "accountId", "body"};

// The envelope's three members; an absent one reads as null. Nothing when the value holds no
// envelope.
std::optional<std::array<json::Value, 3>> envelope_members(json::Value root) {
    std::array<json::Value, 3> members;
    const std::array<json::TypedField, 3> fast{{
        {kEnvelopeKeys[0], json::FieldSlot::any(members[0])},
        {kEnvelopeKeys[1], json::FieldSlot::any(members[1])},
        {kEnvelopeKeys[2], json::FieldSlot::any(members[2])},
    }};
    if (json::read_fields(root, fast)) return members;
    // The positional form, or an object the general reader refuses.
    auto fields = json::Record::open(root, "WsEnvelope", kEnvelopeKeys);
    if (!fields) return std::nullopt;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const json::Value* value = fields->at(i);
        members[i] = value == nullptr ? json::Value() : *value;
    }
    return members;
}

// Decodes the message of the envelope a parsed part holds into a new last event of `frame`
// (built there, not moved along); nothing when it holds no envelope.
bool add_message(const json::Document& document, DecodedFrame& frame) {
    const auto members = envelope_members(document.root());
    if (!members) return false;
    const auto& [type, account_id, body] = *members;
    if (!type.is_string()) return false;
    decode_message_into(WsEnvelope{type.as_string(), account_id, body},
                        frame.events.emplace_back());
    return true;
}

// The frame's text and how many bytes past its end the parser may read.
struct Source {
    std::string_view text;
    std::size_t readable_past_end = 0;
    std::string* owned = nullptr;  // the string holding `text`, when the decoder may free it

    // Frees the text once nothing more is read from it: the records built next reuse its room.
    void release_text() const {
        if (owned != nullptr) std::string().swap(*owned);
    }

    // The bytes that may be read after `part`, a view into `text`.
    std::size_t readable_after(std::string_view part) const {
        return static_cast<std::size_t>((text.data() + text.size()) - (part.data() + part.size())) +
               readable_past_end;
    }
    std::optional<json::Document> try_parse(std::string_view part) const {
        return json::try_parse(part, readable_after(part));
    }
};

// Reads the envelope in `part` and adds its message to `frame`; false when the part is no
// envelope.
bool read_message(const Source& source, std::string_view part, DecodedFrame& frame) {
    auto document = source.try_parse(part);
    if (!document) document = source.try_parse(without_next_length_prefix(part));
    return document && add_message(*document, frame);
}

// The usual frame, "<length>|<envelope>|", without looking at every byte of the envelope: text
// that parses as JSON holds no "|" outside its strings, so when the stretch from `start` to the
// frame's last "|" parses, it is exactly the part that starts there. Its end, or nothing when
// the stretch is not one JSON value (then the parts are found the long way).
std::optional<std::size_t> decode_json_tail(const Source& source, std::size_t start,
                                            DecodedFrame& frame) {
    const std::string_view text = source.text;
    const std::size_t last_bar = text.rfind('|');
    const std::size_t end =
        last_bar == std::string_view::npos || last_bar < start ? text.size() : last_bar;
    const auto document = source.try_parse(text.substr(start, end - start));
    if (!document) return std::nullopt;
    // At most the closing "|" follows: the text is not read again.
    if (end + 1 >= text.size()) source.release_text();
    add_message(*document, frame);
    return end;
}

// Where the part starting at `start` ends: the next "|" outside a JSON string literal (the back
// end does not escape "|" inside strings), or the end of the text. Length prefixes and tracking
// ids hold no quotes, so they end at their own "|" as before.
std::size_t part_end(std::string_view text, std::size_t start) {
    // Jumps from quote to quote (memchr) instead of looking at every byte: a snapshot frame is
    // megabytes long. A quote is escaped when an odd number of backslashes precede it.
    std::size_t bar = text.find('|', start);
    std::size_t i = start;
    while (true) {
        if (bar != std::string_view::npos && bar < i) bar = text.find('|', i);
        const std::size_t open = text.find('"', i);
        if (open == std::string_view::npos || (bar != std::string_view::npos && bar < open)) {
            return bar == std::string_view::npos ? text.size() : bar;
        }
        std::size_t close = open;
        while (true) {
            close = text.find('"', close + 1);
            if (close == std::string_view::npos) return text.size();  // the string never ends
            std::size_t backslashes = 0;
            while (close - backslashes > open + 1 && text[close - backslashes - 1] == '\\') {
                ++backslashes;
            }
            if (backslashes % 2 == 0) break;
        }
        i = close + 1;
    }
}

void decode_part(const Source& source, std::string_view part, DecodedFrame& frame) {
    if (part.empty() || is_length_prefix(part)) return;
    if (!frame.tracking_id && looks_like_tracking_id(part)) {
        frame.tracking_id = std::string(part);
    } else {
        read_message(source, part, frame);
    }
}

// Every piece between plain "|" characters, each decoded on its own.
void decode_pieces(const Source& source, std::string_view text, DecodedFrame& frame) {
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        decode_part(source, text.substr(start, bar == std::string_view::npos ? bar : bar - start),
                    frame);
        if (bar == std::string_view::npos) return;
        start = bar + 1;
    }
}

// Where the text after a leading "<digits>|" begins (0 without one): the usual frame's length
// prefix, skipped without looking for quotes and bars.
std::size_t leading_length_prefix(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    return digits > 0 && digits < text.size() && text[digits] == '|' ? digits + 1 : 0;
}

DecodedFrame decode_source(const Source& source) {
    const std::string_view text = source.text;
    DecodedFrame frame;
    std::size_t start = leading_length_prefix(text);
    bool tail_tried = false;  // once per frame: a frame of many envelopes fails it each time
    while (true) {
        if (!tail_tried && start < text.size() && (text[start] == '{' || text[start] == '[')) {
            tail_tried = true;
            if (const auto end = decode_json_tail(source, start, frame)) {
                // Done when at most the closing "|" follows (the text may be freed by now).
                if (*end + 1 >= text.size()) break;
                start = *end + 1;
                continue;
            }
        }
        const std::size_t end = part_end(text, start);
        const std::string_view part = text.substr(start, end - start);
        if (part.find('|') == std::string_view::npos) {
            decode_part(source, part, frame);
        } else if (!read_message(source, part, frame)) {
            // A stray quote in a broken part can make the string tracking swallow what follows;
            // such a stretch is split at every "|", so nothing decodes worse than before.
            decode_pieces(source, part, frame);
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return frame;
}

}  // namespace

DecodedFrame decode_frame(std::string_view text) {
    return decode_frame(text, 0);
}

DecodedFrame decode_frame(std::string_view text, std::size_t readable_past_end) {
    return decode_source(Source{text, readable_past_end});
}

DecodedFrame decode_frame_taking(std::string text) {
    return decode_source(Source{text, text.capacity() - text.size(), &text});
}

}  // namespace corvdesk::dxtrade
