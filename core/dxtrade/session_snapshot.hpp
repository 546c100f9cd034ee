// The last successful DXtrade login's session values, kept in memory for the rest of the run.
// Nothing reads them back for use; they never leave the process.
#pragma once

#include <optional>
#include <string>

#include "core/dxtrade/http/cookie_jar.hpp"

namespace corvdesk::dxtrade {

struct SessionSnapshot {
    std::string tracking_id;
    std::string csrf_token;
    CookieMap cookies;
};

// Replaces the process-wide snapshot.
void save_session_snapshot(SessionSnapshot snapshot);

// A copy of the snapshot; empty before the first successful connect.
std::optional<SessionSnapshot> last_session_snapshot();

}  // namespace corvdesk::dxtrade
