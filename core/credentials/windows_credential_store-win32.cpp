// Windows Credential Manager: one generic credential per entry, target "<entry>.corvdesk",
// user name = the entry name, the secret as UTF-16LE without a terminator.
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <cstring>
#include <optional>
#include <string>

#include "core/credentials/credential_store.hpp"
#include "core/util/windows_text.hpp"

namespace corvdesk {
namespace {

// Text that is not valid UTF-8 becomes empty.
std::wstring widen(std::string_view utf8) {
    return utf16_from_utf8(utf8).value_or(std::wstring());
}

// Keeps the number next to the system's wording: code 5 ends in "(Windows error 5)".
std::string system_message(DWORD code) {
    return windows_error_message(code) + " (Windows error " + std::to_string(code) + ")";
}

// Expects the code taken right after the failing call, before another API call can replace it. A
// missing entry carries no message; the other kinds do.
CredentialError classify(DWORD code) {
    switch (code) {
        case ERROR_NOT_FOUND:
            return {CredentialError::Kind::NoEntry, {}};
        case ERROR_NO_SUCH_LOGON_SESSION:
            return {CredentialError::Kind::NoBackend, system_message(code)};
        default:
            return {CredentialError::Kind::Other, system_message(code)};
    }
}

std::wstring target_name(std::string_view entry) {
    return widen(std::string(entry) + "." + std::string(kCredentialService));
}

class WindowsCredentialStore : public CredentialStore {
  public:
    CredentialResult<void> store(std::string_view entry, std::string_view secret) override {
        // These strings are not const because CREDENTIALW takes mutable pointers, and they must
        // outlive CredWriteW, which reads through them.
        std::wstring target = target_name(entry);
        std::wstring user = widen(entry);
        std::wstring wide_secret = widen(secret);
        // widen gives an empty string both for empty input and for invalid UTF-8; only a non-empty
        // secret that came out empty is an error.
        if (!secret.empty() && wide_secret.empty()) {
            return std::unexpected(CredentialError{CredentialError::Kind::Other,
                                                   "the secret is not valid UTF-8 text"});
        }
        // The limit counts bytes, not characters: an 8-letter ASCII secret takes 16, and a
        // character outside the basic plane takes 4.
        const DWORD blob_size = static_cast<DWORD>(wide_secret.size() * sizeof(wchar_t));
        if (blob_size > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
            return std::unexpected(
                CredentialError{CredentialError::Kind::Other, "the secret is too long to store"});
        }
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target.data();
        credential.UserName = user.data();
        credential.CredentialBlobSize = blob_size;
        credential.CredentialBlob =
            blob_size ? reinterpret_cast<LPBYTE>(wide_secret.data()) : nullptr;
        // Kept on this machine only; it does not roam with a domain profile.
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        // Replaces a credential of the same target and type, so storing twice leaves one entry.
        BOOL ok = CredWriteW(&credential, 0);
        // Comes before the result is looked at, so the UTF-16 copy is wiped whether or not the
        // write worked. It leaves the last-error value alone for GetLastError below.
        SecureZeroMemory(wide_secret.data(), wide_secret.size() * sizeof(wchar_t));
        if (!ok) return std::unexpected(classify(GetLastError()));
        return {};
    }

    CredentialResult<std::string> read(std::string_view entry) override {
        std::wstring target = target_name(entry);
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
            return std::unexpected(classify(GetLastError()));
        }
        // Kept in a local because the parity check below runs after CredFree has released the
        // structure.
        const DWORD size = credential->CredentialBlobSize;
        // Rounds down to whole units: a 7-byte blob gives 3 units and 6 copied bytes, which keeps
        // memcpy inside both buffers. The odd size is refused further down.
        std::wstring wide(size / sizeof(wchar_t), L'\0');
        if (size > 0)
            std::memcpy(wide.data(), credential->CredentialBlob, wide.size() * sizeof(wchar_t));
        CredFree(credential);
        std::optional<std::string> text =
            size % sizeof(wchar_t) == 0 ? utf8_from_utf16(wide) : std::nullopt;
        // Wiped before the check, so both the error and the success path leave the wide copy
        // cleared.
        SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
        if (!text) {
            return std::unexpected(CredentialError{CredentialError::Kind::Other,
                                                   "the stored secret is not valid UTF-16"});
        }
        return std::move(*text);
    }

    CredentialResult<bool> remove(std::string_view entry) override {
        std::wstring target = target_name(entry);
        if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return true;
        const DWORD code = GetLastError();
        // Handled before classify, which would turn it into a NoEntry error; here an absent entry
        // is a plain false.
        if (code == ERROR_NOT_FOUND) return false;
        return std::unexpected(classify(code));
    }
};

}  // namespace

// One instance for the process, created on first use; callers borrow it and must not delete it.
CredentialStore& platform_credential_store() {
    static WindowsCredentialStore store;
    return store;
}

}  // namespace corvdesk
