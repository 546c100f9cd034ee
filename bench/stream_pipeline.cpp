// The whole stream pipeline (decode_frame -> to_broker_events -> AccountState::apply_event) on
// frames generated here, beside Node's JSON.parse on the same JSON text when `node` is on PATH.
// Prints markdown table rows only: "| what | measured | budget | met |", one per figure.
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench_inputs.hpp"
#include "core/dxtrade/stream/frame_decoder.hpp"
#include "core/json/json_document.hpp"
#include "core/state/account_state.hpp"

namespace corvdesk::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 7;  // best of; the 10x frame takes fewer
// Turns of Node and ours (see run).
constexpr int kPasses = 3;
constexpr int kLargeRounds = 3;
constexpr double kRequiredSpeedup = 2.0;
constexpr double kLinearLow = 8.0;  // 10x the orders: this much of 10x the time counts as linear
constexpr double kLinearHigh = 12.5;
constexpr int kSmallFrames = 100'000;

// --- inputs: one envelope per frame, shaped like the back end's ---------------------------------

std::string compact_order(int i) {
    const double price = 100.0 + (i % 997) * 0.25;
    const int quantity = 100 + (i % 10) * 50;
    return fmt::format(
        R"({{"account":"default:ACC-1001","orderId":"{id}","version":{ver},)"
        R"("type":"LIMIT","instrument":"SYM{sym}","status":"WORKING","side":"{side}",)"
        R"("legs":[{{"instrument":"SYM{sym}","positionEffect":"OPENING","price":{price},)"
        R"("quantity":{qty},"filledQuantity":0}}],"quantity":{qty},"limitPrice":{price},)"
        R"("instruments":{{"SYM{sym}":{{"type":"STOCK","currency":"USD"}}}},)"
        R"("createdTime":{created}}})",
        fmt::arg("id", 700000 + i), fmt::arg("ver", 1 + i % 4), fmt::arg("sym", i % 2000),
        fmt::arg("side", i % 2 ? "SELL" : "BUY"), fmt::arg("price", price),
        fmt::arg("qty", quantity), fmt::arg("created", std::int64_t{1714570200123} + i));
}

std::string compact_position(int i) {
    // Every other position arrives without its symbol and is given one from the instruments.
    const std::string symbol = i % 2 ? fmt::format(R"(,"symbol":"SYM{}")", i % 2000) : "";
    return fmt::format(
        R"({{"uid":"P-{i}","accountId":"default:ACC-1001","positionKey":{{"instrumentId":"{id}",)"
        R"("positionCode":"PC-{i}"}},"quantity":{qty},"cost":{cost},"costBasis":{basis},)"
        R"("time":{time}{symbol}}})",
        fmt::arg("i", i), fmt::arg("id", i % 2000), fmt::arg("qty", 100 + i % 7 * 25),
        fmt::arg("cost", 1000.0 + i * 0.5), fmt::arg("basis", 10.0 + i % 97 * 0.125),
        fmt::arg("time", std::int64_t{1714570200123} + i), fmt::arg("symbol", symbol));
}

std::string small_envelope(int i) {
    const double price = 10.0 + (i % 500) * 0.37;
    if (i % 2 == 0) {
        return envelope("QUOTE", fmt::format(R"([{{"symbol":"SYM{}","bid":{},"ask":{},)"
                                             R"("markPrice":{},"date":{}}}])",
                                             i % 500, price, price + 0.02, price + 0.01,
                                             std::int64_t{1714570200123} + i));
    }
    return envelope("TRADE",
                    fmt::format(R"([{{"symbol":"SYM{}","last":{},"volume":{},)"
                                R"("quantity":{},"time":{},"lastDirection":1}}])",
                                i % 500, price, 1000 + i, 100, std::int64_t{1714570200123} + i));
}

// A frame as the stream connection hands it over: in its own string, read with room behind it,
// so the envelope is parsed where it lies (decode_frame_in_place), not copied first.
std::string received(std::string_view frame) {
    std::string text;
    text.reserve(frame.size() + json::kParsePadding);
    text.assign(frame);
    return text;
}

// --- timing -------------------------------------------------------------------------------------

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

AccountState state_with_current_account() {
    AccountState state;
    AccountInfo account;
    account.id = "default:ACC-1001";
    state.current_account = std::move(account);
    return state;
}

