/*
 * Runs one TCP connection with a single I/O thread behind blocking calls. open() looks up the host
 * and connects on the caller's thread; start() then launches the I/O thread, which passes received
 * bytes to the handlers. send() posts its bytes to that thread and waits on a ticket until they
 * are written, so it needs start() first. Whatever ends the connection goes through Impl::end() on
 * the I/O thread, which fails the queued tickets. close() posts such an end and joins the thread.
 */
#include "core/ibkr/tws/tcp_link.hpp"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace corvdesk::ibkr::tws {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// One send waiting for its bytes to be written.
struct SendTicket {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::string error;

    // The first call decides the outcome and later ones change nothing, so a write, end() and
    // close() may all finish the same ticket. An empty `why` means success.
    void finish(std::string why) {
        {
            std::lock_guard lock(mutex);
            if (done) return;
            done = true;
            error = std::move(why);
        }
        done_cv.notify_all();
    }
};

LinkEnd describe_end(const error_code& ec) {
    if (ec == asio::error::eof) return {true, "connection closed by the server"};
    if (ec == asio::error::connection_reset) return {false, "connection reset by peer"};
    if (ec == asio::error::connection_aborted) return {false, "connection aborted"};
    return {false, ec.message()};
}

}  // namespace

class TcpLink::Impl {
  public:
    // Declared before the socket, which is built on it and must be destroyed first.
    asio::io_context io;
    tcp::socket socket{io};
    // Keeps io.run() from returning while nothing is pending; close() lets go of it.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    LinkHandlers handlers;

    // Owned by the I/O thread.
    std::array<char, kReadChunk> read_buffer{};
    // The front entry stays here while it is written, because async_write only refers to its
    // bytes. Adding to the back of a deque leaves that reference valid.
    std::deque<std::pair<std::string, std::shared_ptr<SendTicket>>> outgoing;
    bool writing = false;
    bool ended = false;
    std::string end_text;

    // Shared with callers.
    std::mutex mutex;
    bool stopped = false;
    // Sends still waiting, so that close() can wake those the I/O thread never got to.
    std::set<std::shared_ptr<SendTicket>> tickets;

    void read_next() {
        socket.async_read_some(asio::buffer(read_buffer), [this](error_code ec, std::size_t n) {
            // Closing the socket in end() makes the pending read complete with an error; that is
            // not a second end.
            if (ended) return;
            if (ec) {
                end(describe_end(ec), true);
                return;
            }
            // The view points into read_buffer, which the next read overwrites, so the handler
            // must copy what it wants to keep.
            if (!handlers.on_bytes(std::string_view(read_buffer.data(), n))) {
                end({false, "connection dropped by the client"}, false);
                return;
            }
            read_next();
        });
    }

    // Writes one message at a time: async_write may take several socket writes, and a second one
    // started meanwhile could mix its bytes into the first. The handler starts the next, and the
    // chain stops when the queue is empty.
    void write_next() {
        if (outgoing.empty() || ended) {
            writing = false;
            return;
        }
        writing = true;
        asio::async_write(socket, asio::buffer(outgoing.front().first),
                          [this](error_code ec, std::size_t) {
                              if (!ended && ec) end(describe_end(ec), true);
                              if (ended) {
                                  // end() left the queue to this handler: the write in flight
                                  // used the front buffer until now.
                                  outgoing.clear();
                                  writing = false;
                                  return;
                              }
                              auto ticket = std::move(outgoing.front().second);
                              outgoing.pop_front();
                              ticket->finish({});
                              write_next();
                          });
    }

    // Ends the connection once; fails every queued write with the cause. The receiver hears of
    // the end first, so a writer woken by its failed write finds the cause already recorded.
    void end(const LinkEnd& why, bool tell) {
        if (ended) return;
        ended = true;
        end_text = why.text;
        error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        if (tell && handlers.on_end) handlers.on_end(why);
        // This includes the message being written, so its sender returns without waiting for the
        // write handler.
        for (auto& [bytes, ticket] : outgoing) ticket->finish(end_text);
        if (!writing) outgoing.clear();
    }
};

