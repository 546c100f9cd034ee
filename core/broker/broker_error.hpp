// The one error type of every broker operation and of both connect operations.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace corvdesk {

struct BrokerError {
    enum class Kind {
        ConfigError,
        LoginFailed,
        HttpError,
        WebSocketError,
        JsonError,
        IoError,
        LiveAccountGuard,
    };

    Kind kind = Kind::HttpError;
    std::string message;                // the text every kind but LiveAccountGuard carries
    std::string account_id;             // LiveAccountGuard only
    std::optional<bool> paper_money;    // LiveAccountGuard only

    static BrokerError config(std::string text) { return {Kind::ConfigError, std::move(text), {}, {}}; }
    static BrokerError login(std::string text) { return {Kind::LoginFailed, std::move(text), {}, {}}; }
    static BrokerError http(std::string text) { return {Kind::HttpError, std::move(text), {}, {}}; }
    static BrokerError websocket(std::string text) {
        return {Kind::WebSocketError, std::move(text), {}, {}};
    }
    static BrokerError json(std::string text) { return {Kind::JsonError, std::move(text), {}, {}}; }
    static BrokerError io(std::string text) { return {Kind::IoError, std::move(text), {}, {}}; }
    static BrokerError live_account_guard(std::string account, std::optional<bool> paper) {
        return {Kind::LiveAccountGuard, {}, std::move(account), paper};
    }

    // The printed form: "config error: ...", "HTTP error: ...", "live account guard: ...", with
    // server text escaped to stay on one line (one_line), but for a refused login's quoted reply.
    std::string to_string() const;

    bool operator==(const BrokerError&) const = default;
};

template <class T>
using BrokerResult = std::expected<T, BrokerError>;

}  // namespace corvdesk
