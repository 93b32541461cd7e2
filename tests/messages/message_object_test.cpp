/*
 * Checks the message record, many of whose getters work out their answer from the ids, the type
 * and the signed-in account instead of returning what was written. The tests set raw fields, read
 * the derived ones, and then follow both through copying and through the JSON form, where a
 * derived value becomes a stored one. Two kinds of copy are compared: one makes a new record, the
 * other writes into an existing record and leaves more of it alone. The fixture supplies the
 * account and the open conversation that some of the rules consult, so both must be in place
 * before a record is read.
 */
#include "storage/JXMessageObject.h"
#include "storage/FMOpenConversation.h"
#include "support/TestAccount.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

// Decides which messages are one's own, and for which ones the conversation is named after the
// sender.
const QString kMe = QStringLiteral("10001");
// An id of this form makes a record a group message below, while a short number such as 20002
// makes it a single chat.
const QString kRoom = QStringLiteral("5f2b9c0e8a1d4e7f9b3c2a10");   // 24 hex characters

// kMe is signed in for each test; no conversation is on screen unless a
// test says so.
class MessageRecord : public ::testing::Test {
protected:
    // Answers with a plain string that is empty until a test fills it, so the unread rule can be
    // given an open conversation without any window.
    struct Shown : FMOpenConversation {
        QString id;
        QString currentChatUserId() const override { return id; }
    } shown;
    // Holds a pointer to shown and so has to be declared after it: members are destroyed in
    // reverse order, and the guard must go first.
    FMScopedWiring<FMOpenConversation> shownGuard{&shown};
    quibtest::SignedIn signedIn{kMe};
};

// Text that is no JSON object gives an empty map, not an error, so a typing mistake in a test's
// JSON shows up as absent fields.
QVariantMap parse(const QString& json) {
    return QJsonDocument::fromJson(json.toUtf8()).object().toVariantMap();
}

} // namespace

// Separates fields that start with a value from those that start absent. An invalid QVariant also
// gives 0 from toInt(), which is why the absent ones are asked for isValid() instead.
TEST_F(MessageRecord, NewRecordIsADeliveredReadMessageOfTypeZero) {
    JXMessageObject m;
    EXPECT_EQ(m.isSend.toInt(), 1);
    EXPECT_EQ(m.isRead.toInt(), 1);
    EXPECT_EQ(m.isReceive.toInt(), 1);
    EXPECT_EQ(m.isUpload.toInt(), 1);
    EXPECT_EQ(m.type.toInt(), 0);
    EXPECT_EQ(m.seqNo.toInt(), 0);
    EXPECT_EQ(m.deleteTime(), 0.0);
    EXPECT_EQ(m.encryptType(), 0u);
    EXPECT_EQ(m.sendCount, 0);
    EXPECT_TRUE(m.dictionary.isEmpty());
    // absent, not 0
    for (const QVariant* v : {&m.fileSize, &m.location_x, &m.location_y, &m.isReadDel, &m.readTime,
                              &m.readPersons, &m.timeSend, &m.messageNo, &m.subType})
        EXPECT_FALSE(v->isValid());
    EXPECT_TRUE(m.fromId.isNull());
    EXPECT_TRUE(m.fromUserId().isNull());
    EXPECT_FALSE(m.getIsGroup());
    EXPECT_FALSE(m.getIsMySend());
    EXPECT_TRUE(m.sessionId().isEmpty());
}

// A user id is the part of the address before the slash, unless one was stored, which then wins:
// "10086/mac" gives 10086, but 777 once that is set. With neither, the id is empty.
TEST_F(MessageRecord, UserIdsFallBackOnTheAddresses) {
    struct Case { QVariant fromId; const char* stored; const char* expected; };
    const Case cases[] = {
        {QStringLiteral("10086/mac"), nullptr, "10086"},
        {QStringLiteral("10086"), nullptr, "10086"},
        {QVariant(10086), nullptr, "10086"},        // a number from JSON is stored as text
        {QVariant(), nullptr, ""},
        {QStringLiteral("10086/mac"), "777", "777"},
    };
    for (const Case& c : cases) {
        JXMessageObject m;
        m.setFromId(c.fromId);
        if (c.stored) m.setFromUserId(QString::fromLatin1(c.stored));
        EXPECT_EQ(m.fromUserId(), QString::fromLatin1(c.expected));
        if (c.fromId.typeId() == QMetaType::Int) {
            EXPECT_EQ(m.fromId, "10086");
        }
    }
    JXMessageObject m;
    m.setToId(QStringLiteral("20002/ios"));
    EXPECT_EQ(m.toUserId(), "20002");
}

