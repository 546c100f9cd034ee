// The simulator's Atmosphere WebSocket side, served at /client/connector.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

#include "sim_context.hpp"

namespace sim {

using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Takes over a connection whose HTTP request is a WebSocket upgrade to /client/connector;
// returns when the session ends. Runs on the connection's own thread.
void serve_stream(boost::asio::ip::tcp::socket socket, UpgradeRequest request, SimContext& ctx);

}  // namespace sim
