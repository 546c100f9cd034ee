// The one home of the WebSocket and TLS libraries. Every operation is asynchronous underneath and
// driven on the connection's own io_context with a deadline: a read that times out stays pending,
// so the next read_message keeps waiting for the same message and nothing is lost.
#include "core/dxtrade/stream/stream_connection.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <optional>
#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "core/diag/diag_log.hpp"
#include "core/dxtrade/stream/payload_buffer.hpp"
#include "core/dxtrade/stream/read_error_category.hpp"
#include "core/dxtrade/stream/stream_diagnostics.hpp"
#include "core/dxtrade/stream/stream_endpoint.hpp"
#include "core/util/ascii_case.hpp"

namespace corvdesk::dxtrade {

namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using error_code = boost::system::error_code;
using PlainWs = websocket::stream<beast::tcp_stream>;
using SecureWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

std::string_view opcode_name(WsMessage::Kind kind) {
    switch (kind) {
        case WsMessage::Kind::Text:
            return "Text";
        case WsMessage::Kind::Binary:
            return "Binary";
        case WsMessage::Kind::Ping:
            return "Ping";
        case WsMessage::Kind::Pong:
            return "Pong";
        case WsMessage::Kind::Close:
            return "Close";
        case WsMessage::Kind::Frame:
            return "Frame";
    }
    return "Frame";
}

// The payload shown in trace lines: a Close shows its frame as text.
// A view, not a copy: a received payload may be megabytes and the line keeps its start only.
std::string_view trace_payload(const WsMessage& message, std::string& close_text) {
    if (message.kind == WsMessage::Kind::Close) {
        if (!message.close_frame) return {};
        close_text = fmt::format("code={} reason={}", message.close_frame->first,
                                 message.close_frame->second);
        return close_text;
    }
    if (message.kind == WsMessage::Kind::Frame) return {};
    return message.payload;
}

// Header values travel verbatim in the request head; control characters would split it.
bool is_valid_header_value(std::string_view value) {
    for (const unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

// A store read from CA files; one filled only from a folder (looked up per certificate) or not
// filled at all does not count, and the stream reads the trust itself.
bool holds_certificates(X509_STORE* store) {
    return store != nullptr && sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) > 0;
}

bool is_ip_literal(const std::string& host) {
    error_code ec;
    net::ip::make_address(host, ec);
    return !ec;
}

// The host as an address with the port, when it is an IP address and the port fits; anything
// else goes through the resolver (which also gives the error texts).
std::optional<tcp::endpoint> literal_endpoint(const std::string& host, const std::string& port) {
    error_code ec;
    const net::ip::address address = net::ip::make_address(host, ec);
    if (ec) return std::nullopt;
    std::uint16_t number = 0;
    const auto [end, err] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (err != std::errc{} || end != port.data() + port.size()) return std::nullopt;
    return tcp::endpoint(address, number);
}

HandshakeHeaders header_list(const http::fields& fields) {
    HandshakeHeaders headers;
    for (const auto& field : fields) {
        headers.emplace_back(ascii_lower(field.name_string()), std::string(field.value()));
    }
    return headers;
}

}  // namespace

class StreamConnection::Impl {
  public:
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { close_and_drain(); }

    std::string tracking_id;
    std::chrono::milliseconds read_timeout = kOpenReadTimeout;

    // --- handshake --------------------------------------------------------------------------

