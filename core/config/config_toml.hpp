// The configuration records as TOML text, both ways. Errors are the reader's/writer's own texts;
// the file layer puts the path in front.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/config/config.hpp"

namespace corvdesk {

// Reads `text` by the schema: unknown keys are ignored; repeated keys, wrong types, an unknown
// broker type and out-of-range integers are errors naming the key, the record and the line.
std::expected<Config, std::string> parse_config_toml(std::string_view text,
                                                     std::string_view source_name);

// Writes the schema's keys in their order, leaving out absent values and the plaintext
// credentials. The top-level keys come first: in TOML a key after a table header belongs to
// that table.
std::expected<std::string, std::string> config_to_toml(const Config& config);

}  // namespace corvdesk
