// POST /api/accounts/switch.
#pragma once

#include <string_view>

#include "core/broker/broker_error.hpp"
#include "core/dxtrade/http/cookie_jar.hpp"
#include "core/dxtrade/http/http_client.hpp"
#include "core/dxtrade/http/http_types.hpp"

namespace corvdesk::dxtrade {

// Asks the back end to make `account_id` current. Only a missing reply is an error: a refusal
// (400 and above) writes "[auth] switch_account got ..." to standard error and the reply is
// returned, so each caller judges it (the connect sequence goes on; the Broker operation fails).
// The caller holds the jar's lock for the whole exchange; the reply's cookies are merged.
BrokerResult<HttpReply> post_account_switch(const HttpClient& client, std::string_view base_url,
                                            std::string_view csrf_token,
                                            std::string_view account_id, CookieMap& jar);

}  // namespace corvdesk::dxtrade