// The frames through the whole pipeline into a state prepared beforehand (which may already
// hold instruments); the state is dropped after the clock stops.
double pipeline_seconds(const std::vector<std::string>& frames, const AccountState& prepared) {
    AccountState state = prepared;
    const double start = cpu_seconds();
    for (const auto& frame : frames) {
        auto decoded = dxtrade::decode_frame_in_place(frame);
        for (auto& message : decoded.events) {
            for (auto& event : dxtrade::to_broker_events(std::move(message))) {
                state.apply_event(std::move(event));
            }
        }
    }
    return cpu_seconds() - start;
}

// One warm-up round (it also grows the parser's buffers) that does not count, then the best of
// `rounds`, as json_parse.mjs times JSON.parse.
double best_of(int rounds, const std::vector<std::string>& frames, const AccountState& prepared) {
    pipeline_seconds(frames, prepared);
    double best = pipeline_seconds(frames, prepared);
    for (int i = 1; i < rounds; ++i) best = std::min(best, pipeline_seconds(frames, prepared));
    return best;
}

struct Case {
    std::string key;    // file name stem shared with the Node script
    std::string label;  // what the row says
    std::vector<std::string> envelopes;
    int rounds = kRounds;
    AccountState prepared;
};

std::size_t total_size(const std::vector<std::string>& texts) {
    std::size_t size = 0;
    for (const auto& text : texts) size += text.size();
    return size;
}

// --- Node ---------------------------------------------------------------------------------------

std::optional<fs::path> node_on_path() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / "node";
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// Each case's JSON texts (one per line) in a temporary folder, for the script; the folder goes
// with the object.
class NodeInputs {
  public:
    explicit NodeInputs(const std::vector<Case>& cases) {
        node_ = node_on_path();
        if (!node_) return;
        char folder_template[] = "/tmp/corvdesk-bench-XXXXXX";
        if (mkdtemp(folder_template) == nullptr) {
            node_.reset();
            return;
        }
        folder_ = folder_template;
        for (const auto& c : cases) {
            std::ofstream out(folder_ / (c.key + ".jsonl"), std::ios::binary);
            out << c.rounds << '\n';
            for (const auto& text : c.envelopes) out << text << '\n';
        }
    }
    NodeInputs(const NodeInputs&) = delete;
    NodeInputs& operator=(const NodeInputs&) = delete;
    ~NodeInputs() {
        std::error_code ignored;
        if (!folder_.empty()) fs::remove_all(folder_, ignored);
    }

    // One run of the script; its output lines are "<key> <best CPU seconds>". Empty without Node.
    std::map<std::string, double> seconds() const {
        std::map<std::string, double> seconds;
        if (!node_) return seconds;
        const std::string command = fmt::format("'{}' '{}/json_parse.mjs' '{}'", node_->string(),
                                                CORVDESK_BENCH_DIR, folder_.string());
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char key[128];
            double value = 0.0;
            while (std::fscanf(pipe, "%127s %lf", key, &value) == 2) seconds[key] = value;
            pclose(pipe);
        }
        return seconds;
    }

  private:
    std::optional<fs::path> node_;
    fs::path folder_;
};

// Keeps the smaller time per key.
void keep_best(std::map<std::string, double>& best, const std::string& key, double seconds) {
    const auto [at, inserted] = best.emplace(key, seconds);
    if (!inserted) at->second = std::min(at->second, seconds);
}

