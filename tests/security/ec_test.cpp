#include "foundation/FMData.h"
#include "security/ECkeyUtils.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString dataFile(const char* name) {
    QFile f(QStringLiteral(QUIB_TEST_DATA_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromLatin1(f.readAll());
}

QList<qsizetype> bodyLineLengths(const QString& pem) {
    QList<qsizetype> lengths;
    const QStringList lines = pem.split('\n');
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        lengths << lines[i].size();
    return lengths;
}

} // namespace

TEST(ECkeyUtils, GeneratesSec1AndSpkiPems) {
    ECkeyUtils utils;
    utils.generatekeyPairs();
    const auto pairs = utils.eckeyPairs();
    EXPECT_TRUE(pairs->privatePem.startsWith("-----BEGIN EC PRIVATE KEY-----\n"));
    EXPECT_TRUE(pairs->publicPem.startsWith("-----BEGIN PUBLIC KEY-----\n"));
    EXPECT_EQ(bodyLineLengths(pairs->privatePem.trimmed()), (QList<qsizetype>{64, 64, 32}));
    EXPECT_EQ(bodyLineLengths(pairs->publicPem.trimmed()), (QList<qsizetype>{64, 56}));
    EXPECT_EQ(pairs->privateKey.size(), 160);
    EXPECT_EQ(pairs->publicKey.size(), 120);
    EXPECT_TRUE(pairs->peerPublicPem.isEmpty() && pairs->peerPublicKey.isEmpty() && pairs->shareKey.isEmpty());

    // SEC 1 with the named curve (OID 1.3.132.0.10) and an uncompressed point.
    const QByteArray sec1 = FMData::base64DecodedData(pairs->privateKey);
    EXPECT_EQ(sec1.size(), 118);
    EXPECT_TRUE(sec1.contains(QByteArray::fromHex("a00706052b8104000a")));
    EXPECT_TRUE(sec1.contains(QByteArray::fromHex("a14403420004")));
    const QByteArray spki = FMData::base64DecodedData(pairs->publicKey);
    EXPECT_EQ(spki.size(), 88);
    EXPECT_EQ(spki.left(23).toHex(), "3056301006072a8648ce3d020106052b8104000a034200");
    EXPECT_EQ(spki.at(23), char(0x04));

    // The bare forms rebuild into PEMs that read back.
    EXPECT_TRUE(ECkeyUtils::privateKeyFromPEM(ECkeyUtils::getPemKeyFromKey(pairs->privateKey, true)));
    EXPECT_TRUE(ECkeyUtils::publicKeyFromPEM(ECkeyUtils::getPemKeyFromKey(pairs->publicKey, false)));

    ECkeyUtils again;
    again.generatekeyPairs();
    EXPECT_NE(again.eckeyPairs()->privateKey, pairs->privateKey);
}

TEST(ECkeyUtils, CreatesKeysOnNamedCurvesOnly) {
    ECkeyUtils utils;
    const JXKeyRef key = utils.createNewKeyWithCurve(ECkeyUtils::kCurveSecp256k1);
    ASSERT_TRUE(key);
    EXPECT_TRUE(utils.getPem(key, 0).contains("EC PRIVATE KEY"));
    EXPECT_TRUE(utils.getPem(key, 1).contains("PUBLIC KEY"));
    EXPECT_TRUE(utils.getPem(key, 2).isEmpty());
    EXPECT_TRUE(utils.getPem(JXKeyRef(), 0).isEmpty());
    EXPECT_FALSE(utils.createNewKeyWithCurve(0));
    EXPECT_FALSE(utils.createNewKeyWithCurve(6)); // rsaEncryption is not a curve
    // A public key has no private PEM.
    EXPECT_TRUE(utils.getPem(ECkeyUtils::publicKeyFromPEM(utils.getPem(key, 1)), 0).isEmpty());
}

