/*
 * Runs the simulator as a child process for a test and reads back what it recorded. The
 * constructor writes the scenario to a file, starts the child and learns its ports from the first
 * lines it prints; a failure is left in an error text rather than thrown. The query methods hold
 * no copy of the traffic: they parse the record file again on each call, so later calls can see
 * more entries.
 */
#include "support/sim_process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <sstream>

#include "support/spawn.hpp"

namespace corvdesk::test {

namespace {

// The port at the end of a line such as "listening on 127.0.0.1:PORT"; 0 when there is none.
unsigned short port_of(std::string_view line) {
    const auto colon = line.rfind(':');
    if (colon == std::string_view::npos) return 0;
    unsigned short port = 0;
    // On failure from_chars leaves the port at 0: "…:8080" gives 8080, while "…:" or "…:70000",
    // too large for the type, gives 0.
    std::from_chars(line.data() + colon + 1, line.data() + line.size(), port);
    return port;
}

// The first `count` lines the simulator prints ("listening on 127.0.0.1:PORT", then
// "tws listening on 127.0.0.1:PORT" when the scenario has a TWS side); fewer when it stops or
// the start time-out passes.
std::vector<std::string> read_lines(int fd, std::size_t count) {
    // Reading stops as soon as enough line ends have arrived, since the simulator keeps running
    // and its output does not end by itself.
    const std::string text = read_until(
        fd,
        [count](const std::string& text) {
            return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count;
        },
        kSimStartTimeout);
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; lines.size() < count && std::getline(stream, line);) {
        // A last line without its line end sets eof and is left out, because its port may be cut
        // short: "…:80" could be the start of "…:8080".
        if (!stream.eof()) lines.push_back(line);
    }
    return lines;
}

// The cast to unsigned char matters: tolower is undefined for negative char values other than EOF.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Header names compare without regard to case, as HTTP requires. When a name occurs more than
// once, the first value recorded is returned.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (iequals(n, name)) return v;
    }
    return std::nullopt;
}

SimProcess::SimProcess(const nlohmann::json& scenario, std::vector<std::string> extra_args,
                       SimTransport transport)
    : transport_(transport) {
    const auto scenario_file = dir_.write("scenario.json", scenario.dump(2));
    std::vector<std::string> args = {CORVDESK_SIM_PATH,
                                     "--scenario",
                                     scenario_file.string(),
                                     "--record",
                                     (dir_ / "record.jsonl").string(),
                                     "--idle-exit",
                                     std::to_string(kSimIdleExit.count())};
    if (tls()) {
        // The directory passed here is the one where ca_file() expects ca.pem.
        args.push_back("--tls");
        args.push_back((dir_ / "tls").string());
    }
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    if (auto started = child_.start({.argv = std::move(args)}); !started) {
        error_ = started.error();
        return;
    }
    // Only a scenario with a "tws" key makes a second line worth waiting for; asking for two
    // without it would use up the whole start time-out.
    const bool with_tws = scenario.is_object() && scenario.contains("tws");
    const auto lines = read_lines(child_.output(), with_tws ? 2 : 1);
    if (!lines.empty()) port_ = port_of(lines[0]);
    if (with_tws && lines.size() > 1 && lines[1].starts_with("tws ")) tws_port_ = port_of(lines[1]);
    if (port_ == 0 || (with_tws && tws_port_ == 0)) {
        // Resetting the port keeps a half-started simulator from looking usable: with a first port
        // of 8080 but no TWS port, both the 0 and the error text report the failure.
        port_ = 0;
        error_ = "the simulator did not report its port";
    }
}

void SimProcess::kill() {
    // SIGKILL cannot be caught, so the simulator ends abruptly, with no chance to close its
    // connections in an orderly way.
    child_.stop(SIGKILL);
}

std::vector<nlohmann::json> SimProcess::tws_messages() const {
    std::vector<nlohmann::json> found;
    for (auto& entry : record_lines()) {
        // The empty default makes entries without a "kind", which are the plain requests, compare
        // unequal and drop out.
        if (entry.value("kind", "") == "tws-rx") found.push_back(std::move(entry));
    }
    return found;
}

std::vector<nlohmann::json> SimProcess::tws_messages(std::string_view name) const {
    std::vector<nlohmann::json> found;
    for (auto& entry : tws_messages()) {
        if (entry.value("name", "") == name) found.push_back(std::move(entry));
    }
    return found;
}

std::string SimProcess::base_url() const {
    return (tls() ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::string SimProcess::ca_file() const {
    return (dir_ / "tls" / "ca.pem").string();
}

std::vector<nlohmann::json> SimProcess::connections() const {
    std::vector<nlohmann::json> found;
    for (auto& entry : record_lines()) {
        if (entry.value("kind", "") == "connection") found.push_back(std::move(entry));
    }
    return found;
}

std::vector<nlohmann::json> SimProcess::record_lines() const {
    std::vector<nlohmann::json> lines;
    std::istringstream text(read_file(dir_ / "record.jsonl"));
    std::string line;
    while (std::getline(text, line)) {
        // With exceptions turned off, a line that is not valid JSON, such as one the simulator is
        // still writing, comes back as discarded and is skipped instead of failing the test.
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_discarded()) lines.push_back(std::move(entry));
    }
    return lines;
}

std::vector<RecordedRequest> SimProcess::requests() const {
    std::vector<RecordedRequest> found;
    for (const auto& entry : record_lines()) {
        if (entry.contains("kind")) continue;  // stream traffic
        RecordedRequest request;
        request.method = entry.value("method", "");
        request.path = entry.value("path", "");
        request.query = entry.value("query", "");
        request.body = entry.value("body", "");
        // Headers are stored as an array of [name, value] pairs, which keeps their order and any
        // repeated names.
        for (const auto& pair : entry.value("headers", nlohmann::json::array())) {
            request.headers.emplace_back(pair.at(0).get<std::string>(),
                                         pair.at(1).get<std::string>());
        }
        found.push_back(std::move(request));
    }
    return found;
}

std::vector<RecordedRequest> SimProcess::requests_to(std::string_view path) const {
    std::vector<RecordedRequest> found;
    for (auto& request : requests()) {
        // The match is exact and on the path alone; the query is held in its own field.
        if (request.path == path) found.push_back(std::move(request));
    }
    return found;
}

// Yields a loopback port that refuses connections, for tests of an unreachable server. The zeroed
// address asks for port 0, so the kernel picks a free one at bind and getsockname reads back
// which.
unsigned short closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);  // bound but never listening: connections are refused
    return ntohs(address.sin_port);
}

}  // namespace corvdesk::test