    // Resolve, TCP, TLS (for wss), upgrade: each step within the one deadline, and a failed
    // step closes what the earlier ones opened.
    BrokerResult<void> handshake(const StreamEndpoint& endpoint, const std::string& origin,
                                 const std::string& cookie_header,
                                 std::chrono::milliseconds timeout, const SharedTrustStore& trust) {
        const auto deadline = Clock::now() + timeout;
        make_stream(endpoint.secure, trust);
        if (auto done = resolve(endpoint, deadline); !done) return done;
        if (auto done = connect_tcp(deadline); !done) return done;
        if (auto done = handshake_tls(endpoint, deadline); !done) return done;
        if (auto done = upgrade(endpoint, origin, cookie_header, deadline); !done) return done;
        with_ws([this](auto& ws) {
            ws.read_message_max(kMaxMessageBytes);
            ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
                on_control_frame(kind, payload);
            });
        });
        return {};
    }

    // --- reading ----------------------------------------------------------------------------

    std::expected<WsMessage, WsReadError> read() {
        if (auto message = take_control_message()) return traced_rx(std::move(*message));
        if (phase_ == Phase::CloseReported) {
            phase_ = Phase::Ended;
            return std::unexpected(
                WsReadError{false, "ConnectionClosed", "Connection closed normally"});
        }
        if (phase_ == Phase::Ended) {
            return std::unexpected(
                WsReadError{false, "AlreadyClosed", "Trying to work with closed connection"});
        }
        if (read_state_ == ReadState::Idle) start_read();
        drive_until(Clock::now() + read_timeout, [this] {
            return read_state_ == ReadState::Done || !control_messages_.empty() || close_seen_;
        });
        if (auto message = take_control_message()) return traced_rx(std::move(*message));
        // The close frame is the server's word even while the library still winds the
        // connection down underneath.
        if (close_seen_) return server_close();
        if (read_state_ != ReadState::Done) {
            return std::unexpected(WsReadError{true, "Io/TimedOut", "read timed out"});
        }
        read_state_ = ReadState::Idle;
        return finish_read();
    }

    // --- writing ----------------------------------------------------------------------------

    BrokerResult<void> send(const WsMessage& message) {
        std::string close_text;
        trace_unless_quiet(
            ws_tx_line(opcode_name(message.kind), trace_payload(message, close_text)));
        if (phase_ == Phase::Ended || locally_closed_ || !connected()) {
            return std::unexpected(BrokerError::websocket("Trying to work with closed connection"));
        }
        if (message.kind == WsMessage::Kind::Frame) {
            return std::unexpected(BrokerError::websocket("raw frames cannot be sent"));
        }
        if ((message.kind == WsMessage::Kind::Ping || message.kind == WsMessage::Kind::Pong) &&
            message.payload.size() > websocket::ping_data::static_capacity) {
            return std::unexpected(BrokerError::websocket("control frame payload too long"));
        }
        write_payload_ = message.payload;
        const error_code ec = run_step(Clock::now() + kSendTimeout, [&](auto handler) {
            with_ws([&](auto& ws) { start_write(ws, message, handler); });
        });
        if (ec == net::error::timed_out) {
            phase_ = Phase::Ended;
            return std::unexpected(BrokerError::websocket("send timed out"));
        }
        if (ec) return std::unexpected(BrokerError::websocket(ec.message()));
        return {};
    }

    void close(std::string_view reason) {
        trace_unless_quiet(ws_close_tx_line(reason));
        if (locally_closed_ || !connected()) return;
        locally_closed_ = true;
        // After a server close the library is still sending its reply; let it finish.
        if (close_seen_ && read_state_ == ReadState::Pending) {
            drive_until(Clock::now() + kCloseReplyWait,
                        [this] { return read_state_ == ReadState::Done; });
        }
        // No code and no reason on the wire; the peer's reply is awaited only briefly.
        run_step(Clock::now() + kCloseReplyWait, [&](auto handler) {
            with_ws([&](auto& ws) { ws.async_close(websocket::close_reason{}, handler); });
        });
        close_and_drain();
        phase_ = Phase::Ended;
    }

  private:
    enum class ReadState { Idle, Pending, Done };
    enum class Phase { Open, CloseReported, Ended };

    // --- handshake steps --------------------------------------------------------------------

    void make_stream(bool secure, const SharedTrustStore& trust) {
        ws_ = std::monostate{};  // before the context it may refer to goes
        if (!secure) {
            ws_.emplace<PlainWs>(ioc_);
            return;
        }
        auto& tls = tls_.emplace(ssl::context::tls_client);
        if (holds_certificates(trust.get())) {
            // The HTTP client's store, already read: the CA files are not read again.
            SSL_CTX_set1_cert_store(tls.native_handle(), trust.get());
        } else {
            tls.set_default_verify_paths();
        }
        tls.set_verify_mode(ssl::verify_peer);
        ws_.emplace<SecureWs>(ioc_, tls);
    }

    BrokerResult<void> resolve(const StreamEndpoint& endpoint, Clock::time_point deadline) {
        resolved_ = {};
        if (auto address = literal_endpoint(endpoint.connect_host, endpoint.port)) {
            // An address needs no lookup, and the resolver would start a thread for it.
            resolved_ =
                tcp::resolver::results_type::create(*address, endpoint.connect_host, endpoint.port);
            return {};
        }
        const error_code ec = run_step(deadline, [&](auto handler) {
            resolver_.async_resolve(endpoint.connect_host, endpoint.port,
                                    [this, handler](error_code e, tcp::resolver::results_type r) {
                                        resolved_ = std::move(r);
                                        handler(e);
                                    });
        });
        if (ec) return fail_handshake("IO error: {}", ec);
        return {};
    }

    BrokerResult<void> connect_tcp(Clock::time_point deadline) {
        const error_code ec = run_step(deadline, [&](auto handler) {
            with_ws([&](auto& ws) {
                beast::get_lowest_layer(ws).async_connect(
                    resolved_, [handler](error_code e, const tcp::endpoint&) { handler(e); });
            });
        });
        if (ec) return fail_handshake("IO error: {}", ec);
        // Small writes (the TLS Finished, the upgrade request, a heartbeat) go out at once
        // instead of waiting for the peer's delayed acknowledgement, as a browser's do.
        with_ws([](auto& ws) {
            error_code ignored;
            beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ignored);
        });
        return {};
    }

    // Nothing to do for a plain stream.
    BrokerResult<void> handshake_tls(const StreamEndpoint& endpoint, Clock::time_point deadline) {
        auto* secure = std::get_if<SecureWs>(&ws_);
        if (!secure) return {};
        SSL* native = secure->next_layer().native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(native);
        if (is_ip_literal(endpoint.connect_host)) {
            X509_VERIFY_PARAM_set1_ip_asc(param, endpoint.connect_host.c_str());
        } else {
            SSL_set_tlsext_host_name(native, endpoint.connect_host.c_str());
            X509_VERIFY_PARAM_set1_host(param, endpoint.connect_host.c_str(), 0);
        }
        const error_code ec = run_step(deadline, [&](auto handler) {
            secure->next_layer().async_handshake(ssl::stream_base::client, handler);
        });
        if (!ec) return {};
        const long verify = SSL_get_verify_result(native);
        if (verify != X509_V_OK) {
            return fail(fmt::format("TLS error: {} ({})", ec.message(),
                                    X509_verify_cert_error_string(verify)));
        }
        return fail_handshake("TLS error: {}", ec);
    }

    BrokerResult<void> upgrade(const StreamEndpoint& endpoint, const std::string& origin,
                               const std::string& cookie_header, Clock::time_point deadline) {
        const error_code ec = run_step(deadline, [&](auto handler) {
            with_ws([&](auto& ws) {
                ws.set_option(websocket::stream_base::decorator(
                    [endpoint, origin, cookie_header](websocket::request_type& request) {
                        rebuild_request_headers(request, endpoint, origin, cookie_header);
                    }));
                ws.async_handshake(handshake_response_, endpoint.host_header, endpoint.target,
                                   handler);
            });
        });
        if (handshake_response_.result_int() != 0 ||
            handshake_response_.begin() != handshake_response_.end()) {
            trace_unless_quiet(handshake_rx_line(static_cast<int>(handshake_response_.result_int()),
                                                 header_list(handshake_response_.base())));
        }
        if (ec == websocket::error::upgrade_declined) {
            return fail(fmt::format("HTTP error: {} {}", handshake_response_.result_int(),
                                    std::string(handshake_response_.reason())));
        }
        if (ec) return fail_handshake("WebSocket handshake error: {}", ec);
        return {};
    }

    // --- the rest ---------------------------------------------------------------------------

    static void rebuild_request_headers(websocket::request_type& request,
                                        const StreamEndpoint& endpoint, const std::string& origin,
                                        const std::string& cookie_header) {
        // Keep the key the library generated (it checks the reply against it) and lay the
        // headers out in the browser client's order.
        const std::string key(request[http::field::sec_websocket_key]);
        for (auto it = request.begin(); it != request.end();) it = request.erase(it);
        request.insert(http::field::host, endpoint.host_header);
        request.insert(http::field::cookie, cookie_header);
        request.insert(http::field::origin, origin);
        request.insert(http::field::connection, "Upgrade");
        request.insert(http::field::upgrade, "websocket");
        request.insert(http::field::sec_websocket_version, "13");
        request.insert(http::field::sec_websocket_key, key);
        trace_unless_quiet(handshake_tx_line(endpoint.url, header_list(request.base())));
    }

    template <class F>
    auto with_ws(F&& f) -> std::invoke_result_t<F, PlainWs&> {
        if (auto* plain = std::get_if<PlainWs>(&ws_)) return f(*plain);
        return f(std::get<SecureWs>(ws_));
    }

    bool connected() const { return !std::holds_alternative<std::monostate>(ws_); }

    // Runs handlers until `done` holds or the deadline passes.
    template <class Done>
    bool drive_until(Clock::time_point deadline, Done done) {
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            if (ioc_.stopped()) ioc_.restart();
            if (ioc_.run_one_until(deadline) == 0 && !done()) return false;
        }
        return true;
    }

    // Starts one operation whose handler records completion, and waits for it. On the deadline
    // the socket is closed so the operation ends before this returns.
    template <class Start>
    error_code run_step(Clock::time_point deadline, Start start) {
        step_done_ = false;
        step_ec_ = {};
        start([this](error_code ec, auto&&...) {
            step_done_ = true;
            step_ec_ = ec;
        });
        if (!drive_until(deadline, [this] { return step_done_; })) {
            close_and_drain();
            if (!step_done_) step_done_ = true;
            return net::error::timed_out;
        }
        return step_ec_;
    }

    template <class Ws, class Handler>
    void start_write(Ws& ws, const WsMessage& message, Handler handler) {
        switch (message.kind) {
            case WsMessage::Kind::Text:
                ws.text(true);
                ws.async_write(net::buffer(write_payload_), handler);
                break;
            case WsMessage::Kind::Binary:
                ws.binary(true);
                ws.async_write(net::buffer(write_payload_), handler);
                break;
            case WsMessage::Kind::Ping:
                ws.async_ping(websocket::ping_data(write_payload_), handler);
                break;
            case WsMessage::Kind::Pong:
                ws.async_pong(websocket::ping_data(write_payload_), handler);
                break;
            case WsMessage::Kind::Close: {
                websocket::close_reason reason;
                if (message.close_frame) {
                    reason.code = message.close_frame->first;
                    reason.reason = message.close_frame->second;
                }
                ws.async_close(reason, handler);
                break;
            }
            case WsMessage::Kind::Frame:
                break;
        }
    }

    void start_read() {
        read_target_.emplace(read_text_, kMaxMessageBytes);
        read_state_ = ReadState::Pending;
        with_ws([this](auto& ws) {
            ws.async_read(*read_target_, [this](error_code ec, std::size_t) {
                read_ec_ = ec;
                read_state_ = ReadState::Done;
            });
        });
    }

    std::expected<WsMessage, WsReadError> finish_read() {
        if (!read_ec_) {
            const bool text = with_ws([](auto& ws) { return ws.got_text(); });
            // The message keeps the bytes it was read into: a snapshot frame is megabytes.
            WsMessage message{
                text ? WsMessage::Kind::Text : WsMessage::Kind::Binary, read_target_->take(), {}};
            read_target_.reset();
            read_text_ = std::string();
            return traced_rx(std::move(message));
        }
        // Over TLS a server may drop TCP right after its close frame; having seen the frame is
        // what makes it a server close.
        if (close_seen_ || read_ec_ == websocket::error::closed) return server_close();
        phase_ = Phase::Ended;
        return std::unexpected(
            WsReadError{false, read_error_category(read_ec_), read_ec_.message()});
    }

    WsMessage server_close() {
        phase_ = Phase::CloseReported;
        const websocket::close_reason reason = with_ws([](auto& ws) { return ws.reason(); });
        WsMessage message{WsMessage::Kind::Close, {}, {}};
        if (reason.code != websocket::close_code::none) {
            message.close_frame.emplace(static_cast<std::uint16_t>(reason.code),
                                        std::string(reason.reason.data(), reason.reason.size()));
        }
        return traced_rx(std::move(message));
    }

    void on_control_frame(websocket::frame_type kind, beast::string_view payload) {
        switch (kind) {
            case websocket::frame_type::ping:
                control_messages_.push_back({WsMessage::Kind::Ping, std::string(payload), {}});
                break;
            case websocket::frame_type::pong:
                control_messages_.push_back({WsMessage::Kind::Pong, std::string(payload), {}});
                break;
            case websocket::frame_type::close:
                close_seen_ = true;
                break;
        }
    }

    std::optional<WsMessage> take_control_message() {
        if (control_messages_.empty()) return std::nullopt;
        WsMessage message = std::move(control_messages_.front());
        control_messages_.pop_front();
        return message;
    }

    static WsMessage traced_rx(WsMessage message) {
        std::string close_text;
        trace_unless_quiet(
            ws_rx_line(opcode_name(message.kind), trace_payload(message, close_text)));
        return message;
    }

    BrokerResult<void> fail(std::string text) {
        close_and_drain();
        return std::unexpected(BrokerError::websocket(std::move(text)));
    }

    BrokerResult<void> fail_handshake(std::string_view pattern, const error_code& ec) {
        if (ec == net::error::timed_out) {
            return fail("WebSocket handshake timed out");
        }
        return fail(fmt::format(fmt::runtime(pattern), ec.message()));
    }

    // Closes the socket and lets every outstanding handler run, so none outlives this object.
    void close_and_drain() {
        resolver_.cancel();
        if (connected()) {
            error_code ignored;
            with_ws([&](auto& ws) { beast::get_lowest_layer(ws).socket().close(ignored); });
        }
        ioc_.restart();
        ioc_.run_for(kCloseReplyWait);
    }

    // Declared first so it is destroyed last: everything below uses it.
    net::io_context ioc_;
    // Made only for wss: creating a TLS context costs milliseconds that a plain stream saves.
    std::optional<ssl::context> tls_;
    tcp::resolver resolver_{ioc_};
    tcp::resolver::results_type resolved_;
    std::variant<std::monostate, PlainWs, SecureWs> ws_;
    websocket::response_type handshake_response_;

    bool step_done_ = false;
    error_code step_ec_;
    std::string write_payload_;

    ReadState read_state_ = ReadState::Idle;
    error_code read_ec_;
    std::string read_text_;
    // The buffer view the pending read fills; it must outlive the read.
    std::optional<PayloadBuffer> read_target_;
    std::deque<WsMessage> control_messages_;
    bool close_seen_ = false;
    bool locally_closed_ = false;
    Phase phase_ = Phase::Open;
};

