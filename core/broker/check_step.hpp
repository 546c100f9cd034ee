// One step of the set-up check (`corvdesk-cli check`): what was looked at and how it went. The
// connectors report their steps (the way to the broker) in these terms, so the front end prints
// every step alike without knowing either connector.
#pragma once

#include <functional>
#include <string>

namespace corvdesk {

struct CheckStep {
    enum class Result { Ok, Failed, Skipped };

    std::string name;  // "TCP connection"
    Result result = Result::Ok;
    // What was found (ok), why it failed (failed) or why it could not run (skipped).
    std::string detail;

    static CheckStep ok(std::string name, std::string detail = {}) {
        return {std::move(name), Result::Ok, std::move(detail)};
    }
    static CheckStep failed(std::string name, std::string reason) {
        return {std::move(name), Result::Failed, std::move(reason)};
    }
    static CheckStep skipped(std::string name, std::string reason) {
        return {std::move(name), Result::Skipped, std::move(reason)};
    }

    bool operator==(const CheckStep&) const = default;
};

// Receives each step as soon as it has run, so a slow step shows the ones before it.
using CheckReport = std::function<void(const CheckStep&)>;

struct Config;

// A connector's steps from the configuration to the broker's door, without logging in.
using ReachCheck = std::function<void(const Config&, const CheckReport&)>;

}  // namespace corvdesk
