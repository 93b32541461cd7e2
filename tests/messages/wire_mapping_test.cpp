/*
 * Takes message records out to their protobuf form, back in from it, and in from history JSON.
 * Sending tests fill a record, map a copy of it and read the protobuf; receiving tests fill a
 * protobuf, in places pass it through real bytes, and read the record that results. The fixture
 * supplies what both roads depend on: a signed-in account, its id in the settings and the
 * decryption hook. Times are seconds in a record and milliseconds on the wire, and many of the
 * cases turn on that conversion.
 */
#include "foundation/FMBuildSettings.h"
#include "im/Message.pb.h"
#include "security/DESUtil.h"
#include "security/MD5Util.h"
#include "foundation/FMData.h"
#include "security/AESUtil.h"
#include "storage/FMUserModel.h"
#include "encryption/FMEncryptionManager.h"
#include "storage/FMStoreDecryptor.h"
#include "storage/JXMessageObject.h"
#include "support/TestAccount.h"

#include <QJsonDocument>
#include <QSettings>
#include <gtest/gtest.h>
#include <cmath>
#include <random>

namespace {

// This one id serves both the settings entry and the signed-in account; the two must agree for a
// message without a receiver to be taken as this account's.
const QString kMe = QStringLiteral("10001");

// The members are built before SetUp and destroyed after TearDown, in reverse order, so the
// account is signed in before the decryption is wired and outlasts it.
class WireMapping : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is read before it is overwritten. An invalid variant means the key was
        // absent, and TearDown then removes the key instead of writing an empty one, leaving the
        // settings as they were found.
        saved = QSettings().value("myUserId");
        QSettings().setValue("myUserId", kMe);
    }
    void TearDown() override {
        if (saved.isValid()) QSettings().setValue("myUserId", saved);
        else QSettings().remove("myUserId");
    }
    quibtest::SignedIn signedIn{kMe};
    // History pages are made readable by the encryption, as the application wires it.
    FMScopedWiring<FMStoreDecryptor> decryption{&FMEncryptionManager::storeDecryptor()};
    // The mapping of a plain copy, as it follows the encryption.
    static Message::ChatMessage send(const std::shared_ptr<JXMessageObject>& m) {
        return JXMessageObject::wireFormOf(*m->copyModel());
    }
    // The whole road out: the conversation's mode applies on the way.
    static Message::ChatMessage sendEncrypted(const std::shared_ptr<JXMessageObject>& m) {
        return JXMessageObject::sharedInstance()->getPbobjcObjWithMsg(m);
    }
    // The AES mode of a message id, as the conversation row selects it.
    static QString aesCipher(const QString& text, const QString& messageId) {
        // The key is the MD5 of the client API key followed by the message id, so the id given
        // here must be the one the message carries; the same text under another id gives another
        // cipher.
        return FMData::base64EncodedString(
            AESUtil::encryptAESData(text.toUtf8(), MD5Util::getMD5DataWithString(FMBuildSettings::clientApiKey() + messageId)),
            true);
    }
    // Stores the peer whose encryptType the full sending road looks up. A failed ASSERT leaves
    // this helper but not the test that called it, so the test goes on without the row.
    static void peerRow(const QString& peer, uint mode) {
        FMUserModel row;
        row.userId = peer;
        row.encryptType = mode;
        ASSERT_TRUE(row.FDB_write());
    }
    QVariant saved;
};

QVariantMap json(const char* text) {
    // Text that does not parse gives an empty map, so a slip in a literal shows up as missing
    // members further on and not as an error here.
    return QJsonDocument::fromJson(text).object().toVariantMap();
}

// A plain text message from this account with no encryption mode, sequence number or signature.
// Tests change just the fields they are about, and timeSend is in seconds.
std::shared_ptr<JXMessageObject> outgoing() {
    auto m = std::make_shared<JXMessageObject>();
    m->setMsgId();
    m->setFromUserId(kMe);
    m->fromUserName = "me";
    m->setToUserId("20002");
    m->chatType = 1;
    m->type = 1;
    m->content = "hello";
    m->timeSend = 1700000000.0;
    return m;
}

} // namespace

