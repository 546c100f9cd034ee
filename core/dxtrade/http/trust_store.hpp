// The certificate authorities the HTTP client loaded for its TLS connection, handed on so the
// WebSocket's TLS verifies with the same store instead of reading the CA files a second time.
#pragma once

#include <memory>

struct x509_store_st;  // OpenSSL's X509_STORE; only the files that use OpenSSL look inside

namespace corvdesk::dxtrade {

// Empty until the client made a TLS connection (a plain http run never has one).
using SharedTrustStore = std::shared_ptr<x509_store_st>;

}  // namespace corvdesk::dxtrade
