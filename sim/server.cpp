/*
 * Accepts connections on the loopback address and runs a blocking request loop for each on a
 * detached thread. A request is read, recorded and stripped of its base path, then either handed
 * to the stream side as an upgrade or answered from the scenario, after which the hub hears about
 * the answer. With TLS, a front accepts on the public port and the same loop runs behind a second,
 * plain listener. Once the listeners are up, the process ends through a watchdog thread, not by
 * returning.
 */
#include "server.hpp"

#include <cstdio>
#include <iostream>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "http_routes.hpp"
#include "stream.hpp"
#include "tls_front.hpp"

namespace sim {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A larger body makes the read fail, and the connection then ends without an answer.
constexpr std::uint64_t kBodyLimit = 64 * 1024 * 1024;
// The idle time is tested once per tick, so the exit can come about this much later than the
// limit.
constexpr std::chrono::milliseconds kWatchdogTick{100};

// Splits the target at the first "?": "/a?b=1" gives path "/a" and raw query "b=1". Without a "?",
// substr takes the whole target as the path and the query stays empty.
SimRequest to_sim_request(const http::request<http::string_body>& request) {
    SimRequest out;
    out.method = std::string(request.method_string());
    out.target = std::string(request.target());
    const auto question = out.target.find('?');
    out.path = out.target.substr(0, question);
    out.raw_query = question == std::string::npos ? "" : out.target.substr(question + 1);
    for (const auto& field : request) {
        out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    out.body = request.body();
    return out;
}

// Headers are written as an array of pairs rather than an object, which keeps their order and
// repeated names.
nlohmann::json record_entry(const SimRequest& request) {
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : request.headers) headers.push_back({name, value});
    return {{"method", request.method},   {"target", request.target}, {"path", request.path},
            {"query", request.raw_query}, {"headers", headers},       {"body", request.body}};
}

void write_response(tcp::socket& socket, const SimResponse& response, unsigned version,
                    bool keep_alive, beast::error_code& ec) {
    http::response<http::string_body> out;
    out.version(version);
    out.result(response.status);
    // insert() adds a field without replacing an equal name, so repeated headers survive.
    for (const auto& [name, value] : response.headers) out.insert(name, value);
    out.body() = response.body;
    out.keep_alive(keep_alive);
    // Has to follow the body assignment, because it derives Content-Length from the body.
    out.prepare_payload();
    http::write(socket, out, ec);
}

// Runs until the client leaves, a read or write fails, the reply asks for a close, or the
// connection becomes a stream. Sleeping or blocking here holds up only this connection.
void serve_connection(tcp::socket socket, SimContext& ctx, Activity& activity) {
    // Replies go out at once, as a web server's do (no wait for the client's delayed ACK).
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // Lives outside the loop because a read may take in bytes of the next request, which the next
    // round must find here.
    beast::flat_buffer buffer;
    for (;;) {
        // A parser handles a single message, so each round needs a new one.
        http::request_parser<http::string_body> parser;
        parser.body_limit(kBodyLimit);
        beast::error_code ec;
        http::read(socket, buffer, parser, ec);
        if (ec) return;
        // Taken after the read, so a kept connection waiting for its next request doesn't count as
        // busy. It stays in scope through serve_stream, so an open stream holds off the idle exit.
        BusyScope busy(activity);
        http::request<http::string_body> request = parser.release();
        SimRequest sim_request = to_sim_request(request);
        // Recorded as received, base path included.
        ctx.recorder.record(record_entry(sim_request));
        const bool under_base = strip_base_path(sim_request, ctx.scenario);

        if (under_base && beast::websocket::is_upgrade(request) &&
            sim_request.path == "/client/connector") {
            serve_stream(std::move(socket), std::move(request), ctx);
            return;
        }

        SimResponse response;
        // A scenario value of the wrong type can throw while the reply is built; the client then
        // sees the reason in a 500 and the thread goes on.
        try {
            response = under_base ? answer(sim_request, ctx.scenario) : not_found(sim_request);
        } catch (const std::exception& e) {
            response.status = 500;
            response.body = std::string("scenario error: ") + e.what();
        }
        if (response.delay.count() > 0) std::this_thread::sleep_for(response.delay);
        if (response.drop_connection) {
            // Nothing is written and the hub is not told, so a dropped request triggers no stream
            // message.
            socket.shutdown(tcp::socket::shutdown_both, ec);
            return;
        }
        const bool keep_alive = request.keep_alive();
        write_response(socket, response, request.version(), keep_alive, ec);
        // Called after the write, so anything the hub pushes in reaction is sent once the HTTP
        // answer has been written.
        ctx.hub.on_rest_request({sim_request.method, sim_request.path, sim_request.raw_query,
                                 sim_request.body, response.status, response.body});
        // For `close_after` the answer just sent could still promise keep-alive; only the sending
        // side is shut down.
        if (ec || !keep_alive || response.close_after) {
            socket.shutdown(tcp::socket::shutdown_send, ec);
            return;
        }
    }
}

// Each step runs only if the ones before it succeeded, so `ec` keeps the first error for the
// message. Port 0 lets the system choose, and the caller reads the result from local_endpoint().
bool listen_on(tcp::acceptor& acceptor, unsigned short port) {
    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        std::cerr << "corvdesk-sim: cannot listen on 127.0.0.1:" << port << ": " << ec.message()
                  << "\n";
    }
    return !ec;
}

