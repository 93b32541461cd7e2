#include "foundation/FMData.h"
#include "security/JXSecurityUtil.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString dataFile(const char* name) {
    QFile f(QStringLiteral(QUIB_TEST_DATA_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromLatin1(f.readAll()).trimmed();
}

std::shared_ptr<JXSecurityUtil> util() { return JXSecurityUtil::sharedManager(); }

} // namespace

TEST(JXSecurityUtilRSA, X509WrappingMatchesTheStandardForm) {
    const QByteArray pkcs1 = FMData::base64DecodedData(dataFile("rsa_public_pkcs1.b64"));
    ASSERT_EQ(pkcs1.size(), 140);
    const QString wrapped = util()->getKeyForJavaServer(pkcs1);
    EXPECT_EQ(wrapped.size(), 216);
    EXPECT_EQ(wrapped, dataFile("rsa_public_x509.b64")); // byte for byte what openssl writes
    const QByteArray der = FMData::base64DecodedData(wrapped);
    ASSERT_EQ(der.size(), 162);
    EXPECT_EQ(der.left(5).toHex(), "30819f300d");
    EXPECT_EQ(der.mid(3 + 15, 4).toHex(), "03818d00"); // the bit string's header
    EXPECT_TRUE(util()->getRSAKeyWithBase64Str(wrapped, false));

    EXPECT_TRUE(util()->getKeyForJavaServer(QByteArray()).isEmpty());
    // Length octets stay minimal DER for short and long inputs.
    struct Case { int n; const char* head; };
    const Case cases[] = {{10, "301c300d"}, {200, "3081db300d"}, {270, "30820122300d"}, {600, "3082026c300d"}};
    for (const auto& c : cases)
        EXPECT_EQ(FMData::base64DecodedData(util()->getKeyForJavaServer(QByteArray(c.n, 'k'))).left(int(strlen(c.head)) / 2).toHex(),
                  c.head) << c.n;
}

TEST(JXSecurityUtilRSA, ImportsByClassAndRefusesTheRest) {
    const QString privateB64 = dataFile("rsa_private_pkcs1.b64");
    const QString publicX509 = dataFile("rsa_public_x509.b64");
    const QString publicPkcs1 = dataFile("rsa_public_pkcs1.b64");
    struct Case { QString text; bool isPrivate; bool imports; };
    const Case cases[] = {
        {privateB64, true, true},
        {publicX509, false, true},
        {publicPkcs1, false, true},
        {FMData::base64EncodedString(FMData::base64DecodedData(publicX509), true), false, true}, // line breaks skipped
        {publicX509, true, false},   // a public key is not a private key
        {privateB64, false, false},  // and private material is not a public key
        {"", false, false},
        {QString(), true, false},
        {"bm90IGEga2V5", false, false},                  // "not a key"
        {publicX509.left(100), false, false},           // truncated
    };
    for (const auto& c : cases) {
        const JXKeyRef key = util()->getRSAKeyWithBase64Str(c.text, c.isPrivate);
        EXPECT_EQ(bool(key), c.imports) << c.text.left(20).toStdString() << " private=" << c.isPrivate;
        if (key) {
            EXPECT_EQ(key.isPrivate(), c.isPrivate);
        }
    }
    // Key bits: PKCS#1 DER of each half.
    const JXKeyRef priv = util()->getRSAKeyWithBase64Str(privateB64, true);
    EXPECT_EQ(FMData::base64EncodedString(util()->getKeyBitsFromKey(priv)), privateB64);
    EXPECT_EQ(FMData::base64EncodedString(util()->getKeyBitsFromKey(util()->getRSAPublicKeyWithPrivateKey(priv))),
              publicPkcs1);
    EXPECT_TRUE(util()->getKeyBitsFromKey(JXKeyRef()).isEmpty());
}

