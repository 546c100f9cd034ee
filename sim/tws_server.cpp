/*
 * Listens on loopback and gives each accepted client its own detached thread and event loop, on
 * which a Connection lives until its last handler ends. Input runs as one chain: handshake head,
 * version range, then length and payload of one frame after another, with the next read started
 * only after the current request has been answered. Answers without a delay go straight to the
 * write queue, while delayed ones wait in a timeline served by a single timer. Both paths end in
 * write(), and an orderly end goes through finish(). Connections run at the same time and share
 * the SimContext and the TwsBook, while everything else is per connection.
 */
#include "tws_server.hpp"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "hex.hpp"
#include "tws_requests.hpp"
#include "tws_responder.hpp"
#include "tws_wire.hpp"

namespace sim {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using tws::Outgoing;

// The handshake prefix every client sends before its version range.
constexpr std::string_view kApiPrefix{"API\0", 4};

// One TWS connection: handshake, then frames in, answers and timed pushes out. Everything runs
// on the connection's own io_context, so nothing here needs a lock.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(net::io_context& ioc, tcp::socket socket, SimContext& ctx, tws::TwsBook& book)
        : socket_(std::move(socket)),
          timer_(ioc),
          ctx_(ctx),
          book_(book),
          section_(std::as_const(ctx.scenario).at("tws")) {}

    // Must be called on an object already owned by a shared_ptr, because shared_from_this() is
    // used here; this is why the constructor starts no I/O. The handlers' self copies then keep
    // the connection alive.
    void start() {
        ctx_.recorder.record({{"kind", "tws-accept"}});
        const std::string fault = section_.value("connect_fault", std::string());
        if (fault == "close_on_accept")
            return finish("fault close_on_accept", Outgoing::After::Close);
        if (fault == "reset_on_accept")
            return finish("fault reset_on_accept", Outgoing::After::Reset);
        read_exact(4 + 4, [self = shared_from_this()] { self->on_handshake_head(); });
    }

  private:
    template <class Then>
    void read_exact(std::size_t size, Then then) {
        const std::size_t start = input_.size();
        input_.resize(start + size);
        net::async_read(socket_, net::buffer(input_.data() + start, size),
                        [self = shared_from_this(), then](error_code ec, std::size_t) {
                            if (ec) return self->on_read_error(ec);
                            then();
                        });
    }

    void on_handshake_head() {
        if (std::string_view(input_.data(), 4) != kApiPrefix) {
            record_handshake("");
            return finish("the connection did not start with API\\0", Outgoing::After::Close);
        }
        const auto length = tws::read_length(reinterpret_cast<const unsigned char*>(&input_[4]));
        // Checked before read_exact, which would otherwise allocate whatever size the client
        // announced.
        if (length > tws::kMaxFrame) {
            record_handshake("");
            return finish("handshake length " + std::to_string(length) + " above the limit",
                          Outgoing::After::Close);
        }
        read_exact(length, [self = shared_from_this()] { self->on_handshake(); });
    }

    void on_handshake() {
        // input_ still holds the 4 prefix bytes and the 4 length bytes. For "v157..176", 9
        // characters long, it has 17 bytes and the text is bytes 8 to 16.
        const std::string text(input_.begin() + 8, input_.end());
        record_handshake(text);
        // Only after record_handshake, which dumps the raw bytes from input_, and before
        // read_frame, which expects the next length at offset 0.
        input_.clear();
        const std::string fault = section_.value("connect_fault", std::string());
        if (fault == "close_in_handshake") {
            return finish("fault close_in_handshake", Outgoing::After::Close);
        }
        if (fault == "reset_in_handshake") {
            return finish("fault reset_in_handshake", Outgoing::After::Reset);
        }
        if (fault == "silent_handshake") return discard_until_closed();
        const auto range = tws::parse_client_range(text);
        if (!range) return finish("unreadable version range", Outgoing::After::Close);
        const auto reply = tws::handshake_reply(section_, *range);
        // The responder and version_ must be in place before read_frame starts, since on_frame
        // uses both. The version chosen for the reply also governs how later requests are decoded.
        responder_ = std::make_unique<tws::TwsResponder>(section_, book_, reply.version);
        version_ = reply.version;
        send(outgoing(std::chrono::milliseconds(0), reply.bytes, Outgoing::After::Nothing));
        read_frame();
    }

