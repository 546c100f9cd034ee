/*
 * Ends TLS on an accepted socket and copies the decrypted bytes to and from a second TCP
 * connection on loopback. TlsFront::create fills one ssl::context, which the serve calls on that
 * object share. serve does the blocking steps first, the handshake and then the connect, and hands
 * both sockets to a Relay, whose two read-then-write loops run on an io_context local to the call.
 * Pending handlers alone keep the Relay alive, so serve returns once both loops have stopped.
 */
#include "tls_front.hpp"

#include <array>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

namespace sim {

namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

// Size of each direction's buffer, not a limit on messages: 40000 bytes need at least three reads,
// such as 16384, 16384 and 7232.
constexpr std::size_t kChunkBytes = 16 * 1024;

// Both directions of one relayed connection, on one io_context. A client that ends its side
// ends the plain side's sending; the plain side ending (a reply with "Connection: close", a
// dropped stream, a kept connection closed) ends the whole connection, as that server would.
class Relay : public std::enable_shared_from_this<Relay> {
  public:
    Relay(ssl::stream<tcp::socket> outer, tcp::socket inner)
        : outer_(std::move(outer)), inner_(std::move(inner)) {}

    void start() {
        client_to_server();
        server_to_client();
    }

  private:
    // The next read waits until the whole chunk is written, because up_ holds those bytes until
    // then. A slow plain side therefore slows the reading from the client too.
    void client_to_server() {
        outer_.async_read_some(net::buffer(up_),
                               [self = shared_from_this()](error_code ec, std::size_t n) {
                                   if (ec) {
                                       error_code ignored;
                                       // Only sending is shut down, so a reply still under way can
                                       // reach the client through the other loop.
                                       self->inner_.shutdown(tcp::socket::shutdown_send, ignored);
                                       return;
                                   }
                                   net::async_write(self->inner_, net::buffer(self->up_.data(), n),
                                                    [self](error_code write_ec, std::size_t) {
                                                        if (write_ec) return self->close_both();
                                                        self->client_to_server();
                                                    });
                               });
    }

    void server_to_client() {
        inner_.async_read_some(
            net::buffer(down_), [self = shared_from_this()](error_code ec, std::size_t n) {
                if (ec) return self->close_both();
                net::async_write(self->outer_, net::buffer(self->down_.data(), n),
                                 [self](error_code write_ec, std::size_t) {
                                     if (write_ec) return self->close_both();
                                     self->server_to_client();
                                 });
            });
    }

    // Closing cancels what the other loop waits for; its handler then gets an error and lets go of
    // the Relay, which allows run() to return. Both loops may end up here, so errors from sockets
    // already closed are ignored.
    void close_both() {
        error_code ignored;
        outer_.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
        outer_.lowest_layer().close(ignored);
        inner_.close(ignored);
    }

    ssl::stream<tcp::socket> outer_;
    tcp::socket inner_;
    std::array<char, kChunkBytes> up_{};
    std::array<char, kChunkBytes> down_{};
};

}  // namespace

struct TlsFront::Impl {
    ssl::context context{ssl::context::tls_server};
};

TlsFront::TlsFront(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
TlsFront::~TlsFront() = default;

std::expected<std::shared_ptr<TlsFront>, std::string> TlsFront::create(const TlsFiles& files) {
    auto impl = std::make_unique<Impl>();
    error_code ec;
    impl->context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                                  ssl::context::no_tlsv1_1,
                              ec);
    // Each step is skipped once ec is set, so the message below tells of the first failure.
    if (!ec) impl->context.use_certificate_chain_file(files.cert_file.string(), ec);
    if (!ec) impl->context.use_private_key_file(files.key_file.string(), ssl::context::pem, ec);
    if (ec)
        return std::unexpected("TLS files in " + files.cert_file.parent_path().string() + ": " +
                               ec.message());
    if (SSL_CTX_check_private_key(impl->context.native_handle()) != 1) {
        return std::unexpected("server.key does not belong to server.pem");
    }
    return std::make_shared<TlsFront>(std::move(impl));
}

void TlsFront::serve(tcp::socket socket, unsigned short plain_port, SimContext& ctx) const {
    net::io_context ioc;
    error_code ec;
    // Read before release() detaches the descriptor: the socket built on this call's io_context
    // needs both.
    const auto protocol = socket.local_endpoint(ec).protocol();
    if (ec) return;
    ssl::stream<tcp::socket> outer(tcp::socket(ioc, protocol, socket.release()), impl_->context);
    // Handshake flights and relayed bytes go out at once, as the plain server's replies do.
    outer.lowest_layer().set_option(tcp::no_delay(true), ec);
    outer.handshake(ssl::stream_base::server, ec);
    nlohmann::json entry = {{"kind", "connection"}, {"scheme", "https"}};
    if (ec) {
        entry["tls_error"] = ec.message();
        ctx.recorder.record(entry);
        return;
    }
    // A session can be resumed on a later connection because the context, with its session state,
    // outlives each serve call.
    entry["tls"] = SSL_session_reused(outer.native_handle()) == 1 ? "resumed" : "new";
    ctx.recorder.record(entry);

    tcp::socket inner(ioc);
    inner.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), plain_port), ec);
    if (ec) return;
    inner.set_option(tcp::no_delay(true), ec);
    std::make_shared<Relay>(std::move(outer), std::move(inner))->start();
    ioc.run();
}

}  // namespace sim
