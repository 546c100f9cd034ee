#include "support/tls_page_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "support/process.hpp"
#include "support/sim_process.hpp"

extern char** environ;

namespace corvdesk::test {

namespace {
constexpr std::chrono::seconds kStartTimeout{20};
}

TlsPageServer::TlsPageServer(std::optional<std::string> page_reply, int connections) {
    const std::string cert = cert_file();
    const std::string key = (dir_ / "key.pem").string();
    const auto made = run_process({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                   "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
                                   cert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                                   "subjectAltName=DNS:localhost"});
    if (made.exit_code != 0) {
        error_ = "openssl req failed: " + made.err + made.spawn_error;
        return;
    }

    const unsigned short port = closed_port();
    if (page_reply) dir_.write("page", *page_reply);
    // -HTTP serves files of the working folder as whole replies; -www a status page.
    const std::string mode = page_reply ? "-HTTP" : "-www";
    std::vector<std::string> args = {"openssl",
                                     "s_server",
                                     "-accept",
                                     "127.0.0.1:" + std::to_string(port),
                                     "-cert",
                                     cert,
                                     "-key",
                                     key,
                                     mode,
                                     "-naccept",
                                     std::to_string(connections)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) {
        error_ = "pipe failed";
        return;
    }
    const std::string log = (dir_ / "s_server.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.path().c_str());
    const int spawned = ::posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(out[0]);
        error_ = "cannot start openssl s_server";
        return;
    }

    // s_server prints ACCEPT once it listens.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (text.find("ACCEPT") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{out[0], POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (text.find("ACCEPT") == std::string::npos) {
        error_ = "openssl s_server did not start: " + text;
        return;
    }
    port_ = port;
}

TlsPageServer::~TlsPageServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

}  // namespace corvdesk::test
