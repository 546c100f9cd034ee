// TLS is always verified: a private certificate is trusted only through SSL_CERT_FILE, and only
// for the name it was made for.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sim_fixture.hpp"
#include "support/tls_page_server.hpp"

namespace corvdesk::dxtrade {
namespace {

// Sets or clears SSL_CERT_FILE for one test and restores the previous state.
class CertFileOverride {
  public:
    explicit CertFileOverride(const char* value) {
        if (const char* old = std::getenv("SSL_CERT_FILE")) saved_ = old;
        if (value != nullptr) {
            ::setenv("SSL_CERT_FILE", value, 1);
        } else {
            ::unsetenv("SSL_CERT_FILE");
        }
    }
    ~CertFileOverride() {
        if (saved_) {
            ::setenv("SSL_CERT_FILE", saved_->c_str(), 1);
        } else {
            ::unsetenv("SSL_CERT_FILE");
        }
    }

  private:
    std::optional<std::string> saved_;
};

std::expected<HttpReply, TransportError> get_page(const std::string& url) {
    Session session{url, "", "", HttpClient(), std::make_shared<CookieJar>()};
    return send_request(session, "GET", url + "/", "");
}

TEST(HttpTls, PrivateCertificateTrustedThroughSslCertFile) {
    test::TlsPageServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    CertFileOverride trust(server.cert_file().c_str());
    auto reply = get_page("https://localhost:" + std::to_string(server.port()));
    ASSERT_TRUE(reply) << reply.error().description;
    EXPECT_EQ(reply->status, 200);
}

TEST(HttpTls, CertificateForAnotherNameIsRefused) {
    test::TlsPageServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    CertFileOverride trust(server.cert_file().c_str());
    auto reply = get_page("https://127.0.0.1:" + std::to_string(server.port()));
    ASSERT_FALSE(reply);
    EXPECT_TRUE(contains(reply.error().description, "certificate")) << reply.error().description;
}

TEST(HttpTls, UntrustedCertificateIsRefused) {
    test::TlsPageServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    CertFileOverride trust(nullptr);
    auto reply = get_page("https://localhost:" + std::to_string(server.port()));
    ASSERT_FALSE(reply);
    EXPECT_TRUE(contains(reply.error().description, "certificate")) << reply.error().description;
}

}  // namespace
}  // namespace corvdesk::dxtrade
