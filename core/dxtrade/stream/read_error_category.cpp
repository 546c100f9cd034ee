/*
 * Turns the error code of a failed WebSocket read into a short, stable string. The code is sorted
 * by its category first, WebSocket library, then TLS, and whatever remains gets an "Io/" prefix
 * plus a name chosen from its errno value.
 */
#include "core/dxtrade/stream/read_error_category.hpp"

#include <cerrno>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace corvdesk::dxtrade {
namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace websocket = boost::beast::websocket;
using error_code = boost::system::error_code;

// Names of the operating system's error kinds, as a trader would search for them.
std::string io_kind_name(const error_code& ec) {
    if (ec == net::error::eof || ec == ssl::error::stream_truncated) return "UnexpectedEof";
    // Numbers mean an errno only in these two categories; without this test, another library's
    // code with an equal number would get a wrong name.
    if (ec.category() != boost::system::system_category() &&
        ec.category() != boost::system::generic_category()) {
        return "Other";
    }
    switch (ec.value()) {
        case ECONNRESET:
            return "ConnectionReset";
        case ECONNABORTED:
            return "ConnectionAborted";
        case ECONNREFUSED:
            return "ConnectionRefused";
        case EPIPE:
            return "BrokenPipe";
        case ETIMEDOUT:
            return "TimedOut";
        case ENOTCONN:
            return "NotConnected";
        case EHOSTUNREACH:
            return "HostUnreachable";
        case ENETUNREACH:
            return "NetworkUnreachable";
        case EAGAIN:
            return "WouldBlock";
        case EINTR:
            return "Interrupted";
        default:
            return "Other";
    }
}

}  // namespace

std::string read_error_category(const error_code& ec) {
    const auto& websocket_errors = error_code(websocket::error::closed).category();
    // Must come before the category test below, which would report an ordinary close as
    // "Protocol".
    if (ec == websocket::error::closed) return "ConnectionClosed";
    if (ec.category() == websocket_errors) {
        if (ec == websocket::error::buffer_overflow || ec == websocket::error::message_too_big) {
            return "Capacity";
        }
        if (ec == websocket::error::bad_frame_payload) return "Utf8";
        return "Protocol";
    }
    // A truncated TLS stream has a category of its own, so it passes this test and ends as
    // "Io/UnexpectedEof".
    if (ec.category() == net::error::get_ssl_category()) return "Tls";
    return "Io/" + io_kind_name(ec);
}

}  // namespace corvdesk::dxtrade
