// The simulator's listener: 127.0.0.1, one thread per connection, keep-alive, WebSocket upgrades
// handed to the stream side, and an exit after a quiet spell.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "sim_context.hpp"
#include "tls_material.hpp"

namespace sim {

inline constexpr std::chrono::seconds kDefaultIdleExit{120};

struct ServerOptions {
    unsigned short port = 0;  // 0: any free port
    std::chrono::milliseconds idle_exit = kDefaultIdleExit;
    std::optional<TlsFiles> tls;  // set: https and wss on the port instead of http and ws
};

// Binds, calls `on_listening` with the port, then serves until the idle time passes with no
// request and no open stream; returns the process exit status (non-zero when binding failed or
// the TLS files are unusable). Every accepted connection is recorded as one line.
int run_server(SimContext& ctx, const ServerOptions& options,
               const std::function<void(unsigned short)>& on_listening);

}  // namespace sim
