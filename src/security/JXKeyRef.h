#pragma once

#include <openssl/types.h>

#include <memory>

// A reference to an asymmetric key (RSA or EC), shared by whoever holds it.
// A default-constructed reference is "no key".
class JXKeyRef {
public:
    JXKeyRef() = default;
    // Takes ownership of the key.
    static JXKeyRef adopt(EVP_PKEY* key, bool hasPrivateKey);

    bool isNull() const { return !key_; }
    explicit operator bool() const { return bool(key_); }
    EVP_PKEY* get() const { return key_.get(); }
    // Whether the private half is present (else a public key only).
    bool isPrivate() const { return key_ && private_; }

private:
    std::shared_ptr<EVP_PKEY> key_;
    bool private_ = false;
};
