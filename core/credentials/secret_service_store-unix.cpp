// The freedesktop Secret Service (GNOME Keyring, KWallet) through libsecret.
//
// Each entry is one item in the default collection, labelled "<entry>.corvdesk", found by two
// string attributes: "service" = "corvdesk" and "entry" = the entry name. By hand:
//   secret-tool lookup service corvdesk entry username
#include <libsecret/secret.h>

#include <string>

#include "core/credentials/credential_store.hpp"

namespace corvdesk {
namespace {

// Static storage keeps the returned pointer valid for the whole run. The {nullptr, ...} entry ends
// the attribute list. With SECRET_SCHEMA_NONE the schema name takes part in matching too, so
// renaming it would leave items already stored unfound.
const SecretSchema* credential_schema() {
    static const SecretSchema schema = {"corvdesk.Credential",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// No session bus shows as an I/O error; a bus without a Secret Service as "service unknown".
CredentialError classify(GError* error) {
    // The message is copied here because the error is freed below; a null message becomes an empty
    // string.
    CredentialError result{CredentialError::Kind::Other, error->message ? error->message : ""};
    if (error->domain == G_IO_ERROR ||
        (error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_SERVICE_UNKNOWN)) {
        result.kind = CredentialError::Kind::NoBackend;
    }
    // Takes ownership of the error: a caller must not touch or free it after this call.
    g_error_free(error);
    return result;
}

// Holds no state: every call goes to the service and blocks until it answers. The std::string
// copies are there because libsecret wants null-terminated text, which a string_view does not
// promise.
class SecretServiceStore : public CredentialStore {
  public:
    CredentialResult<void> store(std::string_view entry, std::string_view secret) override {
        const std::string name(entry);
        const std::string text(secret);
        // With an explicit length, g_utf8_validate also refuses a NUL byte, so a secret such as
        // "ab\0cd" is turned down here instead of being stored as "ab" through c_str(). An empty
        // secret passes.
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
            return std::unexpected(CredentialError{CredentialError::Kind::Other,
                                                   "the secret is not valid UTF-8 text"});
        }
        const std::string label = name + "." + std::string(kCredentialService);
        const std::string service(kCredentialService);
        GError* error = nullptr;
        // An item with the same two attributes is replaced, not duplicated; the label is only for
        // display. The final nullptr ends the variadic name and value pairs, whose names must be
        // those of the schema.
        secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   text.c_str(), nullptr, &error, "service", service.c_str(),
                                   "entry", name.c_str(), nullptr);
        if (error != nullptr) return std::unexpected(classify(error));
        return {};
    }

    CredentialResult<std::string> read(std::string_view entry) override {
        const std::string name(entry);
        const std::string service(kCredentialService);
        GError* error = nullptr;
        gchar* secret =
            secret_password_lookup_sync(credential_schema(), nullptr, &error, "service",
                                        service.c_str(), "entry", name.c_str(), nullptr);
        // Checked before the null test below, since a failed lookup also returns null and would
        // otherwise pass for a missing entry.
        if (error != nullptr) {
            if (secret != nullptr) secret_password_free(secret);
            return std::unexpected(classify(error));
        }
        if (secret == nullptr)
            return std::unexpected(CredentialError{CredentialError::Kind::NoEntry, {}});
        std::string text(secret);
        secret_password_free(secret);  // wipes the copy libsecret kept
        return text;
    }

    CredentialResult<bool> remove(std::string_view entry) override {
        const std::string name(entry);
        const std::string service(kCredentialService);
        GError* error = nullptr;
        // FALSE without an error means that nothing matched, so removing an absent entry yields
        // false, where read reports NoEntry.
        const gboolean removed =
            secret_password_clear_sync(credential_schema(), nullptr, &error, "service",
                                       service.c_str(), "entry", name.c_str(), nullptr);
        if (error != nullptr) return std::unexpected(classify(error));
        return removed != FALSE;
    }
};

}  // namespace

// Built on the first call, which C++ makes thread-safe, and shared by all callers; the reference
// stays good until static destruction.
CredentialStore& platform_credential_store() {
    static SecretServiceStore store;
    return store;
}

}  // namespace corvdesk
