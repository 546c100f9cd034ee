// corvdesk-sim: a loopback stand-in for a DXtrade web back end and a TWS API server, driven by a
// scenario file.
//   corvdesk-sim --scenario FILE [--port N] [--tws-port N] [--record FILE] [--idle-exit SECONDS]
//                [--tls DIR]
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scenario.hpp"
#include "server.hpp"
#include "sim_context.hpp"
#include "stream.hpp"
#include "tls_material.hpp"
#include "tws_book.hpp"
#include "tws_server.hpp"

namespace {

constexpr const char* kUsage =
    "usage: corvdesk-sim --scenario FILE [--port N] [--tws-port N] [--record FILE] "
    "[--idle-exit SECONDS] [--tls DIR]\n";

struct Arguments {
    std::string scenario;
    std::string record;
    std::string tls_dir;
    sim::ServerOptions server;
    unsigned short tws_port = 0;  // 0: any free port
};

// The whole text must be one number in range for the type: for a port, "80x", "-1", "70000" and
// empty text all give nullopt.
template <class Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Every flag takes exactly one value, so arguments are read in pairs and a last flag without a
// value is refused. A repeated flag overwrites the earlier value.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string_view value = argv[++i];
        if (flag == "--scenario") {
            args.scenario = value;
        } else if (flag == "--record") {
            args.record = value;
        } else if (flag == "--tls") {
            // An empty folder name would look the same as no --tls at all in main, and the server
            // would quietly run without TLS.
            if (value.empty()) return std::nullopt;
            args.tls_dir = value;
        } else if (flag == "--port") {
            const auto port = number<unsigned short>(value);
            if (!port) return std::nullopt;
            args.server.port = *port;
        } else if (flag == "--tws-port") {
            const auto port = number<unsigned short>(value);
            if (!port) return std::nullopt;
            args.tws_port = *port;
        } else if (flag == "--idle-exit") {
            const auto seconds = number<double>(value);
            if (!seconds || *seconds <= 0) return std::nullopt;
            // Converted to whole milliseconds, with any smaller fraction cut off: 1.5 becomes
            // 1500.
            args.server.idle_exit =
                std::chrono::milliseconds(static_cast<long long>(*seconds * 1000));
        } else {
            return std::nullopt;
        }
    }
    if (args.scenario.empty()) return std::nullopt;
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    auto args = parse_arguments(argc, argv);
    if (!args) {
        std::cerr << kUsage;
        // Exit code 2 means bad arguments or a bad scenario; 1 means the TLS files or the TWS side
        // could not be set up.
        return 2;
    }
    if (!args->tls_dir.empty()) {
        auto files = sim::ensure_tls_material(args->tls_dir);
        if (!files) {
            std::cerr << "corvdesk-sim: --tls: " << files.error() << "\n";
            return 1;
        }
        args->server.tls = std::move(*files);
    }
    auto scenario = sim::load_scenario(args->scenario);
    if (!scenario) {
        std::cerr << "corvdesk-sim: " << scenario.error() << "\n";
        return 2;
    }
    // Without --record the path is empty and the recorder ignores each entry. These objects are
    // declared before ctx, which is built from them, so they are destroyed after it.
    sim::Recorder recorder(args->record);
    sim::StreamHub hub(*scenario);
    sim::Activity activity;
    sim::SimContext ctx{*scenario, recorder, hub, activity};
    // The TWS side runs only when the scenario has a "tws" section.
    const bool with_tws = scenario->contains("tws");
    // A pointer lets the book be built inside the try block and still live until run_server
    // returns. Without a "tws" section it is built from an empty object and no server is started
    // on it.
    std::unique_ptr<sim::tws::TwsBook> book;
    try {
        book = std::make_unique<sim::tws::TwsBook>(with_tws ? (*scenario)["tws"]
                                                            : nlohmann::json::object());
    } catch (const std::exception& e) {
        // A malformed section throws while the book is built; catching it here turns that into a
        // message and an exit code instead of a crash.
        std::cerr << "corvdesk-sim: the \"tws\" section: " << e.what() << "\n";
        return 2;
    }
    unsigned short tws_port = 0;
    if (with_tws) {
        // Started before run_server, because the callback below prints this port together with the
        // HTTP one.
        const auto started = sim::start_tws(ctx, *book, args->tws_port);
        if (!started) {
            std::cerr << "corvdesk-sim: TWS side: " << started.error() << "\n";
            return 1;
        }
        tws_port = *started;
    }
    return sim::run_server(ctx, args->server, [tws_port](unsigned short port) {
        // One write and one flush, so a reader of the first line finds the second with it.
        std::string lines = "listening on 127.0.0.1:" + std::to_string(port) + "\n";
        // Port 0 means that no TWS side was started, so the second line is left out.
        if (tws_port != 0) lines += "tws listening on 127.0.0.1:" + std::to_string(tws_port) + "\n";
        std::fputs(lines.c_str(), stdout);
        std::fflush(stdout);
    });
}