TEST(ECkeyUtils, SharedSecretMatchesOpensslAndBothSides) {
    const QString aPriv = dataFile("ec_a_private.pem");
    const QString bPriv = dataFile("ec_b_private.pem");
    const QString aPub = dataFile("ec_a_public.pem");
    const QString bPub = dataFile("ec_b_public.pem");
    const QString expected = dataFile("ec_ab_shared.b64").trimmed();

    struct Case { QString peer; QString own; int length; QString secret; };
    const Case cases[] = {
        {bPub, aPriv, 32, expected},
        {aPub, bPriv, 32, expected},                     // symmetric
        {bPub, aPriv, 0, expected},                      // 0: the curve's size
        {bPub, aPriv, 64, expected},                     // never more than the secret
        {bPub, aPriv, 16, FMData::base64EncodedString(FMData::base64DecodedData(expected).left(16))},
        // the bare forms rebuilt, as the message layer does
        {ECkeyUtils::getPemKeyFromKey(ECkeyUtils::getKeyFromPemKey(bPub, false), false),
         ECkeyUtils::getPemKeyFromKey(ECkeyUtils::getKeyFromPemKey(aPriv, true), true), 32, expected},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ECkeyUtils::getShareKeyFromPeerPubPem(c.peer, c.own, c.length), c.secret) << c.length;
    EXPECT_EQ(expected.size(), 44);

    const QString p256 = dataFile("ec_p256_public.pem");
    struct Bad { QString peer; QString own; int length; };
    const Bad bad[] = {
        {"not a pem", aPriv, 32},
        {aPriv, aPriv, 32},          // a private PEM is not a public key PEM
        {bPub, bPub, 32},            // nor the other way round
        {p256, aPriv, 32},           // another curve
        {bPub, "", 32},
        {"", aPriv, 32},
        {bPub, aPriv, -1},
        {QString(bPub).replace("MFYw", "MFYx"), aPriv, 32}, // corrupted
    };
    for (const auto& c : bad)
        EXPECT_TRUE(ECkeyUtils::getShareKeyFromPeerPubPem(c.peer, c.own, c.length).isNull()) << c.peer.left(30).toStdString();
}

TEST(ECkeyUtils, BareFormsAndPemRebuild) {
    struct Case { int length; bool isPrivate; QList<qsizetype> lines; };
    const Case cases[] = {
        {160, true, {64, 64, 32}},
        {120, false, {64, 56}},
        {64, true, {64}},
        {10, false, {10}},
        {128, false, {64, 64}},
    };
    for (const auto& c : cases) {
        QString bare;
        for (int i = 0; i < c.length; ++i)
            bare += QChar(u'A' + i % 26);
        const QString pem = ECkeyUtils::getPemKeyFromKey(bare, c.isPrivate);
        EXPECT_EQ(bodyLineLengths(pem), c.lines) << c.length;
        EXPECT_FALSE(pem.endsWith('\n'));
        EXPECT_TRUE(pem.startsWith(c.isPrivate ? "-----BEGIN EC PRIVATE KEY-----\n" : "-----BEGIN PUBLIC KEY-----\n"));
        EXPECT_TRUE(pem.endsWith(c.isPrivate ? "\n-----END EC PRIVATE KEY-----" : "\n-----END PUBLIC KEY-----"));
        EXPECT_EQ(ECkeyUtils::getKeyFromPemKey(pem, c.isPrivate), bare);
    }
    const QString aPub = dataFile("ec_a_public.pem");
    EXPECT_TRUE(ECkeyUtils::getKeyFromPemKey(aPub, true).isNull());      // no EC private key header
    EXPECT_TRUE(ECkeyUtils::getKeyFromPemKey(dataFile("ec_a_private.pem"), false).isNull());
    EXPECT_TRUE(ECkeyUtils::getKeyFromPemKey("-----BEGIN PUBLIC KEY-----\nAAAA", false).isNull()); // no footer
    EXPECT_TRUE(ECkeyUtils::getKeyFromPemKey("", false).isNull());
    EXPECT_TRUE(ECkeyUtils::getPemKeyFromKey("", true).isNull());
    EXPECT_EQ(ECkeyUtils::getKeyFromPemKey(aPub, false).size(), 120);
}

TEST(ECkeyUtils, ReadsOnlyTheRightPemKinds) {
    const QString aPriv = dataFile("ec_a_private.pem");
    const QString aPub = dataFile("ec_a_public.pem");
    EXPECT_TRUE(ECkeyUtils::privateKeyFromPEM(aPriv));
    EXPECT_TRUE(ECkeyUtils::privateKeyFromPEM(aPriv).isPrivate());
    EXPECT_TRUE(ECkeyUtils::publicKeyFromPEM(aPub));
    EXPECT_FALSE(ECkeyUtils::publicKeyFromPEM(aPriv));
    EXPECT_FALSE(ECkeyUtils::privateKeyFromPEM(aPub));
    EXPECT_FALSE(ECkeyUtils::publicKeyFromPEM(""));
    EXPECT_FALSE(ECkeyUtils::privateKeyFromPEM("-----BEGIN EC PRIVATE KEY-----\ngarbage\n-----END EC PRIVATE KEY-----"));
    // The public key read from the private PEM is the one in the public PEM.
    ECkeyUtils utils;
    EXPECT_EQ(utils.getPem(ECkeyUtils::privateKeyFromPEM(aPriv), 1), aPub);
    EXPECT_EQ(utils.getPem(ECkeyUtils::privateKeyFromPEM(aPriv), 0), aPriv);
}