// The resource after the slash is cut off before the id is judged, so "/res" does not hide a room.
// The session id is the room, otherwise the other party, and the table name is "msg_" plus that
// id.
TEST_F(MessageRecord, GroupAndConversationKeyComeFromTheIds) {
    JXMessageObject group;
    group.toId = kRoom + "/res";
    group.setFromUserId("20002");
    EXPECT_TRUE(group.getIsGroup());
    EXPECT_EQ(group.sessionId(), kRoom);
    EXPECT_EQ(group.FDB_tableName(), "msg_" + kRoom);

    JXMessageObject byUserId;   // a room id in toUserId alone is a group too
    byUserId.setToUserId(kRoom);
    EXPECT_TRUE(byUserId.getIsGroup());
    EXPECT_EQ(byUserId.sessionId(), kRoom);

    JXMessageObject single;
    single.setToUserId("20002");
    single.setIsGroup(true);   // the flag does not decide
    EXPECT_FALSE(single.getIsGroup());
    EXPECT_EQ(single.sessionId(), "20002");

    JXMessageObject incoming;  // to me: the conversation is the sender's
    incoming.setToUserId(kMe);
    incoming.fromId = "20002/android";
    EXPECT_EQ(incoming.sessionId(), "20002");

    // The type outranks the recipient here: 20002 is passed over, and the key is LOCAL_ followed
    // by the signed-in id.
    JXMessageObject friendEvent;
    friendEvent.type = 512;
    friendEvent.setToUserId("20002");
    EXPECT_EQ(friendEvent.sessionId(), "LOCAL_10001");
}

// The sender's whole id has to match, not just its beginning: 100011 starts with 10001 and is
// still someone else. The resource is ignored, so a message sent from another device of the
// account is one's own, and a record with no sender is not.
TEST_F(MessageRecord, MySendComparesTheSenderWithTheAccountUpToTheResource) {
    struct Case { const char* fromId; const char* fromUserId; bool mine; };
    const Case cases[] = {
        {"10001/mac", nullptr, true},
        {"10001/ios", nullptr, true},
        {nullptr, "10001", true},
        {"20002/mac", nullptr, false},
        {nullptr, nullptr, false},
        {"100011/mac", nullptr, false},
    };
    for (const Case& c : cases) {
        JXMessageObject m;
        if (c.fromId) m.fromId = c.fromId;
        if (c.fromUserId) m.setFromUserId(c.fromUserId);
        m.setIsMySend(!c.mine);   // the written flag is never consulted
        EXPECT_EQ(m.getIsMySend(), c.mine) << (c.fromId ? c.fromId : "") << (c.fromUserId ? c.fromUserId : "");
    }
}

// Only values from 1e12 up to, but not including, 1e13, those with 13 whole digits, are taken as
// milliseconds and divided by 1000. The cases sit on both sides of each bound: 999999999999 and
// 10000000000000 come back unchanged.
TEST_F(MessageRecord, DeleteTimeReadsMillisecondsAsSeconds) {
    const struct { double stored, read; } cases[] = {
        {1e12, 1e9},
        {9999999999999.0, 9999999999.999},
        {999999999999.0, 999999999999.0},
        {10000000000000.0, 10000000000000.0},
        {1700000000.0, 1700000000.0},
        {0, 0},
    };
    for (const auto& c : cases) {
        JXMessageObject m;
        m.setDeleteTime(c.stored);
        EXPECT_DOUBLE_EQ(m.deleteTime(), c.read) << c.stored;
    }
}

// A stored encryption mode outranks the flag, which only counts when no mode was set. Naming a
// record of type 28 also sets its fileSize to 1, a side effect that type 9 does not have; giving
// the same name again must not overwrite a size set since.
TEST_F(MessageRecord, EncryptTypeAndFileNameRules) {
    JXMessageObject m;
    m.isEncrypt = true;
    EXPECT_EQ(m.encryptType(), 1u);   // flagged without a mode counts as 3DES
    m.setEncryptType(2);
    m.isEncrypt = false;
    EXPECT_EQ(m.encryptType(), 2u);

    JXMessageObject packet;
    packet.type = 28;
    packet.setFileName("red");
    EXPECT_EQ(packet.fileSize.toInt(), 1);
    packet.fileSize = 77;
    packet.setFileName("red");   // unchanged name: no effect
    EXPECT_EQ(packet.fileSize.toInt(), 77);

    JXMessageObject file;
    file.type = 9;
    file.setFileName("a.pdf");
    EXPECT_FALSE(file.fileSize.isValid());
}

