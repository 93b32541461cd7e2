#pragma once

#include <cstdint>

// The Secret Service calls, built into a module of their own
// (security/module), loaded by the keychain's worker thread on its first
// call: the service's client libraries are then not mapped by the launch.
// Plain C types only, so the module needs no symbol of the application.
struct FMKeychainCalls {
    uint32_t version; // kFMKeychainCallsVersion
    // Stores `value` for `service` (as service and account); false on failure.
    bool (*store)(const char* service, const char* value);
    // The stored text or null (nothing stored, or a failure); free it with
    // release().
    char* (*lookup)(const char* service);
    void (*release)(char* text);
    // Removes what is stored for `service`.
    void (*clear)(const char* service);
};

// Raised whenever the table changes; a module of another version is refused.
inline constexpr uint32_t kFMKeychainCallsVersion = 1;
using FMKeychainCallsGetter = const FMKeychainCalls* (*)();
inline constexpr char kFMKeychainCallsGetter[] = "quib_keychain_calls";
