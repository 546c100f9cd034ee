// Fuzz target: a TWS API byte stream (first byte picks the server version) cut into frames and
// decoded. A refused frame ends the stream as the client would; any crash, sanitizer report or
// broken invariant below is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/ibkr/tws/decoder.hpp"
#include "core/ibkr/tws/framing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvdesk::ibkr::tws;
    if (size == 0) return 0;
    const int version = kMinServerVersion + data[0] % (kMaxServerVersion - kMinServerVersion + 1);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    FrameReader frames;
    // Fed in two pieces, so frames that straddle a read are exercised too.
    frames.feed(bytes.substr(0, bytes.size() / 2));
    bool fed_all = false;
    while (true) {
        auto next = frames.next();
        if (!next) {
            if (next.error().empty()) std::abort();
            return 0;
        }
        if (!*next) {
            if (fed_all) break;
            frames.feed(bytes.substr(bytes.size() / 2));
            fed_all = true;
            continue;
        }
        if ((*next)->size() > kMaxFrameLength) std::abort();
        auto message = decode_message(**next, version);
        if (!message) {
            // The client skips such a message and reads on; so does this target.
            if (message.error().message.empty() || message.error().detail.empty()) std::abort();
            continue;
        }
        // Pure: the same payload decodes the same way again.
        const auto again = decode_message(**next, version);
        if (!again || again->has_value() != message->has_value()) std::abort();
        if (*message && **message != **again) std::abort();
    }
    if (frames.pending() > bytes.size()) std::abort();
    return 0;
}
