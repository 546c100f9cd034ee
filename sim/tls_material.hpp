// The simulator's TLS identity: a private certificate authority and a server certificate for
// 127.0.0.1 and localhost signed by it, kept in a folder the caller names.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace sim {

// The three files of a TLS folder. Clients trust `ca_file` (for example through SSL_CERT_FILE);
// the CA's own key is never written, so nothing else can be signed with it.
struct TlsFiles {
    std::filesystem::path ca_file;    // ca.pem
    std::filesystem::path cert_file;  // server.pem
    std::filesystem::path key_file;   // server.key, readable by its owner only
};

// Uses the files already in `dir` when all three are there; when none is, creates the folder
// (owner only) and writes a new CA and server certificate valid for 30 days. A folder with only
// some of them is an error, so nothing a user keeps there is overwritten.
std::expected<TlsFiles, std::string> ensure_tls_material(const std::filesystem::path& dir);

}  // namespace sim
