/*
 * Checks both directions of the frame codec. Frames made by the test helpers go through a
 * FrameReader in pieces and must come out whole and in order, a length above the maximum must be
 * an error, and the prefix that frame() writes is compared byte by byte.
 */
#include "core/ibkr/tws/framing.hpp"

#include <gtest/gtest.h>

#include "ibkr_tws/wire_text.hpp"

namespace corvdesk::ibkr::tws {
namespace {

TEST(TwsFraming, FramesArriveWholeWhateverTheChunking) {
    const std::string stream = test::framed("15|1|DU1234567,DU7654321|") +
                               test::framed("9|1|1001|") + test::framed("62|1|");
    // Chunks of 1 and 3 split even the four-byte prefix; stream.size() delivers all three frames
    // in a single feed, so next() has to be drained after each one.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
        FrameReader reader;
        std::vector<std::string> got;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            reader.feed(std::string_view(stream).substr(at, chunk));
            while (true) {
                auto next = reader.next();
                ASSERT_TRUE(next.has_value());
                if (!*next) break;
                got.emplace_back(**next);
            }
        }
        // The outer parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        EXPECT_EQ(got, (std::vector<std::string>{test::fields("15|1|DU1234567,DU7654321|"),
                                                 test::fields("9|1|1001|"), test::fields("62|1|")}))
            << chunk;
        EXPECT_EQ(reader.pending(), 0u);
    }
}

TEST(TwsFraming, OversizedLengthIsRefusedBeforeAnyPayloadArrives) {
    FrameReader reader;
    reader.feed(test::hex("01 00 00 00"));  // one above the protocol's 0xFFFFFF
    const auto next = reader.next();
    ASSERT_FALSE(next.has_value());
    EXPECT_NE(next.error().find("exceeds the maximum"), std::string::npos);

    FrameReader at_limit;
    at_limit.feed(test::hex("00 FF FF FF"));  // exactly the limit: waits for the bytes
    const auto waiting = at_limit.next();
    ASSERT_TRUE(waiting.has_value());
    EXPECT_FALSE(waiting->has_value());
    // The four prefix bytes still count as pending while their payload is missing.
    EXPECT_EQ(at_limit.pending(), 4u);
}

TEST(TwsFraming, LengthPrefixIsBigEndian) {
    EXPECT_EQ(frame(std::string(0x0102, 'x')).substr(0, 4), test::hex("00 00 01 02"));
}

}  // namespace
}  // namespace corvdesk::ibkr::tws
