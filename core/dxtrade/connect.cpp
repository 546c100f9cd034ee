// The DXtrade connect sequence: login, stream open, account switch, live-account guard, default
// stock route, and the assembly of the broker and its one-shot stream start.
#include "core/dxtrade/connect.hpp"

#include <fmt/format.h>

#include <future>
#include <memory>
#include <utility>

#include "core/broker/live_account_guard.hpp"
#include "core/broker/one_shot_stream.hpp"
#include "core/credentials/load_credentials.hpp"
#include "core/diag/diag_log.hpp"
#include "core/diag/phase_timing.hpp"
#include "core/dxtrade/auth/csrf_token.hpp"
#include "core/dxtrade/auth/login.hpp"
#include "core/dxtrade/connect_steps.hpp"
#include "core/dxtrade/connect_timings.hpp"
#include "core/dxtrade/dxtrade_broker.hpp"
#include "core/dxtrade/session_snapshot.hpp"
#include "core/util/format.hpp"

namespace corvdesk::dxtrade {
namespace {

// The overrides count only as a pair. With a user name but no password, both values come from
// load_credentials(), so a name is never combined with a password from another source.
BrokerResult<std::pair<std::string, std::string>> credentials_for(const BrokerConfig& broker) {
    if (broker.override_username && broker.override_password) {
        return std::pair{*broker.override_username, *broker.override_password};
    }
    return load_credentials();
}

}  // namespace

// Runs the steps in a fixed order, each using what the one before left in the jar or the stream
// state. The first step to fail ends the sequence with its error; a refused account switch and a
// failed route save do not.
BrokerResult<ConnectOutcome> connect_with_timings(const Config& config,
                                                  const ConnectTimings& timings) {
    const std::string base_url = normalize_base_url(config.broker.base_url);

    // The first credential lookup spends most of its time waiting on the Secret Service; the
    // HTTP library's one-time set-up (OpenSSL's included) runs meanwhile. Nothing is sent before
    // the credentials are there.
    const auto& login_config = config.broker;
    const bool from_store = !(login_config.override_username && login_config.override_password);
    // With both overrides set there is nothing to wait for, so the lookup is purely deferred and
    // runs inside get() on this thread. Otherwise a thread is preferred, but the library may still
    // defer. The lambda's reference stays valid because config outlives the future.
    auto pending_credentials =
        std::async(from_store ? std::launch::async | std::launch::deferred : std::launch::deferred,
                   [&login_config] { return credentials_for(login_config); });
    HttpClient client;

    auto credentials = pending_credentials.get();
    if (!credentials) return std::unexpected(std::move(credentials.error()));
    const auto& [username, password] = *credentials;
    mark_phase("credentials");

    // One jar serves the whole sequence: the page's cookies go out with the login, and the login's
    // cookies with the stream open. Swapping these steps would open the stream without a logged-in
    // session.
    CookieMap jar;
    auto csrf_token = fetch_csrf_token(client, base_url, jar);
    if (!csrf_token) return std::unexpected(std::move(csrf_token.error()));
    if (auto logged_in = login(client, base_url, username, password, jar); !logged_in) {
        return std::unexpected(std::move(logged_in.error()));
    }
    mark_phase("login");

    auto opened = open_stream(base_url, cookie_header(jar), timings.open, client.trust_store());
    if (!opened) return std::unexpected(std::move(opened.error()));
    mark_phase("collected");
    LiveStream stream{std::move(opened->first), std::move(opened->second)};

    // Holds references to the locals above, so client and jar may be moved away only after the
    // last step that takes the session.
    const LoginSession session{client, base_url, *csrf_token, jar};
    std::optional<std::string> target = config.account.id;
    if (target) {
        auto switched = switch_to_target_account(session, *target, stream, timings);
        if (!switched) return std::unexpected(std::move(switched.error()));
        if (*switched == SwitchAnswer::Refused) {
            // The back end stays on the account it reports, which is the one the guard checks;
            // nothing may then act on the refused target (no route write, no request naming it).
            always_line(fmt::format(
                "[connect] WARNING: switch to account {} refused; staying on account {}", *target,
                current_account_id(stream.state).value_or("(none)")));
            target.reset();
        }
    }

    // Checked after the switch, since that may have replaced the state along with the stream, and
    // before the route step, the first one that can change a user setting.
    if (auto guarded = live_account_guard(stream.state, config.account.allow_live); !guarded) {
        return std::unexpected(std::move(guarded.error()));
    }

    std::optional<std::string> stock_route =
        ensure_default_stock_route(session, target, stream, timings);

    // Only the names are written; cookie values would let a reader of the log take over the
    // session.
    trace_unless_quiet(fmt::format("[connect] Final cookie keys: {}",
                                   debug_value(cookie_names(cookie_header(jar)))));
    // Read only now because a switch can replace the connection, and the id has to belong to the
    // stream that is handed on.
    const std::string tracking_id = stream.connection.tracking_id();
    save_session_snapshot({tracking_id, *csrf_token, jar});
    trace_unless_quiet("[ws/diag] persisted session saved");

    // An accepted target wins over what the stream reports. With target A2 accepted the result is
    // A2; with A2 refused and the stream on A1, target is empty and the result is A1. This must
    // precede the move of stream.state below.
    std::optional<std::string> current_account = target ? target : current_account_id(stream.state);

    DxTradeBrokerParts parts{Session{base_url, *csrf_token, tracking_id, std::move(client),
                                     std::make_shared<CookieJar>(std::move(jar))},
                             std::move(stock_route),
                             std::make_shared<CurrentAccount>(std::move(current_account))};
    // Copies the token out of parts, so it has to stand before parts is moved into the broker.
    StreamContext context{base_url, parts.session.csrf_token, tracking_id};
    auto broker = std::make_shared<DxTradeBroker>(std::move(parts));

    // The context is captured by value, as the stream may be started after this function has
    // returned and its locals are gone.
    auto start = [context = std::move(context)](StreamConnection connection) {
        return start_stream(std::move(connection), context);
    };
    return ConnectOutcome{
        std::move(stream.state), std::move(broker),
        one_shot_stream_start(std::move(stream.connection), std::move(start),
                              BrokerError::websocket("the stream was already started"))};
}

BrokerResult<ConnectOutcome> connect(const Config& config) {
    return connect_with_timings(config, ConnectTimings{});
}

}  // namespace corvdesk::dxtrade
