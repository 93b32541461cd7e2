// The crypto library is opened on its first call instead of with the
// executable: mapping and relocating it (and binding its three thousand
// imports) was a fixed share of every launch, while nothing before the login
// window needs it. Each function used here gets an entry point of the same
// name that jumps through a slot; the slot first holds a resolver with the
// function's own signature, which opens the library, finds the function,
// stores it in the slot and calls it, so later calls cost one indirect jump.
//
// A function used anywhere in the build and missing from the list below is a
// link error, never a silent fallback. Built only where the entry points'
// jump is written for (x86-64 ELF); elsewhere the library is linked as usual.
#include "foundation/FMCryptoEntryPoints.h"

#ifndef QUIB_LAZY_CRYPTO

bool FMCryptoEntryPoints::opensOnFirstCall() { return false; }
bool FMCryptoEntryPoints::libraryLoaded() { return true; }

#else

#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/params.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<bool> g_opened{false};

void* library() {
    static void* const handle = [] {
        void* h = dlopen(QUIB_CRYPTO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            // Installed with the application; without it nothing can be signed or read.
            std::fprintf(stderr, "quib: the crypto library %s cannot be loaded: %s\n", QUIB_CRYPTO_LIBRARY,
                         dlerror());
            std::abort();
        }
        g_opened.store(true);
        return h;
    }();
    return handle;
}

void* resolve(const char* name) {
    void* function = dlsym(library(), name);
    if (!function) {
        std::fprintf(stderr, "quib: %s is missing from the crypto library %s\n", name, QUIB_CRYPTO_LIBRARY);
        std::abort();
    }
    return function;
}

// The function, stored in its slot so later calls jump straight to it.
void* bind(const char* name, void** slot) {
    void* function = resolve(name);
    __atomic_store_n(slot, function, __ATOMIC_RELEASE);
    return function;
}

template <typename F>
struct Entry;

template <typename R, typename... A>
struct Entry<R (*)(A...)> {
    template <const char* Name, void** Slot>
    static R first(A... arguments) {
        return reinterpret_cast<R (*)(A...)>(bind(Name, Slot))(arguments...);
    }
};

} // namespace

bool FMCryptoEntryPoints::opensOnFirstCall() { return true; }
bool FMCryptoEntryPoints::libraryLoaded() { return g_opened.load(); }

// One entry point: the slot (hidden, starting at `first`) and the exported
// function of the library's name that jumps through it.
#define QUIB_CRYPTO_ENTRY_VIA(name, first)                                                                 \
    extern "C" __attribute__((visibility("hidden"))) void* quib_crypto_slot_##name;                        \
    void* quib_crypto_slot_##name = reinterpret_cast<void*>(first);                                        \
    asm(".pushsection .text\n"                                                                             \
        ".globl " #name "\n"                                                                               \
        ".type " #name ", @function\n"                                                                     \
        ".p2align 4\n" #name ":\n"                                                                         \
        ".cfi_startproc\n"                                                                                 \
        "jmp *quib_crypto_slot_" #name "(%rip)\n"                                                          \
        ".cfi_endproc\n"                                                                                   \
        ".size " #name ", .-" #name "\n"                                                                   \
        ".popsection\n");

