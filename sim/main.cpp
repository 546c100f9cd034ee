// corvdesk-sim: a loopback stand-in for a DXtrade web back end, driven by a scenario file.
//   corvdesk-sim --scenario FILE [--port N] [--record FILE] [--idle-exit SECONDS]
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "scenario.hpp"
#include "server.hpp"
#include "sim_context.hpp"
#include "stream.hpp"

namespace {

constexpr const char* kUsage =
    "usage: corvdesk-sim --scenario FILE [--port N] [--record FILE] [--idle-exit SECONDS]\n";

struct Arguments {
    std::string scenario;
    std::string record;
    sim::ServerOptions server;
};

template <class Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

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
        } else if (flag == "--port") {
            const auto port = number<unsigned short>(value);
            if (!port) return std::nullopt;
            args.server.port = *port;
        } else if (flag == "--idle-exit") {
            const auto seconds = number<double>(value);
            if (!seconds || *seconds <= 0) return std::nullopt;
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
    const auto args = parse_arguments(argc, argv);
    if (!args) {
        std::cerr << kUsage;
        return 2;
    }
    auto scenario = sim::load_scenario(args->scenario);
    if (!scenario) {
        std::cerr << "corvdesk-sim: " << scenario.error() << "\n";
        return 2;
    }
    sim::Recorder recorder(args->record);
    sim::StreamHub hub(*scenario);
    sim::SimContext ctx{*scenario, recorder, hub};
    return sim::run_server(ctx, args->server, [](unsigned short port) {
        std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(port));
        std::fflush(stdout);
    });
}
