/*
 * Keeps entries in one map and planted failures in two others, one for writes and one for reads.
 * The store, read and remove calls look for a planted failure first and touch the entries only
 * when there is none.
 */
#include "core/credentials/memory_credential_store.hpp"

namespace corvdesk {

CredentialResult<void> MemoryCredentialStore::store(std::string_view entry,
                                                    std::string_view secret) {
    // A planted failure leaves any earlier value of the entry in place.
    if (auto failure = store_failures_.find(entry); failure != store_failures_.end()) {
        return std::unexpected(failure->second);
    }
    entries_.insert_or_assign(std::string(entry), std::string(secret));
    return {};
}

CredentialResult<std::string> MemoryCredentialStore::read(std::string_view entry) {
    if (auto failure = read_failures_.find(entry); failure != read_failures_.end()) {
        return std::unexpected(failure->second);
    }
    auto found = entries_.find(entry);
    if (found == entries_.end())
        return std::unexpected(CredentialError{CredentialError::Kind::NoEntry, {}});
    return found->second;
}

CredentialResult<bool> MemoryCredentialStore::remove(std::string_view entry) {
    // Deletion counts as a write: fail_store makes remove fail too, while fail_read does not.
    if (auto failure = store_failures_.find(entry); failure != store_failures_.end()) {
        return std::unexpected(failure->second);
    }
    auto found = entries_.find(entry);
    if (found == entries_.end()) return false;
    entries_.erase(found);
    return true;
}

void MemoryCredentialStore::fail_store(std::string_view entry, CredentialError error) {
    // Planting again for the same entry replaces the earlier error.
    store_failures_.insert_or_assign(std::string(entry), std::move(error));
}

void MemoryCredentialStore::fail_read(std::string_view entry, CredentialError error) {
    read_failures_.insert_or_assign(std::string(entry), std::move(error));
}

// Looks past planted failures, so a test can check what is held even while read is set to fail.
std::optional<std::string> MemoryCredentialStore::entry(std::string_view name) const {
    auto found = entries_.find(name);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

}  // namespace corvdesk