    void read_frame() {
        read_exact(4, [self = shared_from_this()] {
            const auto length =
                tws::read_length(reinterpret_cast<const unsigned char*>(self->input_.data()));
            // Drops the 4 length bytes, because read_exact appends; on_frame then sees the payload
            // alone.
            self->input_.clear();
            if (length > tws::kMaxFrame) {
                return self->finish(
                    "client frame length " + std::to_string(length) + " above the limit",
                    Outgoing::After::Close);
            }
            self->read_exact(length, [self] { self->on_frame(); });
        });
    }

    void on_frame() {
        auto split = tws::split_fields(std::string_view(input_.data(), input_.size()));
        input_.clear();
        auto request = tws::decode_request(std::move(split.fields), version_);
        // A missing final NUL is only noted as a problem on the request, which is still recorded
        // and answered.
        if (!split.unterminated.empty()) {
            request.problems.push_back("the payload does not end with a NUL (trailing \"" +
                                       split.unterminated + "\")");
        }
        ctx_.recorder.record(tws::record_entry(request));
        std::vector<Outgoing> answers;
        // An exception while answering ends this connection with its own reason. One thrown
        // elsewhere in a handler leaves ioc.run() and is caught in serve_connection.
        try {
            answers = responder_->on_request(request);
        } catch (const std::exception& e) {
            return finish(std::string("scenario error: ") + e.what(), Outgoing::After::Close);
        }
        for (auto& out : answers) send(std::move(out));
        // A send above may already have finished the connection, for example an answer with no
        // bytes that asks for a close, and then the socket is closed. Queued writes are not waited
        // for, so reading and writing overlap.
        if (!finished_) read_frame();
    }

    // A peer TWS that holds the connection without a word (an unanswered "accept?" dialog).
    void discard_until_closed() {
        input_.resize(4096);
        socket_.async_read_some(net::buffer(input_),
                                [self = shared_from_this()](error_code ec, std::size_t) {
                                    if (ec) return self->on_read_error(ec);
                                    self->discard_until_closed();
                                });
    }

    void on_read_error(const error_code& ec) {
        // Also reached when finish() closes the socket under a pending read; the repeated finish()
        // then does nothing.
        finish(ec == net::error::eof ? "client closed" : "read failed: " + ec.message(),
               Outgoing::After::Close);
    }

    // Without a delay the message is queued at once and its guard is not consulted; only messages
    // from the timeline are checked against open subscriptions. An immediate message therefore
    // overtakes earlier ones that are still waiting.
    void send(Outgoing out) {
        if (finished_) return;
        if (out.delay.count() <= 0) return write(std::move(out));
        const auto due = Clock::now() + out.delay;
        timeline_.emplace(due, std::move(out));
        arm_timer();
    }

    void arm_timer() {
        if (timeline_.empty()) return;
        // Setting a new expiry cancels the pending wait, whose handler returns on the error code,
        // so arming again is harmless. With a push due in 100 ms and a new one due in 40 ms, the
        // timer moves to 40 ms, and the handler arms it again for the other.
        timer_.expires_at(timeline_.begin()->first);
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (ec || self->finished_) return;
            // Everything due, in time order (same time: in the order it was scheduled).
            while (!self->timeline_.empty() && self->timeline_.begin()->first <= Clock::now()) {
                Outgoing out = std::move(self->timeline_.begin()->second);
                // Erased before the guard check and the write, so a push whose subscription has
                // closed is dropped for good, not retried.
                self->timeline_.erase(self->timeline_.begin());
                if (self->responder_ && !self->responder_->still_subscribed(out.guard)) continue;
                self->write(std::move(out));
            }
            self->arm_timer();
        });
    }

    void write(Outgoing out) {
        if (finished_ || closing_) return;
        // Runs when the message is accepted into the queue, which may be before its bytes reach
        // the socket. Messages dropped by the check above never run it.
        if (out.on_send) out.on_send();
        // From here on new messages are refused, while those already queued still go out ahead of
        // the closing one.
        if (out.after != Outgoing::After::Nothing) closing_ = true;
        writes_.push_back(std::move(out));
        if (!writing_) write_next();
    }

    void write_next() {
        if (writes_.empty()) {
            writing_ = false;
            return;
        }
        writing_ = true;
        // A message without bytes, such as a bare close, still takes its turn in the queue but
        // skips the socket.
        if (writes_.front().bytes.empty()) return after_write();
        // The buffer refers to the string inside the front element, so that element stays until
        // after_write. Appending to a deque does not move existing elements, so write() may add
        // more meanwhile.
        net::async_write(socket_, net::buffer(writes_.front().bytes),
                         [self = shared_from_this()](error_code ec, std::size_t) {
                             if (ec)
                                 return self->finish("write failed: " + ec.message(),
                                                     Outgoing::After::Close);
                             self->after_write();
                         });
    }

    void after_write() {
        // Copied first, because pop_front destroys the element.
        const Outgoing::After after = writes_.front().after;
        writes_.pop_front();
        if (after != Outgoing::After::Nothing) return finish("closed by the scenario", after);
        write_next();
    }

    // Only the first call counts: its reason is the one recorded, and the aborted handlers that
    // call again return at once. A reset skips the shutdown, which would send the orderly end of
    // stream first.
    void finish(const std::string& reason, Outgoing::After how) {
        if (finished_) return;
        finished_ = true;
        ctx_.recorder.record({{"kind", "tws-end"}, {"reason", reason}});
        // A pending wait would otherwise keep ioc.run() and its thread going until the next push
        // fell due.
        timer_.cancel();
        error_code ignored;
        if (how == Outgoing::After::Reset) {
            // Linger 0: the close sends a reset instead of the orderly end of stream.
            socket_.set_option(net::socket_base::linger(true, 0), ignored);
        } else {
            socket_.shutdown(tcp::socket::shutdown_both, ignored);
        }
        socket_.close(ignored);
        responder_.reset();  // frees the client id at once, not when the last handler goes
    }

    void record_handshake(const std::string& version_text) {
        ctx_.recorder.record({{"kind", "tws-handshake"},
                              {"hex", hex_of(std::string_view(input_.data(), input_.size()))},
                              {"version_text", version_text}});
    }

    tcp::socket socket_;
    net::steady_timer timer_;
    SimContext& ctx_;
    tws::TwsBook& book_;
    json section_;
    std::unique_ptr<tws::TwsResponder> responder_;
    int version_ = 0;
    std::vector<char> input_;
    // Keyed by due time; a multimap, so that pushes due at the same instant are all kept.
    std::multimap<Clock::time_point, Outgoing> timeline_;
    std::deque<Outgoing> writes_;
    bool writing_ = false;
    // Set once a closing message is queued; finished_ follows when the socket is actually closed.
    bool closing_ = false;
    bool finished_ = false;
};

