// The stream thread: reads the socket for the rest of the run, forwards decoded events, answers
// pings, sends a heartbeat after each quiet read time-out and ends on a server close, a read error
// or a dropped receiver. Nothing reconnects.
#include <fmt/format.h>

#include <memory>

#include "core/broker/detached_thread.hpp"
#include "core/diag/diag_log.hpp"
#include "core/dxtrade/stream/frame_decoder.hpp"
#include "core/dxtrade/stream/stream_connection.hpp"
#include "core/dxtrade/stream/stream_diagnostics.hpp"

namespace corvdesk::dxtrade {

namespace {

using Clock = std::chrono::steady_clock;

// Owns all that the session needs: the connection, the sending end of the channel and the
// counters. `run` is the one entry point and handles one message at a time, so the members need no
// locking. When the object is destroyed after `run` returns, the sender goes with it, and that is
// how the receiver learns that the stream has ended.
class StreamLoop {
  public:
    StreamLoop(StreamConnection connection, StreamContext context, EventSender sender,
               StreamTimings timings)
        : connection_(std::move(connection)),
          context_(std::move(context)),
          sender_(std::move(sender)),
          timings_(timings) {}

    // Each way out closes the connection before returning, through one of the two `end_after_`
    // methods. The other outcomes of a read reach the periodic check at the bottom of the loop.
    void run() {
        for (;;) {
            auto message = connection_.read_message();
            if (!message) {
                // A time-out is no failure. The heartbeat also serves as a probe: on a quiet
                // stream a failed send is the only sign that the receiver has gone.
                if (message.error().timed_out) {
                    if (!sender_.send(event::Heartbeat{})) {
                        end_after_receiver_gone("CHANNEL_DISCONNECTED_ON_TIMEOUT",
                                                "channel_disconnected_on_timeout");
                        return;
                    }
                } else {
                    trace_unless_quiet(
                        fmt::format("[ws/diag] DISCONNECT_CAUSE=read_error category={} err={}",
                                    message.error().category, message.error().text));
                    // The summary is logged before the exit line, so the counters stand between
                    // the cause and the end of the session in the log.
                    diagnostics_.log_summary("DISCONNECT_READ_ERR");
                    end_after_disconnect("read_error");
                    return;
                }
            } else {
                switch (message->kind) {
                    case WsMessage::Kind::Text:
                        if (!forward_frame(std::move(message->payload))) {
                            end_after_receiver_gone("CHANNEL_DISCONNECTED", "channel_disconnected");
                            return;
                        }
                        break;
                    // Pings and pongs do not go through `record_message`, so the gap buckets and
                    // the last receive age reflect text frames alone.
                    case WsMessage::Kind::Ping:
                        answer_ping(message->payload);
                        break;
                    case WsMessage::Kind::Pong:
                        trace_unless_quiet(fmt::format("[ws/diag] WS_PONG received session_age={}s",
                                                       diagnostics_.session_age_secs()));
                        break;
                    case WsMessage::Kind::Close:
                        trace_unless_quiet(
                            fmt::format("[ws/diag] DISCONNECT_CAUSE=server_close_frame {}",
                                        close_text(*message)));
                        diagnostics_.log_summary("DISCONNECT_SERVER_CLOSE");
                        end_after_disconnect("server_close_frame");
                        return;
                    // Ignored and not counted, but the periodic check still runs after them.
                    case WsMessage::Kind::Binary:
                    case WsMessage::Kind::Frame:
                        break;
                }
            }
            maybe_log_periodic();
        }
    }

  private:
    // False when the receiver is gone. The text is freed once parsed (a snapshot may be megabytes).
    bool forward_frame(std::string text) {
        // Taken before the text is moved into the decoder.
        const std::size_t size = text.size();
        DecodedFrame frame = decode_frame_taking(std::move(text));  // a tracking id changes nothing
        // A frame that yields no events still counts as one message with its bytes, but under no
        // type.
        if (frame.events.empty()) {
            diagnostics_.record_message(std::nullopt, size);
            return true;
        }
        // The bytes are credited to the first event only. A 900-byte frame with three events adds
        // 3 to the message count and 900 to the byte total, not 2700.
        bool first = true;
        for (StreamEvent& event : frame.events) {
            // The label must be read before the event is moved into `to_broker_events` below. The
            // temporary string lives until the call ends, and the counters copy it if they need a
            // new key.
            diagnostics_.record_message(message_label(event), first ? size : 0);
            first = false;
            for (BrokerEvent& broker_event : to_broker_events(std::move(event))) {
                // Stops in the middle of a frame: once the receiver is gone, the remaining events
                // are dropped.
                if (!sender_.send(std::move(broker_event))) return false;
            }
        }
        return true;
    }

