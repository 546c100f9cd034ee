// Turns one frame payload, read at the negotiated server version, into a decoded message.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/ibkr/tws/messages.hpp"

namespace corvdesk::ibkr::tws {

// Incoming message ids.
namespace in_id {
inline constexpr int kTickSize = 2;
inline constexpr int kOrderStatus = 3;
inline constexpr int kErrMsg = 4;
inline constexpr int kOpenOrder = 5;
inline constexpr int kNextValidId = 9;
inline constexpr int kContractData = 10;
inline constexpr int kExecutionData = 11;
inline constexpr int kManagedAccts = 15;
inline constexpr int kTickGeneric = 45;
inline constexpr int kContractDataEnd = 52;
inline constexpr int kOpenOrderEnd = 53;
inline constexpr int kExecutionDataEnd = 55;
inline constexpr int kCommissionReport = 59;
inline constexpr int kPosition = 61;
inline constexpr int kPositionEnd = 62;
inline constexpr int kAccountSummary = 63;
inline constexpr int kAccountSummaryEnd = 64;
inline constexpr int kSymbolSamples = 79;
inline constexpr int kPnl = 94;
inline constexpr int kCompletedOrder = 101;
inline constexpr int kCompletedOrdersEnd = 102;
}  // namespace in_id

// A matching-symbols answer keeps this many contracts (servers send at most 16); the rest are
// read and let go, so a huge answer cannot grow memory.
inline constexpr std::size_t kMaxSymbolSamplesKept = 16;

// Why one payload could not be read: the message's name ("OPEN_ORDER"; "message" when even its
// id is unreadable) and the first fault ("field 87: ...").
struct DecodeError {
    std::string message;
    std::string detail;
    std::string text() const { return "malformed " + message + ": " + detail; }
};

// None for a message id the client does not use (tick prices, order bound, ...).
// A malformed payload (a field missing, a number that does not parse, a count that cannot fit)
// is an error naming the message and field. Frames carry their own length, so such an error
// spoils that one message only.
std::expected<std::optional<IncomingMessage>, DecodeError> decode_message(std::string_view payload,
                                                                          int server_version);

// The server's first frame: its version and connection time. Errors name what is wrong.
struct VersionReply {
    int server_version = 0;
    std::string connection_time;
};
std::expected<VersionReply, std::string> decode_version_reply(std::string_view payload);

}  // namespace corvdesk::ibkr::tws
