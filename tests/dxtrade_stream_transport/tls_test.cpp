// TLS against a real local TLS server (openssl s_server) with a private certificate for
// "localhost": trust comes from the system store or SSL_CERT_FILE, and the name must match.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/dxtrade/stream/stream_connection.hpp"
#include "support/process.hpp"
#include "support/sim_process.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace corvdesk::dxtrade {
namespace {

using Clock = std::chrono::steady_clock;

// Answers every TLS connection with a plain HTTP page, so a client that gets past TLS sees a
// declined upgrade rather than a TLS error.
class TlsPageServer {
  public:
    explicit TlsPageServer(const test::TempDir& dir) { start(dir); }
    ~TlsPageServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    TlsPageServer(const TlsPageServer&) = delete;
    TlsPageServer& operator=(const TlsPageServer&) = delete;

    unsigned short port() const { return port_; }
    const std::string& cert_file() const { return cert_; }

  private:
    void start(const test::TempDir& dir) {
        cert_ = (dir / "cert.pem").string();
        const std::string key = (dir / "key.pem").string();
        const auto made = test::run_process(
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key, "-out", cert_, "-days", "2", "-subj", "/CN=localhost",
             "-addext", "subjectAltName=DNS:localhost"});
        ASSERT_EQ(made.exit_code, 0) << made.err << made.spawn_error;

        port_ = test::closed_port();
        std::vector<std::string> args = {
            "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_),
            "-cert",   cert_,      "-key",    key,
            "-www",    "-naccept", "1"};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string server_log = (dir / "s_server.log").string();
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, server_log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int spawned =
            ::posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) pid_ = -1;
        ASSERT_EQ(spawned, 0);

        // s_server prints ACCEPT once it listens.
        std::string text;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (text.find("ACCEPT") == std::string::npos && Clock::now() < deadline) {
            pollfd pfd{out[0], POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        ASSERT_NE(text.find("ACCEPT"), std::string::npos) << text;
    }

    pid_t pid_ = -1;
    unsigned short port_ = 0;
    std::string cert_;
};

TEST(StreamTls, APrivateCertificateTrustedThroughSslCertFileGetsPastTls) {
    test::TempDir dir;
    TlsPageServer server(dir);
    ::setenv("SSL_CERT_FILE", server.cert_file().c_str(), 1);
    auto connection = connect_stream("https://localhost:" + std::to_string(server.port()), "");
    ASSERT_FALSE(connection);
    // The page server declines the upgrade: TLS itself went through.
    EXPECT_TRUE(connection.error().message.starts_with("HTTP error: 200"))
        << connection.error().message;
}

TEST(StreamTls, ACertificateForAnotherNameIsRefused) {
    test::TempDir dir;
    TlsPageServer server(dir);
    ::setenv("SSL_CERT_FILE", server.cert_file().c_str(), 1);
    auto connection = connect_stream("https://127.0.0.1:" + std::to_string(server.port()), "");
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, BrokerError::Kind::WebSocketError);
    EXPECT_TRUE(connection.error().message.starts_with("TLS error: "))
        << connection.error().message;
    EXPECT_NE(connection.error().message.find("mismatch"), std::string::npos)
        << connection.error().message;
}

TEST(StreamTls, AnUntrustedCertificateIsRefused) {
    test::TempDir dir;
    TlsPageServer server(dir);
    ::unsetenv("SSL_CERT_FILE");
    auto connection = connect_stream("https://localhost:" + std::to_string(server.port()), "");
    ASSERT_FALSE(connection);
    EXPECT_TRUE(connection.error().message.starts_with("TLS error: "))
        << connection.error().message;
    EXPECT_NE(connection.error().message.find("self-signed"), std::string::npos)
        << connection.error().message;
}

}  // namespace
}  // namespace corvdesk::dxtrade
