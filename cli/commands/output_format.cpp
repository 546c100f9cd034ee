/*
 * Compares the text case-sensitively with two names; no input is an error.
 */
#include "cli/commands/output_format.hpp"

namespace corvdesk::cli {

OutputFormat output_format(std::string_view text) {
    if (text == "json") return OutputFormat::Json;
    if (text == "csv") return OutputFormat::Csv;
    return OutputFormat::Table;
}

}  // namespace corvdesk::cli