TEST(JXSecurityUtilRSA, GeneratedPairRoundTripsThroughItsForms) {
    const JXKeyRef priv = util()->getRSAPrivateKey();
    ASSERT_TRUE(priv);
    EXPECT_TRUE(priv.isPrivate());
    const JXKeyRef pub = util()->getRSAPublicKeyWithPrivateKey(priv);
    ASSERT_TRUE(pub);
    EXPECT_FALSE(pub.isPrivate());
    const QByteArray pubBits = util()->getKeyBitsFromKey(pub);
    EXPECT_EQ(pubBits.size(), 140);
    const QString x509 = util()->getKeyForJavaServer(pubBits);
    EXPECT_EQ(x509.size(), 216);
    const QString privateText = FMData::base64EncodedString(util()->getKeyBitsFromKey(priv));

    // The forms that travel import back and work together.
    const JXKeyRef pubIn = util()->getRSAKeyWithBase64Str(x509, false);
    const JXKeyRef privIn = util()->getRSAKeyWithBase64Str(privateText, true);
    ASSERT_TRUE(pubIn && privIn);
    const QByteArray roomKey = "5f4dcc3b5aa765d61d8327deb882cf99";
    const QByteArray enc = util()->encryptMessageRSA(roomKey, pubIn);
    EXPECT_EQ(enc.size(), 128);
    EXPECT_EQ(FMData::base64EncodedString(enc).size(), 172);
    EXPECT_EQ(util()->decryptMessageRSA(enc, privIn), roomKey);
    EXPECT_NE(util()->encryptMessageRSA(roomKey, pubIn), enc); // padding is random

    // A second pair is another key.
    const JXKeyRef other = util()->getRSAPrivateKey();
    EXPECT_NE(util()->getKeyBitsFromKey(other), util()->getKeyBitsFromKey(priv));
    EXPECT_NE(util()->decryptMessageRSA(enc, other), roomKey);
}

TEST(JXSecurityUtilRSA, DecryptsAForeignCiphertextAndRefusesBadInput) {
    const JXKeyRef priv = util()->getRSAKeyWithBase64Str(dataFile("rsa_private_pkcs1.b64"), true);
    const JXKeyRef pub = util()->getRSAKeyWithBase64Str(dataFile("rsa_public_x509.b64"), false);
    ASSERT_TRUE(priv && pub);
    const QByteArray enc = FMData::base64DecodedData(dataFile("rsa_pkcs1v15_encrypted_32_chars.b64"));
    EXPECT_EQ(util()->decryptMessageRSA(enc, priv), "0123456789abcdef0123456789abcdef");

    QByteArray tampered = enc;
    tampered[5] = char(tampered[5] ^ 0x40);
    // A bad padding is refused (newer OpenSSL answers random bytes instead:
    // either way the plaintext does not come out).
    EXPECT_NE(util()->decryptMessageRSA(tampered, priv), "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(util()->decryptMessageRSA(enc.left(64), priv).isEmpty());
    EXPECT_TRUE(util()->decryptMessageRSA(QByteArray(), priv).isEmpty());
    EXPECT_TRUE(util()->decryptMessageRSA(enc, pub).isEmpty());       // no private half
    EXPECT_TRUE(util()->decryptMessageRSA(enc, JXKeyRef()).isEmpty());
    EXPECT_TRUE(util()->encryptMessageRSA("x", JXKeyRef()).isEmpty());
    EXPECT_TRUE(util()->encryptMessageRSA(QByteArray(118, 'x'), pub).isEmpty()); // over 117 bytes
    EXPECT_EQ(util()->encryptMessageRSA(QByteArray(117, 'x'), pub).size(), 128);
}

TEST(JXSecurityUtilRSA, VerifiesSha1Signatures) {
    const JXKeyRef pub = util()->getRSAKeyWithBase64Str(dataFile("rsa_public_x509.b64"), false);
    const JXKeyRef priv = util()->getRSAKeyWithBase64Str(dataFile("rsa_private_pkcs1.b64"), true);
    const QString signature = dataFile("rsa_sha1_signature_room-42.b64");
    const JXKeyRef otherPub = util()->getRSAPublicKeyWithPrivateKey(util()->getRSAPrivateKey());
    struct Case { QString text; QString signature; JXKeyRef key; bool valid; };
    const Case cases[] = {
        {"room-42", signature, pub, true},                                   // made by openssl
        {QString("room-42") + QChar(0) + "tail", signature, pub, true},       // text up to the NUL
        {"room-43", signature, pub, false},
        {"room-42", signature, otherPub, false},
        {"room-42", signature, JXKeyRef(), false},                            // no key
        {"room-42", "", pub, false},
        {"room-42", "AAAA", pub, false},                                     // foreign bytes
        {"room-42", "!!not base64!!", pub, false},
        {"room-42", util()->getSignWithRSA("room-42", priv), pub, true},     // our own signer
    };
    for (const auto& c : cases)
        EXPECT_EQ(util()->verifyRSA(c.text, c.signature, c.key), c.valid) << c.text.toStdString();

    // PKCS#1 v1.5 signatures are deterministic: ours equals openssl's.
    EXPECT_EQ(util()->getSignWithRSA("room-42", priv), signature);
    EXPECT_TRUE(util()->getSignWithRSA("room-42", pub).isEmpty());
    EXPECT_TRUE(util()->getSignWithRSA("room-42", JXKeyRef()).isEmpty());
}
