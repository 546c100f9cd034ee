#include "core/credentials/credential_store.hpp"

namespace corvdesk {
namespace {

// Store messages can span lines (D-Bus errors do); the description must stay one line.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace

std::string CredentialError::description() const {
    switch (kind) {
        case Kind::NoBackend:
            return detail.empty() ? "No credential store is available"
                                  : "No credential store is available: " + one_line(detail);
        case Kind::NoEntry:
            return "No matching entry found in the credential store";
        case Kind::Other:
            break;
    }
    return detail.empty() ? "Credential store error"
                          : "Credential store error: " + one_line(detail);
}

}  // namespace corvdesk
