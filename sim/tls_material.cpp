/*
 * Supplies the PEM files for a local TLS server, making a throwaway certificate authority and a
 * server certificate signed by it when the folder has none. ensure_tls_material decides between
 * reusing, refusing and creating; create_material makes two P-256 keys, then the CA, then the
 * leaf, and writes the results through write_pem. The order matters, as the leaf takes its issuer
 * name, key identifier and signature from the finished CA. Failures travel up as text in
 * std::expected, with OpenSSL's own reason added where it has one.
 */
#include "tls_material.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace sim {

namespace {

namespace fs = std::filesystem;

constexpr long kValidDays = 30;

// These deleters let the many early returns below release OpenSSL objects without cleanup code.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// ERR_get_error takes the oldest entry off the thread's error queue and gives 0 when the queue is
// empty; then `what` is returned alone.
std::string openssl_error(const std::string& what) {
    const unsigned long code = ERR_get_error();
    char text[256] = {};
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    return what + (code != 0 ? std::string(": ") + text : std::string());
}

// Builds the extension from OpenSSL's configuration syntax, such as "critical,CA:TRUE,pathlen:0".
// The context gives it both certificates, since "hash" is computed from the subject's public key
// and "keyid" is copied from the issuer's key identifier. The public key must therefore be set
// before this is called.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (extension == nullptr) return false;
    // X509_add_ext stores a copy, at the end for -1, so the extension is freed whether or not
    // adding worked.
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A random positive 127-bit serial, as certificate authorities use.
bool set_random_serial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    // Clears the top bit, so 0xff becomes 0x7f: ASN.1 integers are signed, and a set bit would
    // cost an extra leading zero byte.
    bytes[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (number == nullptr) return false;
    // Writes straight into the serial number the certificate owns, so only the BIGNUM has to be
    // freed.
    const bool set = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
    BN_free(number);
    return set;
}

// A certificate for `key` named `common_name`, without extensions or signature yet; `issuer`
// null makes it self-issued.
Cert new_certificate(EVP_PKEY* key, const char* common_name, X509* issuer) {
    Cert cert(X509_new());
    // X.509 versions count from zero: 2 means version 3, the one that allows extensions. An empty
    // Cert tells the caller that a step failed.
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !set_random_serial(cert.get())) return {};
    // Valid from an hour ago, so a clock a little behind does not refuse it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // Offsets are in seconds from now: 30 * 24 * 3600 = 2592000. With the hour before, the
    // certificate spans 30 days and one hour.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidDays * 24 * 3600);
    if (X509_set_pubkey(cert.get(), key) != 1) return {};
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("corvdesk-sim"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // The subject name is edited in place above, so it must be complete before a self-issued
    // certificate copies it as its issuer.
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    return cert;
}

std::expected<Cert, std::string> make_ca(EVP_PKEY* key) {
    Cert cert = new_certificate(key, "corvdesk-sim private CA", nullptr);
    if (!cert) return std::unexpected(openssl_error("cannot build the CA certificate"));
    X509* c = cert.get();
    // pathlen:0 lets this CA sign end certificates but no further CA. Signing comes last because
    // the signature covers the extensions; X509_sign returns the signature's size, so 0 means
    // failure.
    if (!add_extension(c, c, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
        !add_extension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !add_extension(c, c, NID_subject_key_identifier, "hash") ||
        X509_sign(c, key, EVP_sha256()) == 0) {
        return std::unexpected(openssl_error("cannot sign the CA certificate"));
    }
    return cert;
}

std::expected<Cert, std::string> make_leaf(EVP_PKEY* key, X509* ca, EVP_PKEY* ca_key) {
    Cert cert = new_certificate(key, "127.0.0.1", ca);
    if (!cert) return std::unexpected(openssl_error("cannot build the server certificate"));
    X509* c = cert.get();
    if (!add_extension(c, ca, NID_basic_constraints, "critical,CA:FALSE") ||
        !add_extension(c, ca, NID_key_usage, "critical,digitalSignature") ||
        !add_extension(c, ca, NID_ext_key_usage, "serverAuth") ||
        !add_extension(c, ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
        !add_extension(c, ca, NID_authority_key_identifier, "keyid:always") ||
        X509_sign(c, ca_key, EVP_sha256()) == 0) {
        return std::unexpected(openssl_error("cannot sign the server certificate"));
    }
    return cert;
}

// Writes `write(bio)` to `path`, which is made readable by its owner only before anything is in
// it when `private_file`.
template <class Write>
std::expected<void, std::string> write_pem(const fs::path& path, bool private_file, Write write) {
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    std::error_code ec;
    if (private_file) {
        // This has to come before the BIO opens the file: opening with "wb" empties an existing
        // file but keeps its permissions.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ec);
        if (ec) return std::unexpected("cannot restrict " + path.string() + ": " + ec.message());
    }
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.string().c_str(), "wb"));
    if (!bio || write(bio.get()) != 1) {
        return std::unexpected(openssl_error("cannot write " + path.string()));
    }
    return {};
}

// The CA's private key is never written and is gone when this returns, so no further certificate
// can be signed under the same ca.pem.
std::expected<void, std::string> create_material(const TlsFiles& files) {
    Key ca_key(EVP_EC_gen("P-256"));
    Key leaf_key(EVP_EC_gen("P-256"));
    if (!ca_key || !leaf_key) return std::unexpected(openssl_error("cannot make a key"));
    auto ca = make_ca(ca_key.get());
    if (!ca) return std::unexpected(ca.error());
    auto leaf = make_leaf(leaf_key.get(), ca->get(), ca_key.get());
    if (!leaf) return std::unexpected(leaf.error());
    // The key first: a folder with all three files is taken as complete.
    auto written = write_pem(files.key_file, true, [&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, leaf_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    if (written) {
        written = write_pem(files.cert_file, false,
                            [&](BIO* bio) { return PEM_write_bio_X509(bio, leaf->get()); });
    }
    if (written) {
        written = write_pem(files.ca_file, false,
                            [&](BIO* bio) { return PEM_write_bio_X509(bio, ca->get()); });
    }
    return written;
}

}  // namespace

std::expected<TlsFiles, std::string> ensure_tls_material(const fs::path& dir) {
    const TlsFiles files{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    std::error_code ec;
    std::vector<std::string> present;
    for (const auto* path : {&files.ca_file, &files.cert_file, &files.key_file}) {
        if (fs::exists(*path, ec)) present.push_back(path->filename().string());
    }
    if (present.size() == 3) return files;
    // A partial set is refused rather than completed, since new files would not match the old
    // ones. With only server.key there, the message names it and nothing is changed.
    if (!present.empty()) {
        return std::unexpected(dir.string() + " holds " + present.front() +
                               " but not all of ca.pem, server.pem and server.key; remove it or "
                               "name an empty folder");
    }
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) return std::unexpected("cannot create " + dir.string() + ": " + ec.message());
        // Only a folder made here has its permissions changed; one that already existed keeps its
        // own.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    if (auto created = create_material(files); !created) return std::unexpected(created.error());
    return files;
}

}  // namespace sim