namespace {

// The system's lookup (getaddrinfo), synchronous.
std::expected<std::vector<std::string>, std::string> system_lookup(const std::string& host) {
    asio::io_context io;
    tcp::resolver resolver(io);
    error_code ec;
    // The empty service name leaves the port at 0; endpoints_for() puts in the real one.
    const auto results = resolver.resolve(host, "", ec);
    if (ec) return std::unexpected(ec.message());
    std::vector<std::string> addresses;
    for (const auto& entry : results) addresses.push_back(entry.endpoint().address().to_string());
    return addresses;
}

// What a lookup thread hands back; shared, so the caller may stop waiting and go.
struct LookupResult {
    std::mutex mutex;
    std::condition_variable done_cv;
    std::optional<std::expected<std::vector<std::string>, std::string>> result;
};

// Runs `lookup` on a detached thread and waits for it at most `timeout`: getaddrinfo cannot be
// cancelled, so a lookup that hangs ends on its own after the caller has gone.
std::expected<std::vector<std::string>, std::string> lookup_within(
    const std::string& host, const NameLookup& lookup, std::chrono::milliseconds timeout) {
    // The thread holds its own reference and its own copies of host and lookup, so it touches
    // nothing of the caller's after a time-out.
    auto shared = std::make_shared<LookupResult>();
    try {
        std::thread([shared, host, lookup] {
            auto found = lookup(host);
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(found);
            shared->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(std::string("could not start the name lookup: ") + error.what());
    }
    std::unique_lock lock(shared->mutex);
    // The predicate also covers a lookup that finished before the wait began, and wake-ups without
    // a result.
    if (!shared->done_cv.wait_for(lock, timeout, [&] { return shared->result.has_value(); })) {
        return std::unexpected("looking up " + host + " did not finish within " +
                               std::to_string(timeout.count()) + " ms");
    }
    return std::move(*shared->result);
}

// The endpoints for host:port: an address as it stands, a name through the lookup.
std::expected<std::vector<tcp::endpoint>, std::string> endpoints_for(
    const std::string& host, unsigned short port, const NameLookup& lookup,
    std::chrono::milliseconds timeout) {
    error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (!ec) return std::vector<tcp::endpoint>{tcp::endpoint(address, port)};
    auto found = lookup_within(host, lookup ? lookup : NameLookup(system_lookup), timeout);
    if (!found) return std::unexpected(found.error());
    std::vector<tcp::endpoint> endpoints;
    for (const std::string& text : *found) {
        const auto each = asio::ip::make_address(text, ec);
        // A text that is not an address is passed over; the lookup fails only if none is left.
        if (!ec) endpoints.emplace_back(each, port);
    }
    if (endpoints.empty()) return std::unexpected("no address found for " + host);
    return endpoints;
}

}  // namespace

std::expected<std::unique_ptr<TcpLink>, std::string> TcpLink::open(
    const std::string& host, unsigned short port, std::chrono::milliseconds timeout,
    NameLookup lookup) {
    // Fixed before the lookup, so both steps share one timeout: of 5000 ms, a lookup taking 2000
    // leaves 3000 for connecting.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string where = host + ":" + std::to_string(port);
    auto endpoints = endpoints_for(host, port, lookup, timeout);
    if (!endpoints)
        return std::unexpected("could not connect to " + where + ": " + endpoints.error());

    auto impl = std::make_unique<Impl>();
    // Empty until the connect handler ran, which tells a time-out from success, where the
    // error_code is set but holds no error.
    std::optional<error_code> result;
    asio::async_connect(impl->socket, *endpoints,
                        [&](error_code cec, const tcp::endpoint&) { result = cec; });
    impl->io.run_until(deadline);
    if (!result) {
        // Cancel what is still pending and let its handler run before the locals it uses go.
        error_code ignored;
        impl->socket.close(ignored);
        impl->io.restart();
        impl->io.run();
        return std::unexpected("could not connect to " + where + ": timed out after " +
                               std::to_string(timeout.count()) + " ms");
    }
    // The system's own text ("Connection refused"), except a reset, spelt as on a live link.
    if (*result)
        return std::unexpected("could not connect to " + where + ": " + describe_end(*result).text);
    error_code ignored;
    // Sends small messages at once instead of holding them back to be merged. A failure costs only
    // delay, so it is ignored.
    impl->socket.set_option(tcp::no_delay(true), ignored);
    // The context stopped when it ran out of work after the connect; without a restart, run() on
    // the I/O thread would return at once.
    impl->io.restart();
    return std::make_unique<TcpLink>(std::move(impl));
}

TcpLink::TcpLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TcpLink::~TcpLink() {
    // The I/O thread uses *impl_, so it must be joined before impl_ is destroyed.
    close();
}

// The handlers are stored and the first read is queued before the thread exists, so neither step
// needs a lock. From then on the handlers are called on the I/O thread.
void TcpLink::start(LinkHandlers handlers) {
    Impl& s = *impl_;
    s.handlers = std::move(handlers);
    s.work.emplace(s.io.get_executor());
    s.read_next();
    s.thread = std::thread([&s] { s.io.run(); });
}

// Blocks until the bytes are written, the connection ends or the timeout passes. It must not be
// called from a handler: that would block the very thread that has to do the write.
std::expected<void, std::string> TcpLink::send(std::string bytes,
                                               std::chrono::milliseconds timeout) {
    Impl& s = *impl_;
    auto ticket = std::make_shared<SendTicket>();
    {
        // Checking `stopped`, registering the ticket and posting share one lock with close(). A
        // send is therefore either refused here or posted ahead of the end that close() posts,
        // with its ticket in the set close() goes through.
        std::lock_guard lock(s.mutex);
        if (s.stopped) return std::unexpected("the connection is closed");
        s.tickets.insert(ticket);
        asio::post(s.io, [&s, ticket, bytes = std::move(bytes)]() mutable {
            if (s.ended) {
                ticket->finish(s.end_text);
                return;
            }
            s.outgoing.emplace_back(std::move(bytes), ticket);
            // With a write in flight, its handler picks this message up.
            if (!s.writing) s.write_next();
        });
    }
    bool finished = false;
    std::string error;
    {
        std::unique_lock lock(ticket->mutex);
        finished = ticket->done_cv.wait_for(lock, timeout, [&] { return ticket->done; });
        // Copied under the lock, since after a time-out the I/O thread may be finishing the ticket
        // right now.
        error = ticket->error;
    }
    {
        std::lock_guard lock(s.mutex);
        s.tickets.erase(ticket);
    }
    if (!finished) {
        // Ends the whole connection, so that bytes still queued do not go out after the caller was
        // told of a failure.
        asio::post(s.io, [&s] { s.end({false, "sending to the server timed out"}, true); });
        return std::unexpected("sending to the server timed out after " +
                               std::to_string(timeout.count()) + " ms");
    }
    if (!error.empty()) return std::unexpected(error);
    return {};
}

// Must not be called from a handler, as the I/O thread cannot join itself. Later calls return at
// once.
void TcpLink::close() {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.mutex);
        if (s.stopped) return;
        s.stopped = true;
    }
    if (s.thread.joinable()) {
        // end() closes the socket, which completes the pending read; otherwise run() would still
        // have work and join() would wait on. on_end is not called for this end.
        asio::post(s.io, [&s] { s.end({false, "connection closed by the client"}, false); });
        s.work.reset();
        s.thread.join();
    }
    // Sends that were still waiting learn at once instead of at their time-out.
    std::lock_guard lock(s.mutex);
    // Takes each ticket's mutex while holding s.mutex. send() never holds both, and it has to stay
    // that way to rule out a deadlock.
    for (const auto& ticket : s.tickets) ticket->finish("the connection is closed");
}

}  // namespace corvdesk::ibkr::tws
