/*
 * A test client that speaks the TWS wire format over a loopback socket, without using any client
 * library. Outgoing fields are joined with NUL bytes and sent behind a four-byte length; incoming
 * messages are cut back into fields the same way. A connection begins with the constructor, then
 * start, and only then requests and reads. The descriptor is shared by all of this, and -1 in it
 * means there is no connection, which the sending and reading loops check first.
 */
#include "tws_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvdesk::test {

namespace {

using Clock = std::chrono::steady_clock;

// The length goes out most significant byte first: a payload of 300 bytes, 0x12c, is preceded by
// 00 00 01 2c.
std::string framed(const std::string& payload) {
    const auto size = static_cast<std::uint32_t>(payload.size());
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xff);
    return out + payload;
}

}  // namespace

// The bar follows every field, the last one too, so empty fields at the end stay visible: "a" and
// "" give "a||".
std::string bar_text(const std::vector<std::string>& fields) {
    std::string out;
    for (const auto& field : fields) out += field + "|";
    return out;
}

TwsPeer::TwsPeer(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The error text is taken before close, which may change errno.
        connect_error_ = std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
    }
}

TwsPeer::~TwsPeer() {
    if (fd_ >= 0) ::close(fd_);
}

void TwsPeer::send_bytes(const std::string& bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test program. One call may also take only part of the bytes,
        // hence the loop.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void TwsPeer::send_message(const std::vector<std::string>& fields) {
    std::string payload;
    for (const auto& field : fields) payload += field + std::string(1, '\0');
    send_bytes(framed(payload));
}

void TwsPeer::start(const std::string& range, int client_id) {
    // The explicit length 4 keeps the NUL after API, which a plain C string would lose. This
    // prefix has no length header; the version range after it does.
    send_bytes(std::string("API\0", 4) + framed(range));
    send_message({"71", "2", std::to_string(client_id), ""});
}

std::string TwsPeer::read_bytes(std::size_t size, std::chrono::milliseconds wait) {
    std::string out;
    // One deadline covers the whole read, so data trickling in cannot extend the wait. A result
    // shorter than asked means a timeout, a close or an error.
    const auto deadline = Clock::now() + wait;
    while (fd_ >= 0 && out.size() < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        // Asks for no more than is still missing, so the start of the next message stays in the
        // socket.
        const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, size - out.size()), 0);
        if (n < 0 && errno == ECONNRESET) reset_ = true;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

TwsPeer::Read TwsPeer::read_message(std::vector<std::string>& fields,
                                    std::chrono::milliseconds wait) {
    fields.clear();
    const auto deadline = Clock::now() + wait;
    const std::string head = read_bytes(4, wait);
    // Nothing received on an open connection is a timeout. A partial header counts as closed,
    // since the message boundaries are then lost.
    if (head.size() < 4)
        return head.empty() && !closes(std::chrono::milliseconds(0)) ? Read::TimedOut
                                                                     : Read::Closed;
    std::uint32_t size = 0;
    // Reading the bytes as unsigned char stops values above 0x7f from being sign-extended into the
    // size.
    for (const unsigned char c : head) size = (size << 8) | c;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // At least one millisecond is left, because with none read_bytes would return without looking
    // at data that has already arrived.
    const std::string payload = read_bytes(size, std::max(left, std::chrono::milliseconds(1)));
    if (payload.size() < size) return Read::Closed;
    std::size_t start = 0;
    for (std::size_t nul = payload.find('\0'); nul != std::string::npos;
         nul = payload.find('\0', start)) {
        fields.push_back(payload.substr(start, nul - start));
        start = nul + 1;
    }
    return Read::Message;
}

// An empty result stands for a timeout and a closed connection alike, as the outcome of
// read_message is dropped here.
std::vector<std::string> TwsPeer::next(std::chrono::milliseconds wait) {
    std::vector<std::string> fields;
    read_message(fields, wait);
    return fields;
}

std::optional<std::vector<std::string>> TwsPeer::until(
    const std::string& message_id, std::vector<std::vector<std::string>>* skipped) {
    for (;;) {
        std::vector<std::string> fields;
        // The wait starts again for each message, so it limits the silence between messages and
        // not the whole search.
        if (read_message(fields) != Read::Message) return std::nullopt;
        if (!fields.empty() && fields[0] == message_id) return fields;
        if (skipped) skipped->push_back(std::move(fields));
    }
}

bool TwsPeer::closes(std::chrono::milliseconds wait) {
    if (fd_ < 0) return true;
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(wait.count())) <= 0) return false;
    char byte = 0;
    // Peeking leaves the byte in place for the next read. Waiting data gives 1 and so means open,
    // 0 is an orderly close, and a negative result is an error such as a reset.
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK);
    if (n < 0 && errno == ECONNRESET) reset_ = true;
    return n <= 0;
}

}  // namespace corvdesk::test