StreamConnection::StreamConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StreamConnection::StreamConnection(StreamConnection&&) noexcept = default;
StreamConnection& StreamConnection::operator=(StreamConnection&&) noexcept = default;
StreamConnection::~StreamConnection() = default;

// A moved-from connection behaves as a closed one rather than crashing.
const std::string& StreamConnection::tracking_id() const {
    static const std::string none;
    return impl_ ? impl_->tracking_id : none;
}
void StreamConnection::set_tracking_id(std::string id) {
    if (impl_) impl_->tracking_id = std::move(id);
}
void StreamConnection::set_read_timeout(std::chrono::milliseconds timeout) {
    if (impl_) impl_->read_timeout = timeout;
}

std::expected<WsMessage, WsReadError> StreamConnection::read_message() {
    if (!impl_) {
        return std::unexpected(
            WsReadError{false, "AlreadyClosed", "Trying to work with closed connection"});
    }
    try {
        return impl_->read();
    } catch (const std::exception& e) {
        return std::unexpected(WsReadError{false, "Io/Other", e.what()});
    }
}

BrokerResult<void> StreamConnection::send_message(const WsMessage& message) {
    if (!impl_) {
        return std::unexpected(BrokerError::websocket("Trying to work with closed connection"));
    }
    try {
        return impl_->send(message);
    } catch (const std::exception& e) {
        return std::unexpected(BrokerError::websocket(e.what()));
    }
}

