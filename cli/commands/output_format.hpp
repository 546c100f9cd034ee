// The `--output` value of order-history and the account reports.
#pragma once

#include <string_view>

namespace corvdesk::cli {

enum class OutputFormat { Table, Csv, Json };

// Exactly "json" or "csv"; every other text gives the table ("table", but also "JSON" or "xml"),
// the way order-history has always read it.
OutputFormat output_format(std::string_view text);

}  // namespace corvdesk::cli