// The pattern is anchored at both ends, so braces, dashes or upper-case digits in an id would
// fail.
TEST_F(MessageRecord, NewIdsAre32LowerHexDigitsAndDiffer) {
    JXMessageObject a, b;
    a.setMsgId();
    b.setMsgId();
    const QRegularExpression hex("^[0-9a-f]{32}$");
    EXPECT_TRUE(hex.match(a.messageId).hasMatch()) << a.messageId.toStdString();
    EXPECT_TRUE(hex.match(b.messageId).hasMatch());
    EXPECT_NE(a.messageId, b.messageId);
}

// The copy takes what the getters return, not the raw fields behind them. The delete time shows
// it: 2e12 is read as 2e9 and stored so, and since 2e9 is below the millisecond range, reading the
// copy does not divide it again.
TEST_F(MessageRecord, CopyStoresDerivedValuesAndSkipsBookkeepingFlags) {
    auto src = std::make_shared<JXMessageObject>();
    src->toId = "20002/ios";
    src->fromId = "10001/mac";
    src->type = 28;
    src->setFileName("packet");
    src->fileSize = 500;
    src->content = "hi";
    src->timeSend = 1700000000.5;
    src->isEncrypt = true;
    src->setDeleteTime(2e12);
    src->isDelete = true;
    src->isRepeat = true;
    src->isPullMsg = true;
    src->isEndDelayMsg = true;
    src->isVerifySignatureFailed = true;
    src->generalMark = 1;
    src->sendCount = 5;
    src->dictionary = {{"k", 1}};

    auto c = src->copyModel();
    EXPECT_FALSE(c->isDelete);
    EXPECT_FALSE(c->isRepeat);
    EXPECT_FALSE(c->isPullMsg);
    EXPECT_FALSE(c->isEndDelayMsg);
    EXPECT_FALSE(c->isVerifySignatureFailed);
    EXPECT_EQ(c->generalMark, 0);
    EXPECT_EQ(c->sendCount, 5);
    EXPECT_EQ(c->toUserId(), "20002");
    c->toId.clear();
    EXPECT_EQ(c->toUserId(), "20002");   // stored, not derived any more
    // If the size were copied before the name, naming this type 28 record would put 1 in place of
    // 500.
    EXPECT_EQ(c->fileSize.toInt(), 500);  // copied after the name
    EXPECT_EQ(c->encryptType(), 1u);
    c->isEncrypt = false;
    EXPECT_EQ(c->encryptType(), 1u);      // the read value was stored
    EXPECT_DOUBLE_EQ(c->deleteTime(), 2e9);
    EXPECT_EQ(c->dictionary, src->dictionary);
    EXPECT_EQ(src->content, "hi");

    // The generic copy is the same operation.
    std::shared_ptr<FMModel> base = src->copy();
    auto* viaBase = dynamic_cast<JXMessageObject*>(base.get());
    ASSERT_NE(viaBase, nullptr);
    EXPECT_FALSE(viaBase->isDelete);
}

// Every source value here differs from what the target holds, so a field that is copied and one
// that is left alone cannot be confused. sendCount and subType stay as they were, although
// copyModel takes both over.
TEST_F(MessageRecord, CopyIntoOverwritesItsListAndLeavesTheRest) {
    JXMessageObject src;
    src.messageId = "m1";
    src.content = "secret text";
    src.signature = "sig";
    src.isRead = 0;
    src.subType = 4;
    src.chatType = 2;
    src.fromId = "20002/ios";

    JXMessageObject dst;
    dst.chatType = 1;
    dst.subType = 9;
    dst.isShowTime = true;
    dst.sendCount = 3;
    dst.isVerifySignatureFailed = true;
    dst.copy(src);
    EXPECT_EQ(dst.messageId, "m1");
    EXPECT_EQ(dst.content, "secret text");
    EXPECT_EQ(dst.signature, "sig");
    EXPECT_EQ(dst.isRead.toInt(), 0);
    EXPECT_EQ(dst.fromUserId(), "20002");
    EXPECT_EQ(dst.chatType, 1);
    EXPECT_EQ(dst.subType.toInt(), 9);
    EXPECT_TRUE(dst.isShowTime);
    EXPECT_EQ(dst.sendCount, 3);
    EXPECT_TRUE(dst.isVerifySignatureFailed);
}

