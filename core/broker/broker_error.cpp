#include "core/broker/broker_error.hpp"

#include <fmt/format.h>

#include "core/diag/terminal_text.hpp"

namespace corvdesk {

std::string BrokerError::to_string() const {
    // What servers said (an error text, an account id) stays within the line the error is printed
    // in. A refused login's text is the one laid out over lines on purpose: the reply quoted as
    // indented JSON, whose strings are escaped by JSON itself.
    const std::string text = kind == Kind::LoginFailed ? message : one_line(message);
    switch (kind) {
        case Kind::ConfigError:
            return fmt::format("config error: {}", text);
        case Kind::LoginFailed:
            return fmt::format("login failed: {}", text);
        case Kind::HttpError:
            return fmt::format("HTTP error: {}", text);
        case Kind::WebSocketError:
            return fmt::format("WebSocket error: {}", text);
        case Kind::JsonError:
            return fmt::format("JSON error: {}", text);
        case Kind::IoError:
            return fmt::format("IO error: {}", text);
        case Kind::LiveAccountGuard: {
            // "paperMoney=Some(false)" / "None" is this error's documented text, kept as it is.
            const char* paper = !paper_money ? "None" : *paper_money ? "Some(true)" : "Some(false)";
            return fmt::format(
                "live account guard: account {} is not a paper account (paperMoney={}). Set "
                "allow_live = true to trade on live accounts.",
                one_line(account_id), paper);
        }
    }
    return text;
}

}  // namespace corvdesk
