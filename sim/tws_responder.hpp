// What the simulated TWS answers on one connection, from the scenario's "tws" section: the
// handshake reply, the start-up messages, the answers to each request, the scenario's timed
// pushes and its faults. Bytes in, bytes out; the socket side lives in tws_server.cpp.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tws_book.hpp"
#include "tws_requests.hpp"

namespace sim::tws {

inline constexpr int kDefaultServerVersion = 176;
// The length an "absurd_length" fault announces when the scenario gives none.
inline constexpr std::uint32_t kDefaultAbsurdLength = 0x7FFFFFF0;

// Bytes to send after a delay; `guard` names a subscription that must still be active then,
// and `on_send` (when set) runs as the bytes go out.
struct Outgoing {
    enum class After { Nothing, Close, Reset };
    std::chrono::milliseconds delay{0};
    std::string bytes;
    After after = After::Nothing;
    std::string guard;
    std::function<void()> on_send;
};

inline Outgoing outgoing(std::chrono::milliseconds delay, std::string bytes,
                         Outgoing::After after = Outgoing::After::Nothing, std::string guard = {}) {
    Outgoing out;
    out.delay = delay;
    out.bytes = std::move(bytes);
    out.after = after;
    out.guard = std::move(guard);
    return out;
}

// The client's "v157..176" (options after a blank allowed).
struct ClientRange {
    int min_version = 0;
    int max_version = 0;
    std::string options;
};
std::optional<ClientRange> parse_client_range(const std::string& text);

struct HandshakeReply {
    int version;        // what this connection encodes at from now on
    std::string bytes;  // the reply frame (or the scenario's raw replacement)
};
HandshakeReply handshake_reply(const nlohmann::json& section, const ClientRange& range);

class TwsResponder {
  public:
    TwsResponder(nlohmann::json section, TwsBook& book, int version);
    ~TwsResponder();
    TwsResponder(const TwsResponder&) = delete;
    TwsResponder& operator=(const TwsResponder&) = delete;

    std::vector<Outgoing> on_request(const DecodedRequest& request);
    // Whether a guarded push is still wanted (its subscription not cancelled).
    bool wanted(const std::string& guard) const;

  private:
    // A request's normal answer: messages sent at once (as field lists, so faults can cut them)
    // and pushes for later.
    struct Answer {
        std::vector<std::vector<std::string>> now;
        std::vector<Outgoing> later;
        Outgoing::After after = Outgoing::After::Nothing;
    };

    Answer answer(const DecodedRequest& request);
    Answer start_api(const DecodedRequest& request);
    Answer positions();
    Answer open_orders();
    Answer account_summary(long long request_id);
    Answer pnl(long long request_id, const std::string& account);
    Answer matching_symbols(long long request_id, const std::string& pattern);
    Answer contract_data(const DecodedRequest& request, long long request_id);
    Answer place_order(const DecodedRequest& request);
    Answer cancel_order(long long order_id);
    Answer market_data(const DecodedRequest& request, long long request_id);
    Answer cancel_market_data(long long request_id);
    Answer executions(long long request_id, const std::string& account);
    Answer completed_orders();
    std::optional<nlohmann::json> contract_named(const DecodedRequest& request) const;
    std::vector<Outgoing> scheduled_pushes();
    std::vector<Outgoing> apply_rule(const nlohmann::json& rule, const DecodedRequest& request,
                                     Answer normal);
    std::optional<nlohmann::json> matching_rule(const DecodedRequest& request);

    std::vector<std::string> error(long long id, int code, const std::string& text) const;
    std::vector<nlohmann::json> list(const char* key) const;
    std::string accounts_text() const;

    nlohmann::json section_;
    TwsBook& book_;
    int version_;
    std::optional<long long> client_id_;  // set once START_API was accepted
    bool positions_open_ = false;
    std::set<long long> summaries_open_;
    std::set<long long> pnl_open_;
    std::set<long long> market_data_open_;
    int market_data_type_ = 1;  // live until the client asks for another
    std::map<std::size_t, long long> rule_uses_;
    std::map<std::size_t, long long> rule_seen_;
};

}  // namespace sim::tws