TEST_F(WireMapping, SendingMapsEveryFieldFromThePlainCopy) {
    auto m = outgoing();
    m->fileSize = 1234;
    m->timeLen = 7;
    m->location_x = 1.5;
    m->location_y = -2.5;
    m->isReadDel = 1;
    m->subType = 3;
    m->objectId = "obj";
    m->setFileName("f.txt");
    m->seqNo = -1;
    m->signature = "sig";
    const Message::ChatMessage w = send(m);
    // The head carries an address, the user id with "/mac" after it, while fromuserid below
    // carries the bare id. A receiver that compares the two has to cut the address at the slash
    // first.
    EXPECT_EQ(w.messagehead().from(), "10001/mac");
    EXPECT_EQ(w.messagehead().to(), "20002");
    EXPECT_EQ(w.messagehead().messageid(), m->messageId.toStdString());
    EXPECT_EQ(w.messagehead().chattype(), 1);
    EXPECT_EQ(w.fromuserid(), "10001");
    EXPECT_EQ(w.fromusername(), "me");
    EXPECT_EQ(w.touserid(), "20002");
    // Seconds become milliseconds: 1700000000.0 times 1000.
    EXPECT_EQ(w.timesend(), 1700000000000LL);
    EXPECT_EQ(w.type(), 1);
    EXPECT_EQ(w.content(), "hello");
    EXPECT_EQ(w.objectid(), "obj");
    EXPECT_EQ(w.filename(), "f.txt");
    EXPECT_EQ(w.filesize(), 1234);
    EXPECT_EQ(w.filetime(), 7);
    EXPECT_DOUBLE_EQ(w.location_x(), 1.5);
    EXPECT_DOUBLE_EQ(w.location_y(), -2.5);
    EXPECT_TRUE(w.isreaddel());
    EXPECT_EQ(w.subtype(), 3);
    EXPECT_EQ(w.seqno(), -1);          // waits for the server's number
    EXPECT_EQ(w.signature(), "sig");
    // Neither a flag nor a mode was set on the record, so the message leaves unencrypted; other
    // and srvid were not set either and read as their defaults.
    EXPECT_FALSE(w.isencrypt());
    EXPECT_EQ(w.encrypttype(), 0);
    EXPECT_EQ(w.other(), "");
    EXPECT_EQ(w.srvid(), 0);
}

