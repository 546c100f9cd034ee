#include "core/broker/broker_error.hpp"

#include <fmt/format.h>

namespace corvdesk {

std::string BrokerError::to_string() const {
    switch (kind) {
        case Kind::ConfigError:
            return fmt::format("config error: {}", message);
        case Kind::LoginFailed:
            return fmt::format("login failed: {}", message);
        case Kind::HttpError:
            return fmt::format("HTTP error: {}", message);
        case Kind::WebSocketError:
            return fmt::format("WebSocket error: {}", message);
        case Kind::JsonError:
            return fmt::format("JSON error: {}", message);
        case Kind::IoError:
            return fmt::format("IO error: {}", message);
        case Kind::LiveAccountGuard: {
            const char* paper = !paper_money ? "None" : *paper_money ? "Some(true)" : "Some(false)";
            return fmt::format(
                "live account guard: account {} is not a paper account (paperMoney={}). Set "
                "allow_live = true to trade on live accounts.",
                account_id, paper);
        }
    }
    return message;
}

}  // namespace corvdesk