#define QUIB_CRYPTO_ENTRY(name)                                                                            \
    namespace {                                                                                            \
    constexpr char name##_entryName[] = #name;                                                             \
    }                                                                                                      \
    QUIB_CRYPTO_ENTRY_VIA(name, (&Entry<decltype(&name)>::first<name##_entryName, &quib_crypto_slot_##name>))

// The one variadic function cannot be passed on generically. Its forms in
// use take at most one more argument, of integer class (RSA's bit count, an
// EC curve's name), which arrives in the fourth argument register and is
// passed on as such; later calls reach the library directly.
extern "C" __attribute__((visibility("hidden"))) void* quib_crypto_slot_EVP_PKEY_Q_keygen;
namespace {
EVP_PKEY* firstQKeygen(OSSL_LIB_CTX* context, const char* properties, const char* type, std::uintptr_t extra) {
    using Function = EVP_PKEY* (*)(OSSL_LIB_CTX*, const char*, const char*, ...);
    const auto function = reinterpret_cast<Function>(bind("EVP_PKEY_Q_keygen", &quib_crypto_slot_EVP_PKEY_Q_keygen));
    return function(context, properties, type, extra);
}
} // namespace
QUIB_CRYPTO_ENTRY_VIA(EVP_PKEY_Q_keygen, &firstQKeygen)

QUIB_CRYPTO_ENTRY(BN_clear_free)
QUIB_CRYPTO_ENTRY(CRYPTO_free)
QUIB_CRYPTO_ENTRY(ERR_clear_error)
QUIB_CRYPTO_ENTRY(ERR_error_string_n)
QUIB_CRYPTO_ENTRY(ERR_get_error)
QUIB_CRYPTO_ENTRY(EVP_CIPHER_CTX_free)
QUIB_CRYPTO_ENTRY(EVP_CIPHER_CTX_new)
QUIB_CRYPTO_ENTRY(EVP_CIPHER_CTX_set_padding)
QUIB_CRYPTO_ENTRY(EVP_CIPHER_fetch)
QUIB_CRYPTO_ENTRY(EVP_CIPHER_free)
QUIB_CRYPTO_ENTRY(EVP_CIPHER_get_block_size)
QUIB_CRYPTO_ENTRY(EVP_CIPHER_get_iv_length)
QUIB_CRYPTO_ENTRY(EVP_CIPHER_get_key_length)
QUIB_CRYPTO_ENTRY(EVP_CipherFinal_ex)
QUIB_CRYPTO_ENTRY(EVP_CipherInit_ex)
QUIB_CRYPTO_ENTRY(EVP_CipherInit_ex2)
QUIB_CRYPTO_ENTRY(EVP_CipherUpdate)
QUIB_CRYPTO_ENTRY(EVP_Digest)
QUIB_CRYPTO_ENTRY(EVP_DigestFinal_ex)
QUIB_CRYPTO_ENTRY(EVP_DigestInit_ex)
QUIB_CRYPTO_ENTRY(EVP_DigestInit_ex2)
QUIB_CRYPTO_ENTRY(EVP_DigestSign)
QUIB_CRYPTO_ENTRY(EVP_DigestSignInit_ex)
QUIB_CRYPTO_ENTRY(EVP_DigestUpdate)
QUIB_CRYPTO_ENTRY(EVP_DigestVerify)
QUIB_CRYPTO_ENTRY(EVP_DigestVerifyInit_ex)
QUIB_CRYPTO_ENTRY(EVP_MAC_CTX_free)
QUIB_CRYPTO_ENTRY(EVP_MAC_CTX_new)
QUIB_CRYPTO_ENTRY(EVP_MAC_fetch)
QUIB_CRYPTO_ENTRY(EVP_MAC_final)
QUIB_CRYPTO_ENTRY(EVP_MAC_free)
QUIB_CRYPTO_ENTRY(EVP_MAC_init)
QUIB_CRYPTO_ENTRY(EVP_MAC_update)
QUIB_CRYPTO_ENTRY(EVP_MD_CTX_copy_ex)
QUIB_CRYPTO_ENTRY(EVP_MD_CTX_free)
QUIB_CRYPTO_ENTRY(EVP_MD_CTX_new)
QUIB_CRYPTO_ENTRY(EVP_MD_fetch)
QUIB_CRYPTO_ENTRY(EVP_MD_free)
QUIB_CRYPTO_ENTRY(EVP_PKEY_CTX_free)
QUIB_CRYPTO_ENTRY(EVP_PKEY_CTX_new)
QUIB_CRYPTO_ENTRY(EVP_PKEY_CTX_new_from_name)
QUIB_CRYPTO_ENTRY(EVP_PKEY_CTX_new_from_pkey)
QUIB_CRYPTO_ENTRY(EVP_PKEY_CTX_set_params)
QUIB_CRYPTO_ENTRY(EVP_PKEY_CTX_set_rsa_padding)
QUIB_CRYPTO_ENTRY(EVP_PKEY_decrypt)
QUIB_CRYPTO_ENTRY(EVP_PKEY_decrypt_init)
QUIB_CRYPTO_ENTRY(EVP_PKEY_derive)
QUIB_CRYPTO_ENTRY(EVP_PKEY_derive_init)
QUIB_CRYPTO_ENTRY(EVP_PKEY_derive_set_peer)
QUIB_CRYPTO_ENTRY(EVP_PKEY_encrypt)
QUIB_CRYPTO_ENTRY(EVP_PKEY_encrypt_init)
QUIB_CRYPTO_ENTRY(EVP_PKEY_eq)
QUIB_CRYPTO_ENTRY(EVP_PKEY_free)
QUIB_CRYPTO_ENTRY(EVP_PKEY_generate)
QUIB_CRYPTO_ENTRY(EVP_PKEY_get_bits)
QUIB_CRYPTO_ENTRY(EVP_PKEY_get_bn_param)
QUIB_CRYPTO_ENTRY(EVP_PKEY_is_a)
QUIB_CRYPTO_ENTRY(EVP_PKEY_keygen_init)
QUIB_CRYPTO_ENTRY(EVP_aes_128_cbc)
QUIB_CRYPTO_ENTRY(EVP_aes_128_ecb)
QUIB_CRYPTO_ENTRY(EVP_md5)
QUIB_CRYPTO_ENTRY(OBJ_nid2sn)
QUIB_CRYPTO_ENTRY(OPENSSL_init_crypto)
QUIB_CRYPTO_ENTRY(OSSL_DECODER_CTX_free)
QUIB_CRYPTO_ENTRY(OSSL_DECODER_CTX_get_num_decoders)
QUIB_CRYPTO_ENTRY(OSSL_DECODER_CTX_new_for_pkey)
QUIB_CRYPTO_ENTRY(OSSL_DECODER_from_data)
QUIB_CRYPTO_ENTRY(OSSL_ENCODER_CTX_free)
QUIB_CRYPTO_ENTRY(OSSL_ENCODER_CTX_get_num_encoders)
QUIB_CRYPTO_ENTRY(OSSL_ENCODER_CTX_new_for_pkey)
QUIB_CRYPTO_ENTRY(OSSL_ENCODER_to_data)
QUIB_CRYPTO_ENTRY(OSSL_PARAM_construct_end)
QUIB_CRYPTO_ENTRY(OSSL_PARAM_construct_utf8_string)
QUIB_CRYPTO_ENTRY(d2i_PUBKEY)
QUIB_CRYPTO_ENTRY(d2i_PrivateKey)
QUIB_CRYPTO_ENTRY(i2d_PUBKEY)
QUIB_CRYPTO_ENTRY(i2d_PrivateKey)

#endif // QUIB_LAZY_CRYPTO
