// TLS against a real local TLS server (openssl s_server) with a private certificate for
// "localhost": trust comes from the system store or SSL_CERT_FILE, and the name must match. The
// server answers with a plain HTTP page, so a client that gets past TLS sees a declined upgrade
// rather than a TLS error.
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/dxtrade/stream/stream_connection.hpp"
#include "support/tls_page_server.hpp"

namespace corvdesk::dxtrade {
namespace {

TEST(StreamTls, APrivateCertificateTrustedThroughSslCertFileGetsPastTls) {
    test::TlsPageServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    ::setenv("SSL_CERT_FILE", server.cert_file().c_str(), 1);
    auto connection = connect_stream("https://localhost:" + std::to_string(server.port()), "");
    ASSERT_FALSE(connection);
    // The page server declines the upgrade: TLS itself went through.
    EXPECT_TRUE(connection.error().message.starts_with("HTTP error: 200"))
        << connection.error().message;
}

TEST(StreamTls, ACertificateForAnotherNameIsRefused) {
    test::TlsPageServer server;
    ASSERT_TRUE(server.ok()) << server.error();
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
    test::TlsPageServer server;
    ASSERT_TRUE(server.ok()) << server.error();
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
