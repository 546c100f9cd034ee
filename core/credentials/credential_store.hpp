// The broker login lives in the operating system's credential store, never in the config file.
// Entries are addressed by an entry name under the one service "corvdesk".
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace corvdesk {

inline constexpr std::string_view kCredentialService = "corvdesk";
inline constexpr std::string_view kUsernameEntry = "username";
inline constexpr std::string_view kPasswordEntry = "password";

struct CredentialError {
    enum class Kind {
        NoBackend,  // no credential store is reachable from this process
        NoEntry,    // the store works but holds no such entry
        Other,      // anything else; `detail` carries the store's own words
    };

    Kind kind = Kind::Other;
    std::string detail;

    // One line for the user. Never contains a secret.
    std::string description() const;

    bool operator==(const CredentialError&) const = default;
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    // Writes or overwrites the entry.
    virtual CredentialResult<void> store(std::string_view entry, std::string_view secret) = 0;
    virtual CredentialResult<std::string> read(std::string_view entry) = 0;
    // Deletes the entry; true when there was one to delete.
    virtual CredentialResult<bool> remove(std::string_view entry) = 0;
};

// The platform's store: Windows Credential Manager, or the freedesktop Secret Service.
CredentialStore& platform_credential_store();

}  // namespace corvdesk