std::string grouped(std::int64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string megabytes(std::size_t bytes) {
    return fmt::format("{:.1f} MB", bytes / 1e6);
}

void print_row(std::string_view what, std::string_view measured, std::string_view budget,
               bool met) {
    std::printf("| %.*s | %.*s | %.*s | %s |\n", static_cast<int>(what.size()), what.data(),
                static_cast<int>(measured.size()), measured.data(), static_cast<int>(budget.size()),
                budget.data(), met ? "met" : "MISSED");
}

// With a case's key as the argument ("orders", "positions", "instruments", "small",
// "orders10x"), only that case runs, without Node, for profiling one path.
int run(std::string_view only) {
    // Freed memory stays with the allocator between rounds, for every frame size: glibc would
    // otherwise hand blocks above 32 MB (the 100,000-order records) back to the kernel and fault
    // them in again each round, while smaller ones are reused, which bends the linearity row.
    // Node's heap is reused between its rounds the same way.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // With a case named, only that case's input is built, so a profile shows the timed part.
    const auto wanted = [&](std::string_view key) { return only.empty() || only == key; };
    AccountState with_instruments = state_with_current_account();
    if (wanted("positions") || wanted("instruments")) {
        // The POSITIONS figure runs against known instruments, as after the snapshot.
        const auto frame = framed(
            envelope("INSTRUMENTS", array_of(2000, [](int i) { return instrument_json(i); })));
        for (auto& message : dxtrade::decode_frame(frame).events) {
            for (auto& event : dxtrade::to_broker_events(std::move(message))) {
                with_instruments.apply_event(std::move(event));
            }
        }
    }
    std::vector<Case> cases;
    if (wanted("orders")) {
        cases.push_back({"orders",
                         "ORDERS 10,000",
                         {envelope("ORDERS", array_of(10'000, compact_order))},
                         kRounds,
                         state_with_current_account()});
    }
    if (wanted("positions")) {
        cases.push_back({"positions",
                         "POSITIONS 5,000",
                         {envelope("POSITIONS", array_of(5'000, compact_position))},
                         kRounds,
                         with_instruments});
    }
    if (wanted("instruments")) {
        cases.push_back(
            {"instruments",
             "INSTRUMENTS 2,000",
             {envelope("INSTRUMENTS", array_of(2'000, [](int i) { return instrument_json(i); }))},
             kRounds,
             with_instruments});
    }
    if (wanted("small")) {
        std::vector<std::string> small;
        small.reserve(kSmallFrames);
        for (int i = 0; i < kSmallFrames; ++i) small.push_back(small_envelope(i));
        cases.push_back({"small", "QUOTE/TRADE 100,000 small frames", std::move(small), kRounds,
                         state_with_current_account()});
    }
    if (wanted("orders10x")) {
        cases.push_back({"orders10x",
                         "ORDERS 100,000",
                         {envelope("ORDERS", array_of(100'000, compact_order))},
                         kLargeRounds,
                         state_with_current_account()});
    }
    if (cases.empty()) {
        std::fprintf(stderr, "no case named %.*s\n", static_cast<int>(only.size()), only.data());
        return 2;
    }
    std::vector<std::vector<std::string>> frames(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        frames[i].reserve(cases[i].envelopes.size());
        for (const auto& text : cases[i].envelopes) frames[i].push_back(received(framed(text)));
    }
    // Node and ours take turns, kPasses times, and each side keeps its best: this machine has
    // spells of a few seconds in which everything runs at about half speed, and a ratio of two
    // figures taken in different spells would say nothing.
    std::map<std::string, double> node;
    std::map<std::string, double> ours;
    const std::optional<NodeInputs> node_inputs =
        only.empty() ? std::optional<NodeInputs>(std::in_place, cases) : std::nullopt;
    for (int pass = 0; pass < (only.empty() ? kPasses : 1); ++pass) {
        if (node_inputs) {
            for (const auto& [key, seconds] : node_inputs->seconds()) keep_best(node, key, seconds);
        }
        for (std::size_t i = 0; i < cases.size(); ++i) {
            keep_best(ours, cases[i].key, best_of(cases[i].rounds, frames[i], cases[i].prepared));
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const double seconds = ours[c.key];
        if (c.key == "orders10x") continue;  // the linearity row reports it

        const std::size_t json_bytes = total_size(c.envelopes);
        const std::size_t frame_bytes = total_size(frames[i]);
        std::string measured =
            fmt::format("{:.0f} MB/s, {} frames/s", frame_bytes / seconds / 1e6,
                        grouped(static_cast<std::int64_t>(frames[i].size() / seconds)));
        bool met = false;
        if (const auto found = node.find(c.key); found != node.end() && found->second > 0) {
            const double speedup = found->second / seconds;
            measured += fmt::format("; JSON.parse {:.0f} MB/s ({:.1f}x)",
                                    json_bytes / found->second / 1e6, speedup);
            met = speedup >= kRequiredSpeedup;
        } else {
            measured += "; JSON.parse n/a";
        }
        print_row(fmt::format("pipeline {} ({})", c.label, megabytes(frame_bytes)), measured,
                  ">= 2x JSON.parse", met);
    }
    if (!only.empty()) return 0;
    const double ratio = ours["orders10x"] / ours["orders"];
    print_row("pipeline ORDERS linearity (100,000 vs 10,000 orders)",
              fmt::format("{:.1f}x the time for 10x the orders ({:.0f} ms vs {:.1f} ms)", ratio,
                          ours["orders10x"] * 1e3, ours["orders"] * 1e3),
              "~10x", ratio >= kLinearLow && ratio <= kLinearHigh);
    return 0;
}

}  // namespace
}  // namespace corvdesk::bench

int main(int argc, char** argv) {
    return corvdesk::bench::run(argc > 1 ? std::string_view(argv[1]) : std::string_view());
}
