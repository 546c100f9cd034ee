// The DXtrade Atmosphere WebSocket: opening it the way the browser client does, the initial
// collection of pushed messages, frame-level reads and writes with trace lines, and the stream
// thread that takes the connection over once the connect sequence is done.
//
// Plain header on purpose: the WebSocket and TLS libraries stay inside stream_connection.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/broker/broker.hpp"
#include "core/dxtrade/http/trust_store.hpp"
#include "core/state/account_state.hpp"

namespace corvdesk::dxtrade {

using namespace std::chrono_literals;

// Read time-out while the stream is being opened and collected.
inline constexpr std::chrono::milliseconds kOpenReadTimeout = 15s;
// How long the first burst of pushed messages is collected after the handshake.
inline constexpr std::chrono::milliseconds kInitialCollection = 12s;
// Once the account list has arrived, the rest of the burst follows quickly.
inline constexpr std::chrono::milliseconds kAccountsExtension = 3s;
// Read time-out of the stream thread; bounds how late it notices a dropped receiver.
inline constexpr std::chrono::milliseconds kStreamReadTimeout = 5s;
// Period of the stream thread's summary line.
inline constexpr std::chrono::milliseconds kSummaryPeriod = 30s;
// Upper bound for TCP connect, TLS and upgrade together, so a silent server cannot hang a run.
inline constexpr std::chrono::milliseconds kWebSocketHandshakeTimeout = 15s;
// Upper bound for one outgoing frame; a peer that stops reading must not hang the caller.
inline constexpr std::chrono::milliseconds kSendTimeout = 10s;
// How long close_stream waits for the peer's closing reply before dropping the socket.
inline constexpr std::chrono::milliseconds kCloseReplyWait = 2s;
// Largest message read: an account snapshot is legitimately several MB. A longer one ends the
// read with a "Capacity" error rather than growing the buffer without bound.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;

// One WebSocket message as read or to be sent.
// A received Text or Binary payload is followed by this many zero bytes of allocated capacity
// (bytes a parser may read past the end without a copy).
inline constexpr std::size_t kPayloadSlackBytes = 64;

struct WsMessage {
    enum class Kind { Text, Binary, Ping, Pong, Close, Frame };
    Kind kind = Kind::Text;
    std::string payload;
    // Close only: the code and reason of the close frame, absent for a Close without payload.
    std::optional<std::pair<std::uint16_t, std::string>> close_frame;

    static WsMessage text(std::string body) { return {Kind::Text, std::move(body), {}}; }
    bool operator==(const WsMessage&) const = default;
};

// Why read_message returned no message. A time-out leaves the connection usable.
struct WsReadError {
    bool timed_out = false;
    // "Io/TimedOut" for a time-out; otherwise "ConnectionClosed", "AlreadyClosed",
    // "Io/<kind>" or the WebSocket error kind ("Protocol", "Capacity", "Utf8", "Tls").
    std::string category;
    std::string text;
};

// One open WebSocket to the back end. Move-only; owned by one party at a time.
class StreamConnection {
  public:
    class Impl;
    explicit StreamConnection(std::unique_ptr<Impl> impl);
    StreamConnection(StreamConnection&&) noexcept;
    StreamConnection& operator=(StreamConnection&&) noexcept;
    ~StreamConnection();

    // The Atmosphere tracking id seen in the first frames; empty until one is seen.
    const std::string& tracking_id() const;
    void set_tracking_id(std::string id);

    // Applies to every later read_message call.
    void set_read_timeout(std::chrono::milliseconds timeout);

    // One complete message, traced as "[wire/ws-rx] ...". A read that runs past the read
    // time-out returns WsReadError{timed_out = true} and the next call keeps waiting for the
    // same message.
    std::expected<WsMessage, WsReadError> read_message();

    // Traces "[wire/ws-tx] ..." and sends the message; a failure is a WebSocketError.
    BrokerResult<void> send_message(const WsMessage& message);

    // Traces the local close with its reason and sends a Close frame without payload.
    // Errors are ignored; afterwards the connection is closed.
    void close_stream(std::string_view reason);

  private:
    std::unique_ptr<Impl> impl_;
};

// "wss://host/client/connector?X-Atmosphere-tracking-id=0&..." for "https://host".
std::string stream_url(std::string_view base_url);

// Handshake only: connects, upgrades and traces both handshake lines. Over TLS it verifies with
// `trust` (the HTTP client's CA store) when that holds certificates, else with the system's
// (or SSL_CERT_FILE / SSL_CERT_DIR).
BrokerResult<StreamConnection> connect_stream(
    const std::string& base_url, const std::string& cookie_header,
    std::chrono::milliseconds handshake_timeout = kWebSocketHandshakeTimeout,
    const SharedTrustStore& trust = {});

struct OpenTimings {
    std::chrono::milliseconds read_timeout = kOpenReadTimeout;
    std::chrono::milliseconds collection = kInitialCollection;
    std::chrono::milliseconds accounts_extension = kAccountsExtension;
};

// Reads the first burst of messages into a new AccountState and takes the tracking id. A Close or
// a read error that ends it early writes a warning line naming the cause.
AccountState collect_initial_messages(StreamConnection& connection, OpenTimings timings = {});

// connect_stream followed by collect_initial_messages.
BrokerResult<std::pair<StreamConnection, AccountState>> open_stream(
    const std::string& base_url, const std::string& cookie_header, OpenTimings timings = {},
    const SharedTrustStore& trust = {});

// Session values the stream thread is handed. It only holds them: the stream makes no HTTP
// request of its own.
struct StreamContext {
    std::string base_url;
    std::string csrf_token;
    std::string tracking_id;
};

struct StreamTimings {
    std::chrono::milliseconds read_timeout = kStreamReadTimeout;
    std::chrono::milliseconds summary_period = kSummaryPeriod;
};

// Sets the read time-out, writes the START line and starts the detached stream thread, which
// owns the connection and forwards every decoded event. The thread ends on a server Close, a
// read error, or at its next send once the receiver has been dropped.
EventReceiver start_stream(StreamConnection connection, StreamContext context,
                           StreamTimings timings = {});

}  // namespace corvdesk::dxtrade