// Serves every connection `acceptor` takes on a thread of its own, forever.
template <class Serve>
[[noreturn]] void accept_forever(asio::io_context& io, tcp::acceptor& acceptor, Serve serve) {
    // A failed accept is dropped and the loop goes on. Each thread gets its own copy of `serve`,
    // so whatever that captures by value lives as long as the connection needs it.
    for (;;) {
        tcp::socket socket(io);
        beast::error_code ec;
        acceptor.accept(socket, ec);
        if (ec) continue;
        std::thread(serve, std::move(socket)).detach();
    }
}

}  // namespace

// The early returns all come before the first thread starts. After that this function never
// returns, which keeps `io`, `acceptor` and `plain` alive for the detached threads that refer to
// them.
int run_server(SimContext& ctx, const ServerOptions& options,
               const std::function<void(unsigned short)>& on_listening) {
    std::shared_ptr<TlsFront> front;
    if (options.tls) {
        auto created = TlsFront::create(*options.tls);
        if (!created) {
            std::cerr << "corvdesk-sim: " << created.error() << "\n";
            return 1;
        }
        front = std::move(*created);
    }
    asio::io_context io;
    tcp::acceptor acceptor(io);
    if (!listen_on(acceptor, options.port)) return 1;
    // With TLS the routes and the stream are served on a second, plain listener that only the
    // TLS front connects to; its connections are the front's and are not recorded again.
    tcp::acceptor plain(io);
    if (front && !listen_on(plain, 0)) return 1;
    // Both listeners are already open, so a client told of the port can connect at once.
    on_listening(acceptor.local_endpoint().port());

    Activity& activity = ctx.activity;
    std::thread([idle = options.idle_exit, &activity] {
        for (;;) {
            std::this_thread::sleep_for(kWatchdogTick);
            if (!activity.busy() && activity.quiet_for_ms() >= idle.count()) {
                // _Exit runs no destructors, which matters because other threads may still be
                // using the shared objects. It need not flush C streams either, hence the explicit
                // flush.
                std::fflush(nullptr);
                std::_Exit(0);
            }
        }
    }).detach();

    auto serve_plain = [&ctx, &activity](tcp::socket socket) {
        serve_connection(std::move(socket), ctx, activity);
    };
    // accept_forever does not return, so everything below this branch runs only with TLS.
    if (!front) {
        accept_forever(io, acceptor, [&ctx, serve_plain](tcp::socket socket) {
            ctx.recorder.record({{"kind", "connection"}, {"scheme", "http"}});
            serve_plain(std::move(socket));
        });
    }
    std::thread([&io, &plain, serve_plain] { accept_forever(io, plain, serve_plain); }).detach();
    const unsigned short plain_port = plain.local_endpoint().port();
    // Capturing `front` by value gives each connection thread a share in its ownership.
    accept_forever(io, acceptor, [&ctx, front, plain_port](tcp::socket socket) {
        front->serve(std::move(socket), plain_port, ctx);
    });
}

}  // namespace sim
