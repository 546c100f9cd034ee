// The time texts TWS writes (executions, completed orders, the handshake's connection time) as
// instants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvdesk::ibkr {

// "20230306 12:28:30 America/Los_Angeles" (a zone name), "20250102  09:30:00" (one or two
// blanks, no zone: read in `zoneless_zone`, the zone TWS runs in) or "20250102-09:30:00" (UTC).
// Empty when the text is none of these or names a zone the tz database does not know.
std::optional<std::int64_t> tws_time_ms(std::string_view text, std::string_view zoneless_zone);

// The zone TWS runs in, from the connection time of its handshake reply ("20250102 09:30:00
// US/Eastern"): the zone named there when the tz database knows it ("Greenwich Mean Time" is
// UTC), else America/New_York, where the exchanges are.
std::string gateway_zone(std::string_view connection_time);

}  // namespace corvdesk::ibkr
