// A corvdesk-sim process for one test: started on a free loopback port with a scenario (and a
// TWS port when the scenario has a "tws" section), stopped when the object goes; gives the
// requests and TWS messages it recorded.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

namespace corvdesk::test {

// A simulator left behind by a crashed test goes away on its own after this quiet spell.
inline constexpr std::chrono::seconds kSimIdleExit{60};
// Only a hang guard: a sanitized simulator that first builds a 10 MiB scenario body took more
// than 20 s to start on a loaded machine.
inline constexpr std::chrono::seconds kSimStartTimeout{90};

// One HTTP request as the simulator received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;                                         // raw, undecoded
    std::vector<std::pair<std::string, std::string>> headers;  // order and spelling as received
    std::string body;

    std::optional<std::string> header(std::string_view name) const;  // name compared without case
};

// How the simulator serves: http and ws, or https and wss with a private CA of its own.
enum class SimTransport { Plain, Tls };

inline const char* transport_name(SimTransport transport) {
    return transport == SimTransport::Tls ? "Tls" : "Plain";
}

class SimProcess {
  public:
    // Starts the simulator; `ok()` tells whether it runs (with `error()` saying why not).
    explicit SimProcess(const nlohmann::json& scenario, std::vector<std::string> extra_args = {},
                        SimTransport transport = SimTransport::Plain);
    SimProcess(const nlohmann::json& scenario, SimTransport transport)
        : SimProcess(scenario, {}, transport) {}
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool ok() const { return port_ != 0; }
    const std::string& error() const { return error_; }
    unsigned short port() const { return port_; }
    // The TWS side's port; 0 when the scenario has no "tws" section.
    unsigned short tws_port() const { return tws_port_; }
    // Ends the simulator at once (SIGKILL), as a crashing gateway would go.
    void kill();
    // "http://127.0.0.1:<port>", or "https://..." over TLS.
    std::string base_url() const;
    bool tls() const { return transport_ == SimTransport::Tls; }
    // The private CA a TLS simulator's certificate is signed with (trust it via SSL_CERT_FILE).
    std::string ca_file() const;

    // One line per connection the simulator accepted ({"kind":"connection","scheme",...; over
    // TLS "tls": "new" or "resumed", or "tls_error"}), in order.
    std::vector<nlohmann::json> connections() const;

    // Every HTTP request recorded so far (stream entries left out), in order.
    std::vector<RecordedRequest> requests() const;
    // The recorded requests to `path`.
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    // Every recorded line, as JSON, stream entries included.
    std::vector<nlohmann::json> record_lines() const;
    // The TWS client messages recorded so far ({"kind":"tws-rx", "name", "fields", "raw", ...}),
    // all of them or those of one name ("START_API").
    std::vector<nlohmann::json> tws_messages() const;
    std::vector<nlohmann::json> tws_messages(std::string_view name) const;

    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
    ServerChild child_;
    unsigned short port_ = 0;
    unsigned short tws_port_ = 0;
    SimTransport transport_ = SimTransport::Plain;
    std::string error_;
};

// A loopback port that was bound and closed again: connecting to it is refused.
unsigned short closed_port();

}  // namespace corvdesk::test
