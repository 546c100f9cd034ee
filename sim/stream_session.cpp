// One simulated Atmosphere stream session: accepts the upgrade, sends the tracking frame and the
// scenario's timed items, takes pushes from the hub, and records what the client sends.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "hex.hpp"
#include "stream.hpp"
#include "stream_frames.hpp"
#include "stream_hub.hpp"

namespace sim {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using json = nlohmann::json;

struct Outgoing {
    enum class Kind { Text, Binary, Ping, Close, Drop, Cut } kind = Kind::Text;
    std::string payload;
    std::optional<websocket::close_reason> close;
    // Cut only: the length the head announces, how many payload bytes go out, and whether the
    // connection then stays open.
    std::size_t announced = 0;
    std::size_t cut_after = 0;
    bool stall = false;
};

// The head of an unmasked server frame (FIN set) announcing `length` payload bytes.
std::string frame_head(std::uint8_t opcode, std::size_t length) {
    std::string head(1, static_cast<char>(0x80 | opcode));
    if (length < 126) {
        head += static_cast<char>(length);
    } else if (length <= 0xffff) {
        head += static_cast<char>(126);
        for (int shift = 8; shift >= 0; shift -= 8) head += static_cast<char>(length >> shift);
    } else {
        head += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            head += static_cast<char>(static_cast<std::uint64_t>(length) >> shift);
        }
    }
    return head;
}

// {"cut_frame": text, "cut_after": n, "stall": bool, "announce_bytes": m}: a text frame
// announced whole (or as m bytes long) and sent only up to n payload bytes (half by default),
// then the TCP connection is cut (or left silent).
Outgoing cut_of(const json& item) {
    Outgoing out{Outgoing::Kind::Cut, item.value("cut_frame", ""), {}};
    out.announced = item.value("announce_bytes", out.payload.size());
    out.cut_after =
        std::min<std::size_t>(item.value("cut_after", out.payload.size() / 2), out.payload.size());
    out.stall = item.value("stall", false);
    return out;
}

