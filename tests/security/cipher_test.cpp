#include "foundation/FMBuildSettings.h"
#include "foundation/FMData.h"
#include "security/AESUtil.h"
#include "security/DESUtil.h"
#include "security/FMEncryption.h"
#include "security/MD5Util.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
} // namespace

TEST(BuildSettings, ProtocolConstantsHaveTheirShapes) {
    EXPECT_TRUE(QRegularExpression("^[a-z0-9]{13}$").match(FMBuildSettings::clientApiKey()).hasMatch());
    EXPECT_EQ(FMBuildSettings::aesIV().size(), 16);
    EXPECT_EQ(FMBuildSettings::des3IV().size(), 8);
}

// Expected ciphertexts were made with the openssl command line tool using the
// deployment's IV (0102...10).
TEST(AESUtil, KnownAnswersUnderTheFixedIV) {
    struct Case { QByteArray key; QByteArray plain; QByteArray cipher; };
    const Case cases[] = {
        {hex("000102030405060708090a0b0c0d0e0f"), "", hex("c7c88f12561976de76c48225bcbd3929")},
        {hex("000102030405060708090a0b0c0d0e0f"), "0123456789abcdef",
         hex("bf87dd4d7a6fa22f43473eeeafe47fd2256c9488c6a9b7aafff612fb6192b6d4")},
        {hex("000102030405060708090a0b0c0d0e0f"), "hello quib", hex("ca2390d7305ce628c400faebaa4fc39a")},
        // only the first 16 bytes of the key count
        {hex("000102030405060708090a0b0c0d0e0fffee"), "hello quib", hex("ca2390d7305ce628c400faebaa4fc39a")},
        // a short key is zero-filled
        {"short", "hello quib", hex("b485ba39478431055815cf4828996bc6")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AESUtil::encryptAESData(c.plain, c.key).toHex(), c.cipher.toHex()) << c.plain.toStdString();
        EXPECT_EQ(AESUtil::decryptAESData(c.cipher, c.key), c.plain);
    }
}

TEST(AESUtil, LengthsAndFailures) {
    const QByteArray key = MD5Util::getMD5DataWithString("q8m3k1z7w2c5vmsg-1");
    struct Case { int in; int out; };
    const Case cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {48, 64}};
    for (const auto& c : cases) {
        const QByteArray plain(c.in, 'x');
        const QByteArray enc = AESUtil::encryptAESData(plain, key);
        EXPECT_EQ(enc.size(), c.out) << c.in;
        EXPECT_EQ(AESUtil::decryptAESData(enc, key), plain);
    }
    const QByteArray enc = AESUtil::encryptAESData("secret text", key);
    EXPECT_TRUE(AESUtil::decryptAESData(enc.left(15), key).isEmpty());          // not a multiple of 16
    EXPECT_TRUE(AESUtil::decryptAESData(enc + "x", key).isEmpty());
    EXPECT_TRUE(AESUtil::decryptAESData(QByteArray(), key).isEmpty());
    EXPECT_TRUE(AESUtil::encryptAESData("x", QByteArray()).isEmpty());         // missing key
    EXPECT_TRUE(AESUtil::decryptAESData(enc, QByteArray()).isEmpty());
    // Another key fails the padding check in nearly every case; these do.
    int rejected = 0;
    for (int i = 0; i < 20; ++i)
        rejected += AESUtil::decryptAESData(enc, MD5Util::getMD5DataWithString(QString::number(i))).isEmpty();
    EXPECT_GE(rejected, 18);
}

TEST(DESUtil, KnownAnswerAndKeyRule) {
    // 3DES key = first 24 characters of a 32-character hex key text.
    const QString key = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(DESUtil::encryptDESStr(QString::fromUtf8("你好 quib"), key), "TY2PLGvUYiGLK2rmRtnB/w==");
    EXPECT_EQ(DESUtil::decryptDESStr("TY2PLGvUYiGLK2rmRtnB/w==", key), QString::fromUtf8("你好 quib"));
    // keys that differ only after character 24 give the same ciphertext
    EXPECT_EQ(DESUtil::encryptDESStr("hello", "0123456789abcdef01234567aaaaaaaa"),
              DESUtil::encryptDESStr("hello", "0123456789abcdef01234567bbbbbbbb"));
    EXPECT_NE(DESUtil::encryptDESStr("hello", "x123456789abcdef01234567aaaaaaaa"),
              DESUtil::encryptDESStr("hello", "0123456789abcdef01234567aaaaaaaa"));
    // the IV argument is not used
    EXPECT_EQ(DESUtil::encryptDESStr("hello", key, "whatever"), DESUtil::encryptDESStr("hello", key));
    // ciphertext is plain Base64, rounded up to 8-byte blocks
    struct Case { int in; int bytes; };
    for (const Case c : {Case{1, 8}, Case{7, 8}, Case{8, 16}, Case{100, 104}}) {
        const QString enc = DESUtil::encryptDESStr(QString(c.in, 'a'), key);
        EXPECT_FALSE(enc.contains('\n'));
        EXPECT_EQ(FMData::base64DecodedData(enc).size(), c.bytes);
        EXPECT_EQ(DESUtil::decryptDESStr(enc, key), QString(c.in, 'a'));
    }
}

TEST(DESUtil, EmptyAndBadInputGiveEmptyText) {
    const QString key = "0123456789abcdef0123456789abcdef";
    struct Case { QString text; QString key; };
    const Case encryptCases[] = {{"", key}, {QString(), key}, {"hello", ""}, {"hello", QString()}};
    for (const auto& c : encryptCases)
        EXPECT_EQ(DESUtil::encryptDESStr(c.text, c.key), "");
    const Case decryptCases[] = {
        {"", key}, {"TY2PLGvUYiGLK2rmRtnB/w==", ""},
        {"not base64 at all!", key},            // not Base64 of a ciphertext
        {"QUJD", key},                          // 3 bytes: not a block
        {"TY2PLGvUYiGLK2rmRtnB/w==", "ffffffffffffffffffffffffffffffff"}, // another key
    };
    for (const auto& c : decryptCases) {
        const QString out = DESUtil::decryptDESStr(c.text, c.key);
        EXPECT_TRUE(out.isEmpty()) << c.text.toStdString();
    }
}

TEST(FMEncryption, CaptchaAnswerIsAes128EcbWithZeroFilledKey) {
    // key "abcdefghij": its 10 bytes and 6 zero bytes
    EXPECT_EQ(FMString::fm_encryptAES256WithKey("{\"x\":120,\"y\":45}", "abcdefghij"),
              "J6hf8ZFK9pzSnJF88iWjH+jvrs/2cpfw+yagnC1u1Mk=");
    const QString longer = FMString::fm_encryptAES256WithKey(QString(200, 'z'), "abcdefghijklmnopXYZ");
    EXPECT_FALSE(longer.contains('\n'));
    EXPECT_EQ(longer, FMString::fm_encryptAES256WithKey(QString(200, 'z'), "abcdefghijklmnop"));
    EXPECT_EQ(FMData::base64DecodedData(longer).size(), 208);
}
