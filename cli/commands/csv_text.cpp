/*
 * Builds CSV text one record at a time: csv_record runs its fields in order through csv_field,
 * which leaves plain text unquoted.
 */
#include "cli/commands/csv_text.hpp"

namespace corvdesk::cli {

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        // Doubled inside the outer quotes: `a"b` is written as `"a""b"`.
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string csv_record(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        line += csv_field(fields[i]);
    }
    line += '\n';
    return line;
}

}  // namespace corvdesk::cli
