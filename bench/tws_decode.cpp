// TWS API decoding: 100,000 messages (open orders and order statuses, half each) read from one
// byte stream, beside merely cutting the same stream into frames and fields.
#include <cstddef>
#include <string>

#include <benchmark/benchmark.h>

#include "core/ibkr/tws/decoder.hpp"
#include "core/ibkr/tws/field_reader.hpp"
#include "core/ibkr/tws/framing.hpp"
#include "table_rows.hpp"

namespace corvdesk::bench {
namespace {

using namespace corvdesk::ibkr::tws;

// stream() builds kMessages / 2 pairs, so this count must stay even: 99,999 would put only 99,998
// messages in the stream while both benchmarks and print_rows still counted 99,999.
constexpr int kMessages = 100'000;
// Handed to decode_message with each frame. It has to agree with the field layout that open_order
// writes, so the two change together.
constexpr int kVersion = 176;

// Turns each '|' into a NUL byte, so "3|1000|" becomes two NUL-terminated fields. The layouts can
// then stay plain literals; a real NUL inside one would end it early when it is appended as a C
// string. A field's own text therefore can't contain '|'.
std::string nul_fields(std::string readable) {
    for (char& c : readable) {
        if (c == '|') c = '\0';
    }
    return readable;
}

// A plain stock order as servers send it at 176 (136 fields), and a status for it.
std::string open_order(int id) {
    // Carries its own separator, so the loops below can append it as whole fields.
    const std::string max = "1.7976931348623157E308|";
    std::string s = "5|" + std::to_string(id) +
                    "|265598|AAPL|STK||0|?||SMART|USD|AAPL|NMS|BUY|100|LMT|150.25|0.0|DAY||"
                    "DU1234567||0||2001|600745656|0|0|0||600745656.0/DU1234567/100||||||||||0||-1|"
                    "0||||||2147483647|0|0|0||3|0|0||0|0||0|None||0||||?|0|0||0|0||||||0|0|0|"
                    "2147483647|2147483647|||0||IB|0|0||0|0|PreSubmitted|";
    for (int i = 0; i < 9; ++i) s += max;
    s += "|||||0|0|0|None|";
    for (int i = 0; i < 6; ++i) s += max;
    s += "0||||0|1|0|0|0|||0||100|0.02|||";
    return nul_fields(s);
}

std::string order_status(int id) {
    return nul_fields("3|" + std::to_string(id) +
                      "|Submitted|40|60|150.25|600745656|0|150.25|2001||0|");
}

// Built on the first call and shared by both benchmarks, which fetch it before their timed loops,
// so building the messages costs them nothing. Each order is followed by its status under the same
// id, from 1000 to 50,999.
const std::string& stream() {
    static const std::string bytes = [] {
        std::string out;
        for (int i = 0; i < kMessages / 2; ++i) {
            append_frame(out, open_order(1000 + i));
            append_frame(out, order_status(1000 + i));
        }
        return out;
    }();
    return bytes;
}

void BM_TwsSplitIntoFields(benchmark::State& state) {
    const std::string& bytes = stream();
    for (auto _ : state) {
        // A fresh reader for each iteration, because the loop below drains the one it uses.
        FrameReader frames;
        frames.feed(bytes);
        std::size_t fields = 0;
        while (auto next = frames.next()) {
            if (!*next) break;
            FieldReader reader(**next);
            while (!reader.at_end()) {
                // Keeps the optimizer from dropping field reads whose results nobody uses.
                benchmark::DoNotOptimize(reader.raw());
                ++fields;
            }
        }
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_TwsSplitIntoFields)->Unit(benchmark::kMillisecond);

void BM_TwsDecodeMessages(benchmark::State& state) {
    const std::string& bytes = stream();
    for (auto _ : state) {
        FrameReader frames;
        frames.feed(bytes);
        std::size_t decoded = 0;
        while (auto next = frames.next()) {
            if (!*next) break;
            auto message = decode_message(**next, kVersion);
            // MedianCollector skips runs marked with an error, so a failed decode gives print_rows
            // no time to show.
            if (!message || !*message) state.SkipWithError("a message did not decode");
            benchmark::DoNotOptimize(message);
            ++decoded;
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_TwsDecodeMessages)->Unit(benchmark::kMillisecond);

// Decoding may cost at most twice the bare split of the same bytes.
constexpr double kDecodeBudgetRatio = 2.0;

// Looks the two benchmarks up by function name, so renaming one means changing its string here. If
// either is absent, for example filtered out on the command line, no row is printed. A split of 10
// ms and a decode of 15 ms give 1.50×, within the budget.
void print_rows(const Medians& medians) {
    const auto split = medians.find("BM_TwsSplitIntoFields");
    const auto decode = medians.find("BM_TwsDecodeMessages");
    if (split == medians.end() || decode == medians.end()) return;
    const double ratio = decode->second.cpu_seconds / split->second.cpu_seconds;
    fmt::print(
        "| TWS API: 100,000 OPEN_ORDER and ORDER_STATUS messages ({:.0f} MB) decoded from bytes, "
        "beside merely split into frames and fields | {} ({} messages/s) vs {}: {:.2f}× | "
        "≤ {:.0f}× | {} |\n",
        static_cast<double>(stream().size()) / 1e6, time_text(decode->second.cpu_seconds),
        grouped(kMessages / decode->second.cpu_seconds), time_text(split->second.cpu_seconds),
        ratio, kDecodeBudgetRatio, yes_no(ratio <= kDecodeBudgetRatio));
}

}  // namespace
}  // namespace corvdesk::bench

int main(int argc, char** argv) {
    return corvdesk::bench::table_main(argc, argv, corvdesk::bench::print_rows);
}
