/*
 * Runs openssl s_server on a loopback port with a certificate made just before by openssl req. The
 * constructor takes the steps in order: certificate, port, optional page file, server process,
 * wait for the ready line. port_ is set only at the very end, so after any earlier return ok() is
 * false and error_ says why. Key, certificate, page and log all lie in dir_, which is declared
 * before server_ and therefore removed only after the server has been stopped.
 */
#include "support/tls_page_server.hpp"

#include <fcntl.h>
#include <signal.h>

#include <chrono>
#include <vector>

#include "support/process.hpp"
#include "support/sim_process.hpp"

namespace corvdesk::test {

namespace {
constexpr std::chrono::seconds kStartTimeout{20};
}

TlsPageServer::TlsPageServer(std::optional<std::string> page_reply, int connections) {
    const std::string cert = cert_file();
    const std::string key = (dir_ / "key.pem").string();
    // -nodes leaves the key unencrypted, so no passphrase is asked for here or when s_server loads
    // it.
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
    // Both descriptors may close when the constructor returns, because the child got its own
    // copies at fork.
    const Fd no_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const std::string log = (dir_ / "s_server.log").string();
    const Fd log_file(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const auto started = server_.start({.argv = std::move(args),
                                        .working_dir = dir_.path(),
                                        .stdin_fd = no_input.get(),
                                        .stderr_fd = log_file.get()});
    if (!started) {
        error_ = started.error();
        return;
    }

    // s_server prints ACCEPT once it listens.
    const auto listening = [](const std::string& text) {
        return text.find("ACCEPT") != std::string::npos;
    };
    const std::string text = read_until(server_.output(), listening, kStartTimeout);
    // read_until also returns on a timeout or when the output closes, so its text is checked once
    // more.
    if (!listening(text)) {
        error_ = "openssl s_server did not start: " + text;
        return;
    }
    port_ = port;
}

}  // namespace corvdesk::test