namespace {

// A value of the property's type unlike a new record's (and unlike the
// other salt's), so a property a copy misses shows.
QVariant distinctValue(const QMetaProperty& p, int salt, const JXMessageObject& fresh) {
    // The index times ten keeps properties apart and the salt keeps the two records apart:
    // property 7 gets 71 in one and 72 in the other.
    const int n = p.propertyIndex() * 10 + salt;
    switch (p.metaType().id()) {
    case QMetaType::QString: return QStringLiteral("v%1").arg(n);
    case QMetaType::QVariant: return QVariant(qint64(1000 + n));
    // A bool has only two values, so salt 1 takes the opposite of a new record's and salt 2 the
    // same as it; source and target then differ.
    case QMetaType::Bool: return QVariant(salt == 1 ? !p.readOnGadget(&fresh).toBool() : p.readOnGadget(&fresh).toBool());
    case QMetaType::Int: return QVariant(int(n + 2));
    case QMetaType::UInt: return QVariant(uint(n + 2));
    case QMetaType::LongLong: return QVariant(qlonglong(n + 2));
    case QMetaType::ULongLong: return QVariant(qulonglong(n + 2));
    // Far below 1e12, so a delete time is not taken for milliseconds and reads back as written.
    case QMetaType::Double: return QVariant(1000.5 + n);
    case QMetaType::Float: return QVariant(float(n) + 0.25f);
    case QMetaType::QVariantMap: return QVariantMap{{QStringLiteral("k"), n}};
    // An invalid value makes the caller stop and name the property, so a property of a new type
    // needs a case here.
    default: return {};
    }
}

QVariant read(const JXMessageObject& m, const QMetaProperty& p) { return p.readOnGadget(&m); }

} // namespace

// Fills two records with different values through the meta-object and checks each property after
// both copies. A property added to the record is picked up by itself: it has to be copied or be
// named in one of the lists, and a list changed on purpose has to be changed here too. The lists
// are compared in order.
TEST_F(MessageRecord, CopiesWalkThePropertyListLeavingOutOnlyTheNamedOnes) {
    // The fields left out are the ones the record never copied.
    EXPECT_EQ(JXMessageObject::notCopiedProperties(),
              (QStringList{"isRepeat", "isEndDelayMsg", "isPullMsg", "isMultipleRelay", "isVerifySignatureFailed",
                           "generalMark", "isDelete", "isUnReadCountType"}));
    const QStringList intoOnly{"subType",    "chatType",   "isShowTime", "isDelay",   "imageWidth",
                               "imageHeight", "dictionary", "progress",   "sendCount", "showRead"};
    EXPECT_EQ(JXMessageObject::notCopiedIntoProperties(), JXMessageObject::notCopiedProperties() + intoOnly);

    const JXMessageObject fresh;
    const QMetaObject& mo = JXMessageObject::staticMetaObject;
    auto src = std::make_shared<JXMessageObject>();
    JXMessageObject dst;
    int differing = 0;
    // Starts at the offset, so properties inherited from a base are left out of the walk.
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
        const QMetaProperty p = mo.property(i);
        const QVariant one = distinctValue(p, 1, fresh), two = distinctValue(p, 2, fresh);
        ASSERT_TRUE(one.isValid()) << "no test value for the type of " << p.name();
        ASSERT_TRUE(p.writeOnGadget(src.get(), one)) << p.name();
        ASSERT_TRUE(p.writeOnGadget(&dst, two)) << p.name();
        // Counts the properties whose reading really changed. Derived ones may ignore the write,
        // and up to three of those are allowed; more would mean that the comparisons below prove
        // little.
        if (read(*src, p) != read(fresh, p)) ++differing;
    }
    EXPECT_GE(differing, mo.propertyCount() - mo.propertyOffset() - 3); // only derived reads stay put

    // Taken before the copy, since a property left out must keep the target's own value, not a new
    // record's.
    const JXMessageObject before = dst;
    const auto copied = src->copyModel();
    dst.copy(*src);
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
        const QMetaProperty p = mo.property(i);
        const QString name = QString::fromLatin1(p.name());
        // copyModel starts from a new record, so what it leaves out reads as fresh. The copy into
        // dst starts from a filled one, so what that leaves out reads as before.
        if (JXMessageObject::notCopiedProperties().contains(name))
            EXPECT_EQ(read(*copied, p), read(fresh, p)) << p.name();
        else
            EXPECT_EQ(read(*copied, p), read(*src, p)) << p.name();
        if (JXMessageObject::notCopiedIntoProperties().contains(name))
            EXPECT_EQ(read(dst, p), read(before, p)) << p.name();
        else
            EXPECT_EQ(read(dst, p), read(*src, p)) << p.name();
    }
}