// The bytes on the wire are those of every text set as QString::toStdString
// makes it, empty ones included: ASCII, wider characters, a lone surrogate
// and texts left empty.
TEST_F(WireMapping, SendingWritesTheBytesOfEveryTextSetWhole) {
    // One half of a surrogate pair has no UTF-8 form of its own. The expected bytes therefore come
    // from toStdString itself, and the mapping has to treat the stray half in the same way, both
    // inside a text and at its end.
    const QChar lone(0xD83D);
    struct Case { const char* what; QString text; };
    const Case cases[] = {
        {"ASCII", "plain 123"}, {"wider", QString::fromUtf8("é 你好 😀")}, {"lone surrogate", QString("a") + lone + "b"},
        {"lone surrogate last", QString("a") + lone}, {"empty", ""}, {"null", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = outgoing();
        // The receiver stays 20002 in the empty and null rows, so those rows still describe a
        // message with somewhere to go while its other texts are blank.
        m->setToUserId(c.text.isEmpty() ? QString("20002") : c.text);
        m->fromUserName = c.text;
        m->toUserName = c.text;
        m->content = c.text;
        m->objectId = c.text;
        m->signature = c.text;
        m->setFileName(c.text);
        const auto copy = m->copyModel();
        // The expected message is built by hand from the same copy, so both sides hold the same
        // id. Fields are serialized by their number, so the order of these calls does not matter,
        // but a further field given a value by the mapping must be set here too.
        Message::ChatMessage whole;
        auto* head = whole.mutable_messagehead();
        head->set_from((copy->fromUserId() + "/mac").toStdString());
        head->set_to(copy->toUserId().toStdString());
        head->set_messageid(copy->messageId.toStdString());
        head->set_chattype(1);
        whole.set_fromuserid(copy->fromUserId().toStdString());
        whole.set_fromusername(copy->fromUserName.toStdString());
        whole.set_touserid(copy->toUserId().toStdString());
        whole.set_tousername(copy->toUserName.toStdString());
        whole.set_timesend(1700000000000LL);
        whole.set_type(1);
        whole.set_objectid(copy->objectId.toStdString());
        whole.set_filename(copy->fileName().toStdString());
        whole.set_content(copy->content.toStdString());
        whole.set_signature(copy->signature.toStdString());
        EXPECT_EQ(JXMessageObject::wireFormOf(*copy).SerializeAsString(), whole.SerializeAsString());
    }
}

TEST_F(WireMapping, SendingTimesAndMissingValues) {
    struct Case { QVariant timeSend; double deleteTime; qint64 wireTime; qint64 wireDelete; };
    // Cutting has to allow for doubles: 1700000000.123 has no exact binary form and times 1000 may
    // fall just under 1700000000123, yet must not go out as 122, while 0.9 ms in the first row
    // must still be dropped. The deletion time loses its whole fraction, 1800000000.9 giving
    // 1800000000.
    const Case cases[] = {
        {1e9 + 0.0009, 0, 1000000000000LL, 0},    // the fraction of a millisecond is cut
        {1700000000.5, 1e12, 1700000000500LL, 1000000000},   // a millisecond deleteTime goes out in seconds
        {1700000000.123, 1800000000.9, 1700000000123LL, 1800000000},
        {-1.5, 0, -1500, 0},
        {QVariant(), 0, 0, 0},                     // absent time: 0
    };
    for (const Case& c : cases) {
        auto m = outgoing();
        m->timeSend = c.timeSend;
        m->setDeleteTime(c.deleteTime);
        const auto w = send(m);
        EXPECT_EQ(w.timesend(), c.wireTime) << c.timeSend.toDouble();
        EXPECT_EQ(w.deletetime(), c.wireDelete);
    }

    // Nothing but fromId is set, so fromuserid has to be derived from the address. The missing
    // texts go out empty and the missing numbers as 0.
    auto bare = std::make_shared<JXMessageObject>();
    bare->fromId = "10086/ios";   // only the address: its id part and "mac"
    const auto w = send(bare);
    EXPECT_EQ(w.messagehead().from(), "10086/mac");
    EXPECT_EQ(w.fromuserid(), "10086");
    EXPECT_EQ(w.messagehead().to(), "");
    EXPECT_EQ(w.messagehead().messageid(), "");
    EXPECT_EQ(w.content(), "");
    EXPECT_EQ(w.filetime(), 0);
    EXPECT_EQ(w.filesize(), 0);
    EXPECT_EQ(w.type(), 0);
    EXPECT_FALSE(w.isreaddel());
}

TEST_F(WireMapping, MillisecondTimesSurviveTheTripThroughSeconds) {
    // A received time becomes seconds and goes back out when a pulled message
    // re-enters the receive path; no millisecond may be lost on the way.
    std::mt19937_64 rng(7);
    // The fixed seed makes a failure repeatable. The times run from 1e12 up to just under 9e12 ms;
    // as seconds in a double their spacing stays near two microseconds or finer, so the
    // millisecond can be recovered by rounding, where plain truncation could come out one short.
    for (int i = 0; i < 20000; ++i) {
        const qint64 ms = 1000000000000LL + qint64(rng() % 8000000000000ULL);
        Message::ChatMessage in;
        in.set_timesend(ms);
        in.set_touserid("20002");
        auto r = JXMessageObject::getMsgObjWithPbobjc(in);
        ASSERT_EQ(send(r).timesend(), ms) << ms;
    }
}

TEST_F(WireMapping, EncryptFlagAlwaysFollowsTheMode) {
    struct Case { bool flag; quint64 mode; bool wireFlag; int wireMode; };
    // Either field can raise the other: a flag without a mode goes out as mode 1, and mode 2
    // without a flag goes out flagged. A receiver thus never sees a positive mode with the flag
    // down in these rows.
    const Case cases[] = {
        {true, 0, true, 1},     // flagged without a mode reads as 3DES
        {false, 2, true, 2},
        {false, 0, false, 0},
        {true, 3, true, 3},
        {false, quint64(-1), false, -1},   // a negative mode is no encryption
    };
    for (const Case& c : cases) {
        auto m = outgoing();
        m->isEncrypt = c.flag;
        m->setEncryptType(c.mode);
        const auto w = send(m);
        EXPECT_EQ(w.isencrypt(), c.wireFlag) << c.mode;
        EXPECT_EQ(w.encrypttype(), c.wireMode);
    }
}

TEST_F(WireMapping, SendingEncryptsACopyAndLeavesTheMessageReadable) {
    peerRow("20003", 2);   // a peer of its own: the row stays in the account
    auto m = outgoing();
    m->setToUserId("20003");
    // The record itself has mode 0; the mode 2 comes from the stored peer row.
    const auto w = sendEncrypted(m);
    // Comparing ciphers works because this encryption gives the same bytes for the same text and
    // key. A random element added to it would break this line without breaking the exchange, and
    // the test would then have to decrypt instead.
    EXPECT_EQ(w.content(), aesCipher("hello", m->messageId).toStdString());
    EXPECT_EQ(w.encrypttype(), 2);
    EXPECT_TRUE(w.isencrypt());
    EXPECT_EQ(w.signature(), "");   // this mode has no MAC
    // Were the record encrypted in place, its text would be unreadable here and a second sending
    // would encrypt the cipher again. isNull is stricter than empty: the signature must not even
    // have been assigned.
    EXPECT_EQ(m->content, "hello");
    EXPECT_EQ(m->encryptType(), 0u);
    EXPECT_TRUE(m->signature.isNull());
}

TEST_F(WireMapping, ReceivingChatMessage) {
    Message::ChatMessage w;
    w.mutable_messagehead()->set_from("20002/android");
    // The head's receiver is empty and touserid is left unset, which makes the record fall back to
    // this account. The empty address itself is kept in toId.
    w.mutable_messagehead()->set_to("");
    w.mutable_messagehead()->set_messageid("m-1");
    w.mutable_messagehead()->set_chattype(1);
    w.set_fromuserid("20002");
    w.set_fromusername("Ann");
    w.set_timesend(1000000000000LL);
    w.set_type(2);
    w.set_content("pic");
    w.set_filesize(99);
    w.set_filetime(4);
    w.set_location_x(640);
    w.set_location_y(480);
    w.set_isreaddel(true);
    w.set_deletetime(1800000000000LL);
    w.set_seqno(-5);
    w.set_encrypttype(0);
    w.set_signature("s");

    // The bytes are what arrives: go through them.
    Message::ChatMessage parsed;
    ASSERT_TRUE(parsed.ParseFromString(w.SerializeAsString()));
    auto r = JXMessageObject::getMsgObjWithPbobjc(parsed);
    EXPECT_EQ(r->fromId, "20002/android");
    EXPECT_EQ(r->toId, "");
    EXPECT_EQ(r->messageId, "m-1");
    EXPECT_EQ(r->toUserId(), kMe);               // empty receiver: this account
    // The session is named after the other side: with this account as the receiver, that is the
    // sender.
    EXPECT_EQ(r->sessionId(), "20002");
    EXPECT_DOUBLE_EQ(r->timeSend.toDouble(), 1e9);
    EXPECT_EQ(r->type.toInt(), 2);
    EXPECT_EQ(r->seqNo.toLongLong(), 0);         // negative: 0
    EXPECT_DOUBLE_EQ(r->deleteTime(), 1.8e9);    // milliseconds read as seconds
    EXPECT_EQ(r->timeLen.toInt(), 4);
    EXPECT_EQ(r->fileSize.toInt(), 99);
    EXPECT_EQ(r->isReadDel.toInt(), 1);
    EXPECT_DOUBLE_EQ(r->location_x.toDouble(), 640);
    EXPECT_EQ(r->chatType, 1);
    // The live form sets neither delay mark; the offline form, tested further down, sets isDelay
    // by itself.
    EXPECT_FALSE(r->isDelay);
    EXPECT_FALSE(r->isEndDelayMsg);
    EXPECT_EQ(r->isRead.toInt(), 0);             // a received message starts unread
    EXPECT_EQ(r->isSend.toInt(), 1);
    EXPECT_EQ(r->isReceive.toInt(), 1);
    EXPECT_EQ(r->isUpload.toInt(), 1);
    EXPECT_EQ(r->signature, "s");
    EXPECT_EQ(r->content, "pic");
}

// A file name crosses the wire as a name, both ways: a received one never
// stays a path, a sent one never carries this desktop's; other types'
// names (ids, addresses) pass as they are.
TEST_F(WireMapping, FileNamesCrossTheWireAsNamesOnly) {
    // Types 2, 3, 6, 9 and 401 are reduced to the last part of a path, with backslashes counted as
    // separators too. What leaves no name, ".." or "/", becomes empty, and a leading dot is
    // dropped. U+202E turns the display order of what follows, so "fdp.exe" would show as if it
    // ended in "pdf"; it becomes an underscore. A web address in a picture stays whole, as do the
    // names of types 907 and 1.
    const struct {
        int type;
        QString given;
        QString crossed;
    } cases[] = {
        {9, "/home/alice/.cache/quib/fileCaches/msg_a1_contract.pdf", "msg_a1_contract.pdf"},
        {3, "../../.ssh/id_rsa", "id_rsa"},
        {9, "..", ""},
        {6, "/", ""},
        {2, "C:\\Users\\bob\\photo.jpg", "photo.jpg"},
        {9, QString::fromUtf8("invoice\u202Efdp.exe"), "invoice_fdp.exe"},
        {6, ".hidden.mp4", "hidden.mp4"},
        {401, "plans/v2.pdf", "v2.pdf"},
        {9, "plain name.pdf", "plain name.pdf"},
        {2, "https://files.example/p/a.png", "https://files.example/p/a.png"},
        {907, "5f1c2a3b4c5d6e7f8a9b0c1d", "5f1c2a3b4c5d6e7f8a9b0c1d"},
        {1, "a/b", "a/b"},
    };
    for (const auto& c : cases) {
        Message::ChatMessage w;
        w.mutable_messagehead()->set_from("20002/android");
        w.mutable_messagehead()->set_messageid("f-1");
        w.mutable_messagehead()->set_chattype(1);
        w.set_fromuserid("20002");
        w.set_type(c.type);
        w.set_filename(c.given.toStdString());
        EXPECT_EQ(JXMessageObject::getMsgObjWithPbobjc(w)->fileName(), c.crossed) << c.given.toStdString();

        // The same row goes the other way. The name is reduced in the wire form alone, so the
        // mapping must not write the short name back into the record.
        auto m = std::make_shared<JXMessageObject>();
        m->setFromUserId(kMe);
        m->setToUserId("20002");
        m->type = c.type;
        m->setFileName(c.given);
        EXPECT_EQ(QString::fromStdString(send(m).filename()), c.crossed) << c.given.toStdString();
        EXPECT_EQ(m->fileName(), c.given) << "the record keeps its own path";
    }
}

// A picture's or video's size from the wire is a finite number of points
// within bounds before anything computes with it; a location's coordinates
// are no size.
TEST_F(WireMapping, ReceivedPictureSizesAreBounded) {
    // Each axis is judged by itself: 1e39 by 480 keeps the 480 and turns the other into 0. The
    // bound is inclusive, 100000 staying and 100001 becoming 0, and negative or NaN sizes become 0
    // as well. Type 4 holds coordinates, so its -33.86 has to pass.
    const struct {
        int type;
        double x, y;
        double keptX, keptY;
    } cases[] = {
        {2, 1e39, 1e39, 0, 0},    {6, 1e39, 480, 0, 480},   {5, NAN, 100, 0, 100},
        {2, -640, 480, 0, 480},   {2, 640, 480, 640, 480},  {2, 100000, 1, 100000, 1},
        {6, 100001, 1, 0, 1},     {4, -33.86, 151.2, -33.86, 151.2},
    };
    for (const auto& c : cases) {
        Message::ChatMessage w;
        w.mutable_messagehead()->set_from("20002/android");
        w.mutable_messagehead()->set_messageid("s-1");
        w.mutable_messagehead()->set_chattype(1);
        w.set_fromuserid("20002");
        w.set_type(c.type);
        w.set_location_x(c.x);
        w.set_location_y(c.y);
        const auto r = JXMessageObject::getMsgObjWithPbobjc(w);
        EXPECT_DOUBLE_EQ(r->location_x.toDouble(), c.keptX) << c.type << ": " << c.x;
        EXPECT_DOUBLE_EQ(r->location_y.toDouble(), c.keptY) << c.type << ": " << c.y;
    }
}

TEST_F(WireMapping, ReceivingOfflineBatchMessage) {
    Message::OffChatMessage w;
    w.mutable_messagehead()->set_from("20002/ios");
    w.mutable_messagehead()->set_to("5f2b9c0e8a1d4e7f9b3c2a10");
    // Chat type 2 is what makes getIsGroup answer true.
    w.mutable_messagehead()->set_chattype(2);
    w.set_touserid("5f2b9c0e8a1d4e7f9b3c2a10");
    w.set_seqno(17);
    // This mark belongs to the single message and becomes isEndDelayMsg; clearing it at the end of
    // the test, with all else equal, shows that nothing else sets it.
    w.set_offend(true);
    w.set_encrypttype(-1);
    auto r = JXMessageObject::getOffMsgObjWithPbobjc(w);
    EXPECT_TRUE(r->isDelay);
    EXPECT_TRUE(r->isEndDelayMsg);
    EXPECT_TRUE(r->getIsGroup());
    EXPECT_EQ(r->seqNo.toLongLong(), 17);
    // The mode keeps its sign across the 64-bit field and goes out as it came.
    EXPECT_EQ(r->encryptType(), quint64(-1));
    // -1 is held as 18446744073709551615 in the unsigned field and narrows back to -1 on the way
    // out.
    EXPECT_EQ(send(r).encrypttype(), -1);

    w.set_offend(false);
    EXPECT_FALSE(JXMessageObject::getOffMsgObjWithPbobjc(w)->isEndDelayMsg);
}

TEST_F(WireMapping, ReceivingRunsTheDecryption) {
    Message::ChatMessage w;
    w.mutable_messagehead()->set_messageid("m-2");
    w.set_touserid(kMe.toStdString());
    // The cipher is made for "m-2", the id in the head; with another id the keys would differ and
    // the content would not come back as "hi".
    const QString cipher = aesCipher("hi", "m-2");
    w.set_content(cipher.toStdString());
    w.set_encrypttype(2);
    w.set_isencrypt(true);
    EXPECT_EQ(JXMessageObject::getMsgObjWithPbobjc(w)->content, "hi");
    // The same bytes without mode and flag are taken as ordinary text, so a message that merely
    // looks like a cipher is left as it is.
    w.set_encrypttype(0);
    w.set_isencrypt(false);
    EXPECT_EQ(JXMessageObject::getMsgObjWithPbobjc(w)->content, cipher);
}

TEST_F(WireMapping, RecordWireRecordKeepsTheMessage) {
    auto m = outgoing();
    // Sender and receiver are swapped so that the record comes back as a message to this account.
    // The text includes a four-byte character, and 0.25 s is exact in binary, so a difference in
    // time would point to the mapping and not to rounding.
    m->setToUserId(kMe);
    m->setFromUserId("20002");
    m->objectId = "[\"10001\"]";
    m->content = QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80");
    m->timeSend = 1700000000.25;
    m->seqNo = 12;
    Message::ChatMessage parsed;
    ASSERT_TRUE(parsed.ParseFromString(send(m).SerializeAsString()));
    auto r = JXMessageObject::getMsgObjWithPbobjc(parsed);
    EXPECT_EQ(r->messageId, m->messageId);
    EXPECT_EQ(r->content, m->content);
    EXPECT_EQ(r->objectId, m->objectId);
    EXPECT_EQ(r->fromUserId(), "20002");
    EXPECT_EQ(r->toUserId(), kMe);
    EXPECT_DOUBLE_EQ(r->timeSend.toDouble(), 1700000000.25);
    EXPECT_EQ(r->seqNo.toLongLong(), 12);
    // The address is written while sending, which is why the sender gains "/mac" although the
    // record had set just the user id.
    EXPECT_EQ(r->fromId, "20002/mac");
}

// --- history JSON ---------------------------------------------------------------

TEST_F(WireMapping, HistoryUnderstandsMillisecondsAndSeconds) {
    JXMessageObject inMs, inSeconds, none;
    // 1700000000123 has to be recognised as milliseconds and 1700000000.123 as seconds, both
    // giving the same time; a missing time gives 0.
    inMs.fromDictionary(json(R"({"timeSend":1700000000123,"toUserId":10001,"fromUserId":20002})"));
    inSeconds.fromDictionary(json(R"({"timeSend":1700000000.123,"toUserId":"10001","fromUserId":"20002"})"));
    none.fromDictionary(json(R"({"toUserId":"10001"})"));
    EXPECT_DOUBLE_EQ(inMs.timeSend.toDouble(), 1700000000.123);
    EXPECT_DOUBLE_EQ(inSeconds.timeSend.toDouble(), inMs.timeSend.toDouble());
    EXPECT_EQ(inMs.toUserId(), "10001");      // numbers become their decimal text
    EXPECT_EQ(inMs.fromUserId(), "20002");
    EXPECT_DOUBLE_EQ(none.timeSend.toDouble(), 0.0);
}

TEST_F(WireMapping, HistoryMembersAndFixedValues) {
    JXMessageObject m;
    // Both values are set beforehand to tell two rules apart: a missing fileMD5 leaves the old
    // value, while a missing isRead resets it to 0.
    m.fileMD5 = "kept";
    m.isRead = 1;
    // Numbers may arrive as text and texts as numbers: "2" and "12" are read as numbers, and
    // objectId 7 becomes "7". The zeros for isSend and isUpload are there to be overruled.
    m.fromDictionary(json(R"({"messageHead":{"messageId":"inner"},"type":"2","content":"hi","fileSize":"12",
                              "location_x":640,"seqNo":33,"isReadDel":1,"deleteTime":1800000000000,
                              "objectId":7,"readPersons":2,"timeReceive":1700000005000,"fileName":"a.png",
                              "isSend":0,"isUpload":0})"));
    EXPECT_EQ(m.messageId, "inner");          // from the head when there is no top-level id
    EXPECT_EQ(m.type.toInt(), 2);
    EXPECT_EQ(m.content, "hi");
    EXPECT_EQ(m.fileSize.toInt(), 12);
    EXPECT_EQ(m.seqNo.toInt(), 33);
    EXPECT_EQ(m.isReadDel.toInt(), 1);
    EXPECT_DOUBLE_EQ(m.deleteTime(), 1.8e9);
    EXPECT_EQ(m.objectId, "7");
    EXPECT_EQ(m.readPersons.toInt(), 2);
    EXPECT_DOUBLE_EQ(m.timeReceive.toDouble(), 1700000005.0);
    EXPECT_EQ(m.fileName(), "a.png");
    EXPECT_EQ(m.fileMD5, "kept");             // no member: left as it was
    EXPECT_EQ(m.isRead.toInt(), 0);           // no member: 0
    EXPECT_EQ(m.isSend.toInt(), 1);           // always
    EXPECT_EQ(m.isUpload.toInt(), 1);
    EXPECT_EQ(m.isReceive.toInt(), 1);
    EXPECT_DOUBLE_EQ(m.readTime.toDouble(), 0.0);

    // With both ids present the top-level one wins; the head's is the fallback.
    JXMessageObject both;
    both.fromDictionary(json(R"({"messageId":"top","messageHead":{"messageId":"inner"}})"));
    EXPECT_EQ(both.messageId, "top");

    JXMessageObject own;   // without an argument: the record's own map
    own.dictionary = json(R"({"messageId":"from-map","content":"x"})");
    own.fromDictionary();
    EXPECT_EQ(own.messageId, "from-map");
    EXPECT_EQ(own.content, "x");
}

TEST_F(WireMapping, HistoryOlderDESContent) {
    const double seconds = 1700000000.789;
    const QString id = "0123456789abcdef0123456789abcdef";
    // The key text joins the API key, the whole seconds of the sending time and the message id.
    // The seconds are cut, not rounded: 1700000000789 ms gives "1700000000", where rounding would
    // give 1700000001 and a key that does not fit.
    const QString key = MD5Util::getMD5StringWithString(FMBuildSettings::clientApiKey() + "1700000000" + id);
    const QString cipher = DESUtil::encryptDESStr(QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd"), key);
    // Stops at once if encrypting failed, since an empty cipher would make the comparisons below
    // say nothing about decryption.
    ASSERT_FALSE(cipher.isEmpty());

    QVariantMap d{{"messageId", id}, {"timeSend", qint64(1700000000789LL)}, {"isEncrypt", true},
                  {"content", cipher}, {"toUserId", kMe}};
    JXMessageObject m;
    m.fromDictionary(d);
    EXPECT_EQ(m.content, QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd"));
    EXPECT_DOUBLE_EQ(m.timeSend.toDouble(), seconds);

    // Not decryptable with that key: the content stays for the later decryption.
    d["content"] = "bm90IGNpcGhlcnRleHQ=";
    JXMessageObject kept;
    kept.fromDictionary(d);
    EXPECT_EQ(kept.content, "bm90IGNpcGhlcnRleHQ=");

    d["isEncrypt"] = false;   // not flagged: never tried
    d["content"] = cipher;
    JXMessageObject plain;
    plain.fromDictionary(d);
    EXPECT_EQ(plain.content, cipher);
}

TEST_F(WireMapping, HistoryTakesOverTheDecryptedCopy) {
    JXMessageObject m;
    m.fromDictionary(QVariantMap{{"encryptType", 2}, {"isEncrypt", 1}, {"content", aesCipher("plain", "")},
                                 {"toUserId", "10001"}, {"timeReceive", qint64(1700000000500LL)}});
    // This map names mode 2 as well as the flag, and the content must come out readable through
    // the decryption wired by the fixture.
    EXPECT_EQ(m.content, "plain");
    // 1700000000500 ms loses its half second here, whereas the sending time in the tests above
    // keeps its milliseconds; the two times do not follow the same rule.
    EXPECT_DOUBLE_EQ(m.timeReceive.toDouble(), 1700000000.0);   // normalised to whole seconds
}

