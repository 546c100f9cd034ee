// The account a connector's operations act on, read by its background threads while a switch
// may change it: one value behind its own read-write lock.
#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace corvdesk {

class CurrentAccount {
  public:
    CurrentAccount() = default;
    explicit CurrentAccount(std::optional<std::string> id) : id_(std::move(id)) {}

    std::optional<std::string> get() const {
        std::shared_lock lock(mutex_);
        return id_;
    }
    void set(std::optional<std::string> id) {
        std::unique_lock lock(mutex_);
        id_ = std::move(id);
    }

  private:
    mutable std::shared_mutex mutex_;
    std::optional<std::string> id_;
};

}  // namespace corvdesk