    // The pong returns the ping's payload unchanged, as the WebSocket protocol requires. A failed
    // send shows up as `pong_sent=false` and does not end the loop.
    void answer_ping(const std::string& payload) {
        // Counted first, so the trace line numbers the first ping 1.
        diagnostics_.count_ping();
        const bool sent =
            connection_.send_message(WsMessage{WsMessage::Kind::Pong, payload, {}}).has_value();
        diagnostics_.mark_send();
        trace_unless_quiet(
            fmt::format("[ws/diag] WS_PING received ping#{} session_age={}s pong_sent={}",
                        diagnostics_.pings(), diagnostics_.session_age_secs(), sent));
    }

    static std::string close_text(const WsMessage& message) {
        // A peer may close without giving a code and a reason.
        if (!message.close_frame) return "(no frame)";
        return fmt::format("code={} reason={}", message.close_frame->first,
                           message.close_frame->second);
    }

    // Runs only after a read has returned, so a line can come later than its due time, by up to
    // about one read time-out on a quiet stream.
    void maybe_log_periodic() {
        const auto now = Clock::now();
        if (now - last_summary_ < timings_.summary_period) return;
        diagnostics_.log_summary("PERIODIC");
        // The next period starts from this check, not from the due time: with a 60 s period, a
        // line logged at 63 s makes the next one due at 123 s.
        last_summary_ = now;
    }

    // The receiver is gone: nothing will read what follows, so the stream closes quietly.
    void end_after_receiver_gone(std::string_view summary_label, std::string_view close_reason) {
        diagnostics_.log_summary(summary_label);
        connection_.close_stream(close_reason);
    }

    // The server closed or the read failed: the "stream EXIT" trace line, then the close.
    void end_after_disconnect(std::string_view cause) {
        trace_unless_quiet(fmt::format("[ws/diag] stream EXIT reason={} session_age={}s", cause,
                                       diagnostics_.session_age_secs()));
        // The cause goes into the close reason as well, for example "stream_exit/read_error".
        connection_.close_stream(fmt::format("stream_exit/{}", cause));
    }

    StreamConnection connection_;
    StreamContext context_;  // held for the session's lifetime; the stream makes no requests
    EventSender sender_;
    StreamTimings timings_;
    // Starts when the loop object is built in `start_stream`, shortly before the thread runs.
    StreamDiagnostics diagnostics_{Clock::now()};
    // Set at construction, so the first periodic line comes after one full period and not at once.
    Clock::time_point last_summary_ = Clock::now();
};

}  // namespace

EventReceiver start_stream(StreamConnection connection, StreamContext context,
                           StreamTimings timings) {
    // Must come before the connection is moved into the thread. The time-out sets the pace of the
    // heartbeats, since the loop sends one only when a read times out.
    connection.set_read_timeout(timings.read_timeout);
    trace_unless_quiet(fmt::format(
        "[ws/diag] stream START keepalive_secs=DISABLED http_refresh_secs=DISABLED "
        "periodic_log_secs={}",
        std::chrono::duration_cast<std::chrono::seconds>(timings.summary_period).count()));
    // The sender moves into the loop and the receiver goes to the caller, which leaves this
    // function with neither end.
    auto [sender, receiver] = make_channel<BrokerEvent>();
    // Without a thread the sender is gone, so the receiver reports the stream as ended.
    start_detached_thread(
        "[ws]", "stream",
        [loop = std::make_unique<StreamLoop>(std::move(connection), std::move(context),
                                             std::move(sender), timings)] { loop->run(); });
    // A structured binding is not moved implicitly on return, so the move has to be written out.
    return std::move(receiver);
}

}  // namespace corvdesk::dxtrade