// A message counts when it is visible or a friend event, comes from someone else, and belongs
// neither to a room control, an official account nor the conversation on screen. Each refused case
// breaks one of these conditions.
TEST_F(MessageRecord, UnreadCountRule) {
    auto make = [](int type, const QString& from, const QString& to) {
        auto m = std::make_shared<JXMessageObject>();
        m->type = type;
        // The sender is given only as an address, so the rule has to work from the derived user
        // id.
        m->fromId = from + "/ios";
        m->setToUserId(to);
        return m;
    };
    struct Case { int type; QString from, to; bool counts; };
    const Case cases[] = {
        {1, "20002", kMe, true},
        {26, "20002", kMe, false},          // not visible
        {501, "20002", kMe, true},          // friend event
        {932, "20002", kRoom, false},       // room control (though visible)
        {1, kMe, "20002", false},           // own message
        {1, "20002", "LOCAL_10005", false}, // official accounts
        {1, "30003", kMe, false},           // the conversation shown now
    };
    // Stays set for all the cases, but only the last one has 30003 as its sender.
    shown.id = QStringLiteral("30003");
    for (const Case& c : cases) {
        auto m = make(c.type, c.from, c.to);
        // Writes the opposite of the expected answer, so a getter that merely returned the stored
        // flag would fail in every case.
        m->setIsUnReadCountType(!c.counts);
        EXPECT_EQ(m->isUnReadCountType(), c.counts) << c.type << " " << c.from.toStdString();
    }
}

