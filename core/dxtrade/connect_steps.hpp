// Steps of the connect sequence that have rules of their own: the account switch with its drain
// and stream re-open, and the default stock route.
#pragma once

#include <optional>
#include <string>

#include "core/broker/broker_error.hpp"
#include "core/dxtrade/connect_timings.hpp"
#include "core/dxtrade/http/cookie_jar.hpp"
#include "core/dxtrade/http/http_client.hpp"
#include "core/dxtrade/stream/stream_connection.hpp"
#include "core/state/account_state.hpp"

namespace corvdesk::dxtrade {

struct LiveStream {
    StreamConnection connection;
    AccountState state;
};

struct LoginSession {
    const HttpClient& client;
    const std::string& base_url;
    const std::string& csrf_token;
    CookieMap& jar;
};

// The id of the account the stream reports as current, if any.
std::optional<std::string> current_account_id(const AccountState& state);

enum class SwitchAnswer { Accepted, Refused };

// Makes `target` current: the switch request, a pause, a drain of what the stream pushes, and a
// new stream when the account changed (keeping the short-locate lists seen before). A refusal
// (400 and above) is not an error: the sequence runs all the same and the answer says so.
BrokerResult<SwitchAnswer> switch_to_target_account(LoginSession session, const std::string& target,
                                                    LiveStream& stream,
                                                    const ConnectTimings& timings);

// The route orders for stocks go to; stores one for `target` when the user has none.
std::optional<std::string> ensure_default_stock_route(LoginSession session,
                                                      const std::optional<std::string>& target,
                                                      LiveStream& stream,
                                                      const ConnectTimings& timings);

}  // namespace corvdesk::dxtrade
