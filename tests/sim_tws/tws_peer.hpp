// A raw TWS API peer for testing the simulator's TWS side: plain POSIX sockets and its own few
// lines of framing, so the checks depend on neither the simulator's nor the client's codec.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvdesk::test {

// Every read waits at most this long: a hang guard, not a timing assertion.
inline constexpr std::chrono::seconds kPeerReadGuard{10};

// "API\0" + length 9 + "v157..176", and START_API for client 2001, byte for byte.
inline const std::string kHandshakeBytes("API\0\0\0\0\x09v157..176", 17);
inline const std::string kStartApi2001Bytes(
    "\0\0\0\x0B"
    "71\0"
    "2\0"
    "2001\0\0",
    15);

// The fields of a message as text, `|` for each NUL ("4|2|-1|2104|...|").
std::string bar_text(const std::vector<std::string>& fields);

class TwsPeer {
  public:
    enum class Read { Message, Closed, TimedOut };

    // Connects to 127.0.0.1:port; `connect_error()` holds errno's text when that fails.
    explicit TwsPeer(unsigned short port);
    ~TwsPeer();
    TwsPeer(const TwsPeer&) = delete;
    TwsPeer& operator=(const TwsPeer&) = delete;

    bool connected() const { return fd_ >= 0; }
    const std::string& connect_error() const { return connect_error_; }

    void send_bytes(const std::string& bytes);
    // One framed message of NUL-terminated fields.
    void send_message(const std::vector<std::string>& fields);
    // The handshake with `range` ("v157..176") and START_API for `client_id`.
    void start(const std::string& range = "v157..176", int client_id = 2001);

    // Exactly `size` bytes; fewer when the peer closes or the wait ends.
    std::string read_bytes(std::size_t size, std::chrono::milliseconds wait = kPeerReadGuard);
    // The next frame's fields (its payload split at NULs, the last NUL dropped).
    Read read_message(std::vector<std::string>& fields,
                      std::chrono::milliseconds wait = kPeerReadGuard);
    // The next message's fields; empty when the connection closed or nothing came.
    std::vector<std::string> next(std::chrono::milliseconds wait = kPeerReadGuard);
    // Reads messages until one whose id is `message_id`; everything before it is put in `skipped`.
    std::optional<std::vector<std::string>> until(
        const std::string& message_id, std::vector<std::vector<std::string>>* skipped = nullptr);
    // True when the connection ends (end of stream or reset) within the guard, with nothing read.
    bool closes(std::chrono::milliseconds wait = kPeerReadGuard);
    bool was_reset() const { return reset_; }

  private:
    int fd_ = -1;
    std::string connect_error_;
    bool reset_ = false;
};

}  // namespace corvdesk::test
