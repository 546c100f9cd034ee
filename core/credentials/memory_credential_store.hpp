// A credential store held in memory, for tests: entries in a map, and failures that can be
// planted per entry to exercise the callers' error paths.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/credentials/credential_store.hpp"

namespace corvdesk {

class MemoryCredentialStore : public CredentialStore {
  public:
    CredentialResult<void> store(std::string_view entry, std::string_view secret) override;
    CredentialResult<std::string> read(std::string_view entry) override;
    CredentialResult<bool> remove(std::string_view entry) override;

    // The next and every later store/read of `entry` fails with `error`.
    void fail_store(std::string_view entry, CredentialError error);
    void fail_read(std::string_view entry, CredentialError error);

    std::optional<std::string> entry(std::string_view name) const;
    std::size_t size() const { return entries_.size(); }

  private:
    std::map<std::string, std::string, std::less<>> entries_;
    std::map<std::string, CredentialError, std::less<>> store_failures_;
    std::map<std::string, CredentialError, std::less<>> read_failures_;
};

}  // namespace corvdesk
