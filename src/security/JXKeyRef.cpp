/*
 * Hands a raw OpenSSL key to shared ownership; null stays "no key".
 */
#include "security/JXKeyRef.h"

#include <openssl/evp.h>

JXKeyRef JXKeyRef::adopt(EVP_PKEY* key, bool hasPrivateKey) {
    JXKeyRef ref;
    if (key) {
        ref.key_.reset(key, EVP_PKEY_free);
        ref.private_ = hasPrivateKey;
    }
    return ref;
}