void StreamConnection::close_stream(std::string_view reason) {
    if (!impl_) {
        trace_unless_quiet(ws_close_tx_line(reason));
        return;
    }
    try {
        impl_->close(reason);
    } catch (const std::exception&) {
        // Closing is best effort; the socket goes with the connection either way.
    }
}

BrokerResult<StreamConnection> connect_stream(const std::string& base_url,
                                              const std::string& cookie_header,
                                              std::chrono::milliseconds handshake_timeout,
                                              const SharedTrustStore& trust) {
    auto endpoint = stream_endpoint(base_url);
    if (!endpoint) {
        return std::unexpected(BrokerError::websocket(
            fmt::format("Failed to build WS request: {}", endpoint.error())));
    }
    for (const auto& [name, value] :
         {std::pair<std::string_view, std::string_view>{"Host", endpoint->host_header},
          {"Cookie", cookie_header},
          {"Origin", base_url}}) {
        if (!is_valid_header_value(value)) {
            return std::unexpected(BrokerError::websocket(
                fmt::format("Failed to build WS request: invalid value for header {}", name)));
        }
    }
    try {
        auto impl = std::make_unique<StreamConnection::Impl>();
        if (auto done =
                impl->handshake(*endpoint, base_url, cookie_header, handshake_timeout, trust);
            !done) {
            return std::unexpected(done.error());
        }
        return StreamConnection(std::move(impl));
    } catch (const std::exception& e) {
        return std::unexpected(BrokerError::websocket(e.what()));
    }
}

}  // namespace corvdesk::dxtrade
