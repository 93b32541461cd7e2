// The Secret Service behind the keychain, as a loadable module (see
// security/FMKeychainCalls.h): libsecret is linked here only.
#include "security/FMKeychainCalls.h"

#include <libsecret/secret.h>

namespace {

// The schema name takes part in matching, as do both attributes: changing one of them would leave
// items already stored unfound. The null name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "quib.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

bool store(const char* service, const char* value) {
    GError* error = nullptr;
    // The service name serves as label and as both attributes, so storing again under it replaces
    // the earlier item. The last nullptr ends the variadic list.
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, service, value, nullptr,
                                                   &error, "service", service, "account", service, nullptr);
    if (error) g_error_free(error);
    return ok && !error;
}

// Null means either no such item or an error. Other results belong to the caller, who gives them
// back through release.
char* lookup(const char* service) {
    GError* error = nullptr;
    gchar* value =
        secret_password_lookup_sync(schema(), nullptr, &error, "service", service, "account", service, nullptr);
    if (error) {
        g_error_free(error);
        if (value) secret_password_free(value);
        return nullptr;
    }
    return value;
}

void release(char* text) {
    if (text) secret_password_free(text);
}

// The outcome is dropped, so callers cannot tell a removed item from a failure.
void clear(const char* service) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service, "account", service, nullptr);
    if (error) g_error_free(error);
}

// The functions are matched to the table's fields by position.
const FMKeychainCalls calls{kFMKeychainCallsVersion, store, lookup, release, clear};

} // namespace

// C linkage and default visibility keep the symbol findable by its plain name once the module is
// loaded.
extern "C" __attribute__((visibility("default"))) const FMKeychainCalls* quib_keychain_calls() { return &calls; }
