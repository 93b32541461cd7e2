#include "foundation/FMData.h"
#include "security/FMEncryption.h"
#include "security/JXSecurityUtil.h"
#include "security/MD5Util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray pattern(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 131 + 7) & 0xff);
    return b;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

} // namespace

TEST(MD5Util, Rfc1321Suite) {
    struct Case { const char* text; const char* md5; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(MD5Util::getMD5StringWithString(text), c.md5) << c.text;
        EXPECT_EQ(MD5Util::getMD5DataWithString(text).toHex(), c.md5);
        EXPECT_EQ(MD5Util::getMD5StringWithData(QByteArray(c.text)), c.md5);
        EXPECT_EQ(FMString::fm_encryptMD5(text), c.md5);
        EXPECT_EQ(FMData::fm_MD5StringValue(QByteArray(c.text)), c.md5);
        EXPECT_EQ(FMData::fm_MD5DataValue(QByteArray(c.text)).toHex(), c.md5);
    }
}

TEST(MD5Util, TextsStopAtNulDataDoesNot) {
    const QString withNul = QString("abc") + QChar(0) + "def";
    EXPECT_EQ(MD5Util::getMD5StringWithString(withNul), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(FMString::fm_encryptMD5(withNul), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_NE(MD5Util::getMD5StringWithData(QByteArray("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MD5Util::getMD5DataWithString("中文").size(), 16);
    // Missing input answers nothing; empty input hashes no bytes.
    EXPECT_TRUE(MD5Util::getMD5StringWithString(QString()).isNull());
    EXPECT_TRUE(MD5Util::getMD5DataWithString(QString()).isEmpty());
    EXPECT_TRUE(MD5Util::getMD5StringWithData(QByteArray()).isNull());
    EXPECT_EQ(FMData::fm_MD5StringValue(QByteArray()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5Util, PiecewiseDataDigestMatchesOneShot) {
    for (qsizetype n : {8191, 8192, 8193, 3 * 8192 + 5}) {
        const QByteArray data = pattern(n);
        EXPECT_EQ(FMData::fm_MD5StringValue(data), MD5Util::getMD5StringWithData(data)) << n;
    }
}

TEST(FileMD5, StreamsFilesAndRefusesMissingOnes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray big = pattern(8193); // two pieces
    struct Case { QString path; QString expected; };
    const Case cases[] = {
        {writeFile(dir, "empty", {}), "d41d8cd98f00b204e9800998ecf8427e"},
        {writeFile(dir, "abc", "abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {writeFile(dir, "two-pieces", big), MD5Util::getMD5StringWithData(big)},
        {writeFile(dir, QString::fromUtf8("名字 with space"), "abc"), "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FMString::fm_fileMD5(c.path), c.expected) << c.path.toStdString();

    EXPECT_TRUE(FMString::fm_fileMD5(dir.filePath("missing")).isNull());
    EXPECT_TRUE(FMString::fm_fileMD5(QString()).isNull());
    EXPECT_TRUE(FMString::fm_fileMD5(dir.path()).isNull()); // a folder cannot be read
}

TEST(ShaDigests, KnownAnswers) {
    struct Case { const char* text; const char* sha1; const char* sha256; };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(FMString::fm_encryptSHA1(text), c.sha1);
        EXPECT_EQ(FMString::fm_encryptSHA256(text), c.sha256);
        EXPECT_EQ(JXSecurityUtil::sharedManager()->sha1(text).toHex(), c.sha1);
    }
    EXPECT_EQ(JXSecurityUtil::sharedManager()->sha1(QString("abc") + QChar(0) + "x").toHex(),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(HmacMD5, Rfc2202Vectors) {
    struct Case { QByteArray key; QByteArray data; const char* mac; };
    const Case cases[] = {
        {QByteArray(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {QByteArray(16, '\xaa'), QByteArray(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {QByteArray(), QByteArray(), "74e6f7298a9c2d168935f58c001bad88"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JXSecurityUtil::sharedManager()->getHMACMD5(c.data, c.key).toHex(), c.mac);
    // A message MAC is its Base64: 24 characters.
    EXPECT_EQ(FMData::base64EncodedString(JXSecurityUtil::sharedManager()->getHMACMD5("c", "k")).size(), 24);
}