// One scenario item ({after_ms, envelopes | raw | raw_hex | binary | binary_hex | ping | close |
// drop | cut_frame}) as what to send.
std::optional<Outgoing> outgoing_of(const json& item) {
    if (item.contains("envelopes"))
        return Outgoing{Outgoing::Kind::Text, envelope_frame(item["envelopes"]), {}};
    if (item.contains("raw")) return Outgoing{Outgoing::Kind::Text, item.value("raw", ""), {}};
    // A text frame whose bytes need not be UTF-8 (the client is the one to object).
    if (item.contains("raw_hex")) {
        return Outgoing{Outgoing::Kind::Text, bytes_of_hex(item.value("raw_hex", "")), {}};
    }
    if (item.contains("cut_frame")) return cut_of(item);
    if (item.contains("binary"))
        return Outgoing{Outgoing::Kind::Binary, item.value("binary", ""), {}};
    if (item.contains("binary_hex")) {
        return Outgoing{Outgoing::Kind::Binary, bytes_of_hex(item.value("binary_hex", "")), {}};
    }
    if (item.contains("ping")) return Outgoing{Outgoing::Kind::Ping, item.value("ping", ""), {}};
    if (item.contains("close")) {
        Outgoing out{Outgoing::Kind::Close, {}, websocket::close_reason{}};
        const json& close = item["close"];
        if (close.is_object() && close.contains("code")) {
            out.close->code = close["code"].get<std::uint16_t>();
            out.close->reason = close.value("reason", "");
        }
        return out;
    }
    if (item.contains("drop")) return Outgoing{Outgoing::Kind::Drop, {}, {}};
    return std::nullopt;
}

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(net::io_context& ioc, tcp::socket socket, SimContext& ctx, const json& section)
        : ioc_(ioc), ws_(std::move(socket)), ctx_(ctx), section_(section) {}

    void start(const UpgradeRequest& request) {
        ws_.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                       websocket::stream_base::none(), false});
        // A message goes out as one frame, as the back end sends it (Beast would otherwise cut
        // it into 4 KiB fragments).
        ws_.auto_fragment(false);
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::pong) record_rx("Pong", payload);
            if (kind == websocket::frame_type::ping) record_rx("Ping", payload);
        });
        ws_.async_accept(request, [self = shared_from_this()](error_code ec) {
            if (ec) return self->record_end(ec);
            self->begin();
        });
    }

    // Called on the session's own thread only (posted there by its link).
    void push(Outgoing out, std::chrono::milliseconds delay) { schedule(std::move(out), delay); }

  private:
    void begin() {
        const std::string id =
            section_.contains("tracking_id") && section_["tracking_id"].is_string()
                ? section_["tracking_id"].get<std::string>()
                : new_tracking_id();
        // Pushes that arrived during the upgrade wait behind the tracking frame.
        accepted_ = true;
        if (section_.value("send_tracking_frame", true)) {
            queue_.push_front(Outgoing{Outgoing::Kind::Text, tracking_frame(id), {}});
        }
        if (!writing_) write_next();
        if (section_.contains("frames") && section_["frames"].is_array()) {
            for (const json& item : section_["frames"]) {
                auto out = outgoing_of(item);
                if (!out) continue;
                const auto delay = std::chrono::milliseconds(item.value("after_ms", 0LL));
                schedule(std::move(*out), delay);
            }
        }
        read_next();
    }

    void schedule(Outgoing out, std::chrono::milliseconds delay) {
        if (finished_) return;
        if (delay.count() <= 0) return enqueue(std::move(out));
        auto timer = std::make_shared<net::steady_timer>(ioc_, delay);
        timers_.push_back(timer);
        timer->async_wait(
            [self = shared_from_this(), timer, out = std::move(out)](error_code ec) mutable {
                if (!ec) self->enqueue(std::move(out));
            });
    }

    void enqueue(Outgoing out) {
        if (finished_ || close_sent_ || stalled_) return;
        queue_.push_back(std::move(out));
        if (accepted_ && !writing_) write_next();
    }

    void write_next() {
        if (queue_.empty() || finished_) {
            writing_ = false;
            return;
        }
        writing_ = true;
        current_ = std::move(queue_.front());
        queue_.pop_front();
        auto done = [self = shared_from_this()](error_code ec, std::size_t = 0) {
            if (ec) {
                self->writing_ = false;
                return;
            }
            self->write_next();
        };
        switch (current_.kind) {
            case Outgoing::Kind::Text:
                ws_.text(true);
                ws_.async_write(net::buffer(current_.payload), done);
                break;
            case Outgoing::Kind::Binary:
                ws_.binary(true);
                ws_.async_write(net::buffer(current_.payload), done);
                break;
            case Outgoing::Kind::Ping:
                ws_.async_ping(websocket::ping_data(current_.payload.substr(0, 125)),
                               [done](error_code ec) { done(ec); });
                break;
            case Outgoing::Kind::Close:
                close_sent_ = true;
                ws_.async_close(*current_.close, [self = shared_from_this()](error_code) {
                    self->writing_ = false;
                });
                break;
            case Outgoing::Kind::Drop:
                drop();
                break;
            case Outgoing::Kind::Cut:
                // Beast only writes whole frames, so this one goes out as raw bytes; nothing
                // may follow it on the wire.
                stalled_ = true;
                queue_.clear();
                current_.payload = frame_head(0x1, current_.announced) +
                                   current_.payload.substr(0, current_.cut_after);
                net::async_write(beast::get_lowest_layer(ws_), net::buffer(current_.payload),
                                 [self = shared_from_this()](error_code, std::size_t) {
                                     self->writing_ = false;
                                     if (!self->current_.stall) self->drop();
                                 });
                break;
        }
    }

    // Gone without a closing handshake, as a failing network would do it.
    void drop() {
        error_code ignored;
        beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close(ignored);
        writing_ = false;
    }

    void read_next() {
        ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->on_read_end(ec);
            const std::string payload = beast::buffers_to_string(self->buffer_.data());
            self->buffer_.clear();
            self->record_rx(self->ws_.got_text() ? "Text" : "Binary", payload);
            self->read_next();
        });
    }

    void on_read_end(const error_code& ec) {
        if (ec == websocket::error::closed) {
            const websocket::close_reason& reason = ws_.reason();
            json entry = {{"kind", "ws-close"}, {"code", nullptr}, {"reason", ""}};
            if (reason.code != websocket::close_code::none) {
                entry["code"] = static_cast<int>(reason.code);
                entry["reason"] = std::string(reason.reason.data(), reason.reason.size());
            }
            ctx_.recorder.record(entry);
        } else {
            record_end(ec);
        }
        finish();
    }

    void finish() {
        finished_ = true;
        for (const auto& timer : timers_) timer->cancel();
        error_code ignored;
        beast::get_lowest_layer(ws_).close(ignored);
    }

    void record_rx(std::string_view opcode, std::string_view payload) {
        json entry = {{"kind", "ws-rx"}, {"opcode", opcode}};
        if (opcode == "Binary") {
            entry["payload_hex"] = hex_of(payload);
        } else {
            entry["payload"] = std::string(payload);
        }
        ctx_.recorder.record(entry);
    }

    void record_end(const error_code& ec) {
        ctx_.recorder.record({{"kind", "ws-end"}, {"error", ec.message()}});
    }

    net::io_context& ioc_;
    websocket::stream<tcp::socket> ws_;
    SimContext& ctx_;
    const json& section_;  // part of the scenario, which outlives every session
    beast::flat_buffer buffer_;
    std::deque<Outgoing> queue_;
    Outgoing current_;
    std::vector<std::shared_ptr<net::steady_timer>> timers_;
    bool accepted_ = false;  // nothing may be written before the upgrade reply is out
    bool writing_ = false;
    bool close_sent_ = false;
    bool stalled_ = false;  // a cut frame is on the wire: nothing more can be sent
    bool finished_ = false;
};

}  // namespace

