#include "security/ECkeyUtils.h"

#include "foundation/FMData.h"
#include "security/FMCrypto.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <string>

namespace {

constexpr char kPrivateHeader[] = "-----BEGIN EC PRIVATE KEY-----";
constexpr char kPrivateFooter[] = "-----END EC PRIVATE KEY-----";
constexpr char kPublicHeader[] = "-----BEGIN PUBLIC KEY-----";
constexpr char kPublicFooter[] = "-----END PUBLIC KEY-----";

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

} // namespace

std::shared_ptr<ECkeyPairs> ECkeyUtils::eckeyPairs() {
    if (!eckeyPairs_)
        eckeyPairs_ = std::make_shared<ECkeyPairs>();
    return eckeyPairs_;
}

void ECkeyUtils::generatekeyPairs() {
    const JXKeyRef key = createNewKeyWithCurve(kCurveSecp256k1);
    if (!key)
        return;
    auto pairs = eckeyPairs();
    pairs->privatePem = getPem(key, 0);
    pairs->privateKey = getKeyFromPemKey(pairs->privatePem, true);
    pairs->publicPem = getPem(key, 1);
    pairs->publicKey = getKeyFromPemKey(pairs->publicPem, false);
}

JXKeyRef ECkeyUtils::createNewKeyWithCurve(int curve) const {
    const char* name = OBJ_nid2sn(curve);
    if (!name || curve == NID_undef)
        return {};
    std::string group(name);
    std::string format("uncompressed");
    std::string encoding("named_curve");
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group.data(), 0),
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, format.data(), 0),
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_EC_ENCODING, encoding.data(), 0),
        OSSL_PARAM_construct_end(),
    };
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_params(ctx.get(), params) != 1 ||
        EVP_PKEY_generate(ctx.get(), &key) != 1) {
        ERR_clear_error();
        return {};
    }
    return JXKeyRef::adopt(key, true);
}

QString ECkeyUtils::getPem(const JXKeyRef& key, int voidType) const {
    if (!key || !EVP_PKEY_is_a(key.get(), "EC"))
        return {};
    QByteArray pem;
    if (voidType == 0) {
        if (!key.isPrivate())
            return {};
        // The type-specific structure is SEC 1 ("EC PRIVATE KEY"); the default
        // writer would give PKCS#8.
        pem = FMCrypto::encodeKey(key.get(), OSSL_KEYMGMT_SELECT_KEYPAIR | OSSL_KEYMGMT_SELECT_DOMAIN_PARAMETERS,
                                  "PEM", "type-specific");
    } else if (voidType == 1) {
        pem = FMCrypto::encodeKey(key.get(), OSSL_KEYMGMT_SELECT_PUBLIC_KEY | OSSL_KEYMGMT_SELECT_DOMAIN_PARAMETERS,
                                  "PEM", "SubjectPublicKeyInfo");
    }
    ERR_clear_error();
    return QString::fromLatin1(pem);
}

JXKeyRef ECkeyUtils::publicKeyFromPEM(const QString& pem) {
    if (!pem.contains(QLatin1String(kPublicHeader)))
        return {};
    EVP_PKEY* key = FMCrypto::decodeKey(pem.toLatin1(), "PEM", "EC", OSSL_KEYMGMT_SELECT_PUBLIC_KEY,
                                        "SubjectPublicKeyInfo");
    ERR_clear_error();
    return JXKeyRef::adopt(key, false);
}

JXKeyRef ECkeyUtils::privateKeyFromPEM(const QString& pem) {
    if (!pem.contains(QLatin1String(kPrivateHeader)))
        return {};
    EVP_PKEY* key = FMCrypto::decodeKey(pem.toLatin1(), "PEM", "EC", OSSL_KEYMGMT_SELECT_KEYPAIR, nullptr);
    ERR_clear_error();
    if (key && !FMCrypto::hasPrivateKey(key)) {
        EVP_PKEY_free(key);
        return {};
    }
    return JXKeyRef::adopt(key, true);
}

QString ECkeyUtils::getShareKeyFromPeerPubPem(const QString& peerPublicPem, const QString& privatePem, int length) {
    if (length < 0)
        return {};
    const JXKeyRef own = privateKeyFromPEM(privatePem);
    if (!own)
        return {};
    const int size = (EVP_PKEY_get_bits(own.get()) + 7) / 8;
    const int wanted = length == 0 ? size : qMin(length, size);
    const JXKeyRef peer = publicKeyFromPEM(peerPublicPem);
    if (!peer)
        return {};
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    size_t secretLength = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &secretLength) != 1) {
        ERR_clear_error();
        return {};
    }
    QByteArray secret(qsizetype(secretLength), Qt::Uninitialized);
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(secret.data()), &secretLength) != 1) {
        ERR_clear_error();
        return {};
    }
    secret.truncate(qMin<qsizetype>(qsizetype(secretLength), wanted));
    return FMData::base64EncodedString(secret);
}

QString ECkeyUtils::getKeyFromPemKey(const QString& pem, bool isPrivate) {
    const QLatin1String header(isPrivate ? kPrivateHeader : kPublicHeader);
    const QLatin1String footer(isPrivate ? kPrivateFooter : kPublicFooter);
    QString text = pem;
    text.remove(u'\n');
    const qsizetype start = text.indexOf(header);
    if (start < 0)
        return {};
    const qsizetype bodyStart = start + header.size();
    const qsizetype end = text.indexOf(footer, bodyStart);
    if (end < 0)
        return {};
    return text.mid(bodyStart, end - bodyStart);
}

QString ECkeyUtils::getPemKeyFromKey(const QString& key, bool isPrivate) {
    if (key.isEmpty())
        return {};
    QString pem = QLatin1String(isPrivate ? kPrivateHeader : kPublicHeader) + u'\n';
    for (qsizetype i = 0; i < key.size(); i += 64) {
        if (i > 0)
            pem += u'\n';
        pem += key.mid(i, 64);
    }
    pem += u'\n';
    pem += QLatin1String(isPrivate ? kPrivateFooter : kPublicFooter);
    return pem;
}
