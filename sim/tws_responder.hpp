// What the simulated TWS answers on one connection, from the scenario's "tws" section: the
// handshake reply, the start-up messages, the answers to each request, the scenario's timed
// pushes and its faults. Bytes in, bytes out; the socket side lives in tws_server.cpp.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tws_book.hpp"
#include "tws_outgoing.hpp"
#include "tws_requests.hpp"

namespace sim::tws {

inline constexpr int kDefaultServerVersion = 176;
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
    // Whether the subscription a guarded push names is still open (an empty guard always is).
    bool still_subscribed(const std::string& guard) const;

  private:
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
    std::optional<nlohmann::json> matching_rule(const DecodedRequest& request);

    std::vector<std::string> error(long long id, int code, const std::string& text) const;
    // The objects in the section's array `key` (none when it is missing or not an array).
    std::vector<nlohmann::json> section_objects(const char* key) const;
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
