// Windows Credential Manager: one generic credential per entry, target "<entry>.corvdesk",
// user name = the entry name, the secret as UTF-16LE without a terminator.
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <cstring>
#include <string>

#include "core/credentials/credential_store.hpp"

namespace corvdesk {
namespace {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                     static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
    return wide;
}

bool narrow(const wchar_t* text, std::size_t length, std::string& out) {
    out.clear();
    if (length == 0) return true;
    int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length),
                                    nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    out.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), out.data(),
                        bytes, nullptr, nullptr);
    return true;
}

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) narrow(buffer, length, text);
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text + " (Windows error " + std::to_string(code) + ")";
}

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
        std::wstring target = target_name(entry);
        std::wstring user = widen(entry);
        std::wstring wide_secret = widen(secret);
        if (!secret.empty() && wide_secret.empty()) {
            return std::unexpected(CredentialError{CredentialError::Kind::Other,
                                                   "the secret is not valid UTF-8 text"});
        }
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
        BOOL ok = CredWriteW(&credential, 0);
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
        const DWORD size = credential->CredentialBlobSize;
        std::string text;
        bool valid = size % sizeof(wchar_t) == 0;
        if (valid && size > 0) {
            std::wstring wide(size / sizeof(wchar_t), L'\0');
            std::memcpy(wide.data(), credential->CredentialBlob, size);
            valid = narrow(wide.data(), wide.size(), text);
            SecureZeroMemory(wide.data(), size);
        }
        CredFree(credential);
        if (!valid) {
            return std::unexpected(CredentialError{CredentialError::Kind::Other,
                                                   "the stored secret is not valid UTF-16"});
        }
        return text;
    }

    CredentialResult<bool> remove(std::string_view entry) override {
        std::wstring target = target_name(entry);
        if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return true;
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) return false;
        return std::unexpected(classify(code));
    }
};

}  // namespace

CredentialStore& platform_credential_store() {
    static WindowsCredentialStore store;
    return store;
}

}  // namespace corvdesk
