// TLS is always verified: a private certificate is trusted only through SSL_CERT_FILE, and only
// for the name it was made for.
#include <gtest/gtest.h>

#include "sim_fixture.hpp"
#include "support/tls_page_server.hpp"

namespace corvdesk::dxtrade {
namespace {

// The client is made inside the call, so an override that the caller already holds is in force
// when the client picks its certificates. The CSRF token and tracking id stay empty because the
// page needs neither.
std::expected<HttpReply, TransportError> get_page(const std::string& url) {
    Session session{url, "", "", HttpClient(), std::make_shared<CookieJar>()};
    return send_request(session, "GET", url + "/", "");
}

TEST(HttpTls, PrivateCertificateTrustedThroughSslCertFile) {
    test::TlsPageServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    // Must come before get_page, which makes the client.
    CertFileOverride trust(server.cert_file().c_str());
    auto reply = get_page("https://localhost:" + std::to_string(server.port()));
    ASSERT_TRUE(reply) << reply.error().description;
    EXPECT_EQ(reply->status, 200);
}

TEST(HttpTls, CertificateForAnotherNameIsRefused) {
    test::TlsPageServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    CertFileOverride trust(server.cert_file().c_str());
    // The certificate file is trusted here as in the test above. What differs is the host, an
    // address in place of localhost, so the refusal comes from the name.
    auto reply = get_page("https://127.0.0.1:" + std::to_string(server.port()));
    ASSERT_FALSE(reply);
    EXPECT_TRUE(contains(reply.error().description, "certificate")) << reply.error().description;
}

TEST(HttpTls, UntrustedCertificateIsRefused) {
    test::TlsPageServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    // Null clears the variable, so a value set outside the test run cannot make the certificate
    // trusted.
    CertFileOverride trust(nullptr);
    // The host is the one that succeeds in the first test, which leaves missing trust as the
    // reason for the refusal.
    auto reply = get_page("https://localhost:" + std::to_string(server.port()));
    ASSERT_FALSE(reply);
    EXPECT_TRUE(contains(reply.error().description, "certificate")) << reply.error().description;
}

}  // namespace
}  // namespace corvdesk::dxtrade
