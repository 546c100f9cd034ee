// What the simulated TWS knows across its connections: the orders (the scenario's open orders
// plus those placed through any connection), the order ids in use and the client ids connected.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim::tws {

struct TwsError {
    long long id;
    int code;
    std::string text;
};

// How long a START_API waits for its client id to come free.
inline constexpr std::chrono::milliseconds kClientIdReleaseGrace{500};

class TwsBook {
  public:
    explicit TwsBook(const nlohmann::json& section);

    // False when the scenario lists the id as in use, or another connection still holds it
    // after `grace`: a client that just closed its connection may reconnect with the same id
    // before that connection's thread has seen the close.
    bool claim_client(long long client_id, std::chrono::milliseconds grace = kClientIdReleaseGrace);
    void release_client(long long client_id);

    // Orders still working (not filled or cancelled), in the order they became known.
    std::vector<nlohmann::json> open_orders() const;
    // Adds or replaces (by order id and client id) an order the scenario pushes.
    void upsert(const nlohmann::json& order);
    // Takes a new order: refused with 103 when its id is already used by that client.
    std::expected<nlohmann::json, TwsError> place(nlohmann::json order);
    // Cancels an order by id: the cancelled order, or 10147 (unknown) / 10148 (not cancellable).
    std::expected<nlohmann::json, TwsError> cancel(long long order_id);

    // Above every order id used so far and at least the scenario's first id.
    long long next_valid_id() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::vector<nlohmann::json> orders_;
    std::set<long long> scenario_clients_in_use_;
    std::set<long long> connected_clients_;
    long long first_valid_id_;
    long long next_perm_id_ = 900000001;
};

}  // namespace sim::tws