// What the hub holds of a session. It never keeps the session alive: pushes are posted to the
// session's io_context while that runs and dropped afterwards.
class SessionLink : public StreamSessionLink {
  public:
    SessionLink(net::io_context& ioc, std::weak_ptr<Session> session)
        : ioc_(ioc), session_(std::move(session)) {}

    void push_text(std::string frame, std::chrono::milliseconds delay) override {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        net::post(ioc_, [session = session_, frame = std::move(frame), delay]() mutable {
            if (auto alive = session.lock()) {
                alive->push(Outgoing{Outgoing::Kind::Text, std::move(frame), {}}, delay);
            }
        });
    }

    void push_item(json item, std::chrono::milliseconds delay) override {
        auto out = outgoing_of(item);
        if (!out) return;
        std::lock_guard lock(mutex_);
        if (!open_) return;
        net::post(ioc_, [session = session_, out = std::move(*out), delay]() mutable {
            if (auto alive = session.lock()) alive->push(std::move(out), delay);
        });
    }

    // Called once the io_context has stopped, before it goes away.
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }

  private:
    std::mutex mutex_;
    net::io_context& ioc_;
    std::weak_ptr<Session> session_;
    bool open_ = true;
};

void serve_stream(tcp::socket socket, UpgradeRequest request, SimContext& ctx) {
    const json& section = ctx.hub.impl().current_section();
    try {
        // The session runs on its own io_context on this thread; hub pushes are posted to it.
        net::io_context ioc;
        const auto protocol = socket.local_endpoint().protocol();
        tcp::socket own(ioc, protocol, socket.release());

        if (section.value("drop_upgrade", false)) {
            // The upgrade request was read; the connection goes without any answer.
            error_code ignored;
            own.shutdown(tcp::socket::shutdown_both, ignored);
            own.close(ignored);
            return;
        }
        if (section.contains("reject_upgrade")) {
            http::response<http::string_body> res{
                static_cast<http::status>(section["reject_upgrade"].get<int>()), request.version()};
            res.body() = "upgrade refused by scenario";
            res.prepare_payload();
            error_code ignored;
            http::write(own, res, ignored);
            return;
        }

        auto session = std::make_shared<Session>(ioc, std::move(own), ctx, section);
        auto link = std::make_shared<SessionLink>(ioc, session);
        ctx.hub.impl().attach(link);
        session->start(request);
        try {
            ioc.run();
        } catch (const std::exception& e) {
            ctx.recorder.record({{"kind", "ws-end"}, {"error", e.what()}});
        }
        link->close();
    } catch (const std::exception& e) {
        ctx.recorder.record({{"kind", "ws-end"}, {"error", e.what()}});
    }
}

}  // namespace sim
