/*
 * Builds the text frames that the stream sends and reads values from raw queries. For each
 * envelope the shorthand members are expanded first, then the JSON is written out, and only then
 * is its length taken. The functions work on copies or their own strings, so the scenario passed
 * in stays unchanged.
 */
#include "stream_frames.hpp"

#include <chrono>
#include <cstdio>
#include <random>

namespace sim {

std::string new_tracking_id() {
    // One generator per thread, seeded once, so sessions on different threads need no lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<int> nibble(0, 15);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            id += '-';
        } else {
            id += kHex[nibble(rng)];
        }
    }
    return id;
}

std::string tracking_frame(const std::string& tracking_id) {
    // The number is the current time in milliseconds since the Unix epoch.
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return tracking_id + "|" + std::to_string(stamp) + "|X|";
}

namespace {

// Every "{n}" in the texts of `value` replaced by `number`.
void number_texts(nlohmann::json& value, const std::string& number) {
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        // The search resumes behind the inserted number. With 12, "{n}-{n}" becomes "12-12".
        // Object keys are left alone; only values are changed.
        for (std::size_t at = text.find("{n}"); at != std::string::npos;
             at = text.find("{n}", at + number.size())) {
            text.replace(at, 3, number);
        }
    } else if (value.is_structured()) {
        for (auto& item : value) number_texts(item, number);
    }
}

// "repeat": N on an envelope whose body is an array: the body becomes N copies of its items,
// copy k (from 1) with "{n}" in its texts replaced by k. A large snapshot in a few lines.
void expand_repeat(nlohmann::json& envelope) {
    const auto count = envelope["repeat"].get<std::size_t>();
    // Removed before the body test, so "repeat" never reaches the client even when there is
    // nothing to repeat.
    envelope.erase("repeat");
    if (!envelope.contains("body") || !envelope["body"].is_array()) return;
    nlohmann::json items = nlohmann::json::array();
    for (std::size_t k = 1; k <= count; ++k) {
        // Each item is copied because numbering overwrites its "{n}", which the next round needs
        // again. Items "A{n}" and "B{n}" repeated twice give A1, B1, A2, B2; a count of 0 gives an
        // empty array.
        for (nlohmann::json item : envelope["body"]) {
            number_texts(item, std::to_string(k));
            items.push_back(std::move(item));
        }
    }
    envelope["body"] = std::move(items);
}

}  // namespace

std::string envelope_frame(const nlohmann::json& envelopes) {
    std::string frame;
    const auto add = [&](nlohmann::json envelope) {
        if (envelope.is_object() && envelope.contains("repeat")) expand_repeat(envelope);
        if (envelope.is_object() && envelope.contains("padding_bytes")) {
            const auto size = envelope["padding_bytes"].get<std::size_t>();
            envelope.erase("padding_bytes");
            const bool object_body = envelope.contains("body") && envelope["body"].is_object();
            (object_body ? envelope["body"] : envelope)["padding"] = std::string(size, 'x');
        }
        // Compact output; the replace handler substitutes invalid UTF-8 instead of throwing.
        const std::string text =
            envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (!frame.empty()) frame += '|';
        // The length counts bytes, not characters, of the finished text: {"a":1} is framed as
        // 7|{"a":1}.
        frame += std::to_string(text.size()) + "|" + text;
    };
    if (envelopes.is_array()) {
        for (const auto& envelope : envelopes) add(envelope);
    } else {
        add(envelopes);
    }
    return frame;
}

// Returns the first match undecoded, unlike SimRequest::query, and gives the same empty result for
// an absent name and an empty value.
std::string query_value(const std::string& raw_query, const std::string& name) {
    std::size_t start = 0;
    while (start <= raw_query.size()) {
        std::size_t end = raw_query.find('&', start);
        if (end == std::string::npos) end = raw_query.size();
        const std::string pair = raw_query.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) return eq == std::string::npos ? "" : pair.substr(eq + 1);
        start = end + 1;
    }
    return {};
}

}  // namespace sim
