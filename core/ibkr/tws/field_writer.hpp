// Builds one outgoing message: text fields each followed by NUL, framed with its length.
// A text holding a NUL byte would split into extra fields and change what the server reads,
// so such a text is refused rather than sent.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace corvdesk::ibkr::tws {

class FieldWriter {
  public:
    FieldWriter& text(std::string_view value);
    FieldWriter& integer(std::int64_t value);
    // Shortest round-trip form without an exponent ("99.5", "7"); non-finite values are refused.
    FieldWriter& number(double value);
    FieldWriter& boolean(bool value) { return text(value ? "1" : "0"); }
    FieldWriter& empty() { return text({}); }

    // The framed message, or the first refused value.
    std::expected<std::string, std::string> framed() const;

  private:
    std::string payload_;
    std::string error_;
};

}  // namespace corvdesk::ibkr::tws