// Body of one connection's thread. It returns when the io_context has no work left, and `busy`
// lives until then.
void serve_connection(tcp::socket accepted, SimContext& ctx, tws::TwsBook& book) {
    BusyScope busy(ctx.activity);
    try {
        net::io_context ioc;
        // Read before release(), which leaves `accepted` without a socket to ask. The handle has
        // to move because `accepted` belongs to the acceptor's io_context, which is never run, so
        // asynchronous operations there would never complete.
        const auto protocol = accepted.local_endpoint().protocol();
        tcp::socket own(ioc, protocol, accepted.release());
        std::make_shared<Connection>(ioc, std::move(own), ctx, book)->start();
        ioc.run();
    } catch (const std::exception& e) {
        ctx.recorder.record({{"kind", "tws-end"}, {"reason", std::string("error: ") + e.what()}});
    }
}

}  // namespace

// Returns the port actually bound, so passing 0 lets the system choose one, or an error text if
// setup fails. The detached threads keep references to `ctx` and `book`, and the accept loop has
// no exit, so both must outlive every use by those threads.
std::expected<unsigned short, std::string> start_tws(SimContext& ctx, tws::TwsBook& book,
                                                     unsigned short port) {
    auto ioc = std::make_shared<net::io_context>();
    auto acceptor = std::make_shared<tcp::acceptor>(*ioc);
    error_code ec;
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    acceptor->open(endpoint.protocol(), ec);
    // Each step runs only if the one before succeeded, so `ec` keeps the first error for the
    // message below.
    if (!ec) acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (ec)
        return std::unexpected("cannot bind 127.0.0.1:" + std::to_string(port) + ": " +
                               ec.message());
    const unsigned short bound = acceptor->local_endpoint().port();
    if (std::as_const(ctx.scenario).at("tws").value("connect_fault", std::string()) == "refuse") {
        acceptor->close(ec);  // bound, never listening: connections are refused
        return bound;
    }
    acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(bound) + ": " +
                               ec.message());
    // The lambda's shared_ptr copies keep the io_context and acceptor alive after this function
    // returns. Accepting blocks, so this io_context needs no run().
    std::thread([ioc, acceptor, &ctx, &book] {
        for (;;) {
            tcp::socket socket(*ioc);
            error_code accept_error;
            acceptor->accept(socket, accept_error);
            if (accept_error) continue;
            std::thread(serve_connection, std::move(socket), std::ref(ctx), std::ref(book))
                .detach();
        }
    }).detach();
    return bound;
}

}  // namespace sim
