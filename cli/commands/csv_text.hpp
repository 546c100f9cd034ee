// CSV records with RFC 4180 quoting, for the machine-readable reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvdesk::cli {

// The field as it stands, or in double quotes (inner quotes doubled) when it holds a comma, a
// double quote, a carriage return or a line feed.
std::string csv_field(std::string_view text);

// The fields joined with "," and ended with a line feed, like every other line the program
// writes (RFC 4180 readers take either line end).
std::string csv_record(const std::vector<std::string>& fields);

}  // namespace corvdesk::cli