// Derived values are written out and absent fields have no member at all, so the reader can tell a
// missing size from a size of 0.
TEST_F(MessageRecord, JsonFormRoundTripsAndLeavesOutAbsentFields) {
    JXMessageObject m;
    m.messageId = "abc";
    m.fromId = "20002/ios";
    m.setToUserId(kMe);
    m.type = 1;
    m.content = "line one \"quoted\" true";
    m.timeSend = 1700000000.5;
    m.timeReceive = 1700000001.0;
    m.readTime = 1700000002.0;
    m.location_x = 12.25;
    m.seqNo = 42;
    m.isEncrypt = true;
    m.setDeleteTime(1.7e12);
    m.dictionary = {{"x", "y"}};

    const QVariantMap json = m.toJSONMap();
    EXPECT_DOUBLE_EQ(json.value("timeSend").toDouble(), 1700000000.5);
    EXPECT_EQ(json.value("fromUserId").toString(), "20002");   // derived, then written
    EXPECT_EQ(json.value("isEncrypt").typeId(), QMetaType::Int);  // flags as 0/1
    EXPECT_EQ(json.value("isEncrypt").toInt(), 1);
    EXPECT_EQ(json.value("encryptType").toInt(), 1);
    EXPECT_DOUBLE_EQ(json.value("deleteTime").toDouble(), 1.7e9);
    // Unlike timeSend, which stays a number and keeps its fraction, this time is written as text
    // in whole seconds. The offset at its end lets it be read back to the same moment in any time
    // zone.
    EXPECT_TRUE(json.value("timeReceive").toString().contains(QRegularExpression(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d{4}$")));
    for (const char* absent : {"fileSize", "messageNo", "fileName", "signature", "readPersons", "subType"})
        EXPECT_FALSE(json.contains(absent)) << absent;
    EXPECT_FALSE(json.contains("sessionId"));

    // Stored as text (a conversation's last message), then read back.
    JXMessageObject back;
    // Goes through real text, so the quotes in the content have to be escaped on the way out and
    // restored on the way in.
    back.setFromJSON(parse(m.fm_modelToJSONString()));
    EXPECT_EQ(back.messageId, "abc");
    EXPECT_EQ(back.fromUserId(), "20002");
    EXPECT_EQ(back.content, m.content);
    EXPECT_DOUBLE_EQ(back.timeSend.toDouble(), 1700000000.5);
    EXPECT_DOUBLE_EQ(back.timeReceive.toDouble(), 1700000001.0);
    EXPECT_DOUBLE_EQ(back.readTime.toDouble(), 1700000002.0);
    EXPECT_DOUBLE_EQ(back.location_x.toDouble(), 12.25);
    EXPECT_EQ(back.seqNo.toLongLong(), 42);
    EXPECT_TRUE(back.isEncrypt);
    EXPECT_FALSE(back.fileSize.isValid());
    EXPECT_EQ(back.dictionary.value("x").toString(), "y");
    // Writing the record that was read must give the same map again. The derived members are
    // stored by now, and the delete time of 1.7e9 must not be divided a second time.
    EXPECT_EQ(back.toJSONMap(), m.toJSONMap());
}

// Numbers are accepted as text and text as numbers: "3" becomes 3, 12 becomes "12", and "no" and
// true become 0 and 1. What cannot be converted leaves the field absent instead of 0, so callers
// should check isValid().
TEST_F(MessageRecord, JsonReadingConvertsLooseMembers) {
    JXMessageObject m;
    m.setFromJSON(parse(R"({"jid":10086,"type":"3","isRead":"no","isReadDel":true,"seqNo":null,
                           "fileSize":"abc","timeReceive":1700000000,"readTime":"2023-11-14T22:13:20+0000",
                           "timeSend":"1700000000.25","messageId":12,"location_y":{"x":1}})"));
    EXPECT_EQ(m.fromUserId(), "10086");           // "jid" when "fromUserId" is missing
    EXPECT_EQ(m.type.toLongLong(), 3);
    EXPECT_EQ(m.isRead.toLongLong(), 0);
    EXPECT_EQ(m.isReadDel.toLongLong(), 1);
    EXPECT_FALSE(m.seqNo.isValid());              // null: absent
    EXPECT_FALSE(m.fileSize.isValid());           // no number in the text
    EXPECT_FALSE(m.location_y.isValid());
    EXPECT_FALSE(m.timeReceive.isValid());        // a number is no date text
    EXPECT_DOUBLE_EQ(m.readTime.toDouble(), 1700000000.0);
    EXPECT_DOUBLE_EQ(m.timeSend.toDouble(), 1700000000.25);
    EXPECT_EQ(m.messageId, "12");

    // The parsed map is sorted by key, which puts jid after fromUserId; the preference must go by
    // name, not by which member comes last.
    JXMessageObject both;
    both.setFromJSON(parse(R"({"jid":"1","fromUserId":"2"})"));
    EXPECT_EQ(both.fromUserId(), "2");
}

TEST_F(MessageRecord, SharedInstanceIsOne) {
    EXPECT_EQ(JXMessageObject::sharedInstance(), JXMessageObject::sharedInstance());
    JXMessageObject m;
    EXPECT_EQ(m.FDB_defaultPrimaryKey(), "messageId");
    EXPECT_TRUE(m.FDB_defaultTableName().isEmpty());
    // The unread answer depends on the account and the conversation on screen, not on the record
    // alone, and its name is among the ignored properties.
    EXPECT_TRUE(m.FDB_ignoreProperyNameList().contains("isUnReadCountType"));
}

// The content is parsed as JSON, and the second argument steps one level further in, by key into
// an object or by zero-based index into an array: index 1 of [5,6] is 6. An index past the end and
// content that is no JSON both give an invalid value.
TEST_F(MessageRecord, ContentValues) {
    JXMessageObject m;
    m.content = R"({"a":1,"b":{"c":"d"},"l":[5,6]})";
    EXPECT_EQ(m.getContentValue("a").toInt(), 1);
    EXPECT_EQ(m.getContentValue("b", QStringLiteral("c")).toString(), "d");
    EXPECT_EQ(m.getContentValue("l", 1).toInt(), 6);
    EXPECT_FALSE(m.getContentValue("l", 2).isValid());
    m.content = "not json";
    EXPECT_FALSE(m.getContentValue("a").isValid());
}
