// Stored JSON read back through the remembered readings (FMStoredJSON):
// the text reader answers what FMString::fm_JSONValue answers, rows of
// "friend" come out as the column map filled them whether their last message
// is read for the first time or again, a changed text is read anew, and the
// conversation list's messages equal messages filled from the row's map.

#include "foundation/FMString.h"
#include "storage/FDBRowPlan.h"
#include "storage/FDBServer.h"
#include "storage/FDBSharedTables.h"
#include "storage/FMStoredJSON.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"
#include "storage/StorageTestSupport.h"

using namespace storage_test;

namespace {

// Last messages as rows hold them: whole and partial records, wrong types,
// nesting, unicode, texts that are no JSON object at all.
const QStringList& lastMessages() {
    static const QStringList texts = {
        R"({"messageId":"m1","fromUserId":"20002","toUserId":"10001","type":1,"content":"hello","timeSend":1700000000.5,"isRead":0,"seqNo":7})",
        R"({"messageId":"m2"})",                                                     // most fields missing
        R"({"messageId":3,"type":"2","timeSend":"1700000001","isRead":true,"fileSize":"12.5"})", // loose types
        R"({"messageId":"m4","type":{"x":1},"content":["a"],"timeSend":null,"isSend":"no"})",    // wrong types
        R"({"messageId":"m5","jid":"30003","dictionary":{"a":{"b":[1,2,{"c":null}]}},"objectId":"1,2"})",
        R"({"messageId":"m6","content":"caf\u00e9 \ud83d\ude00 \u4e2d\u6587","fromUserName":"\u540d"})",
        QStringLiteral("{\"messageId\":\"m7\",\"content\":\"raw caf\u00e9 \U0001F600 \u4e2d\"}"),
        QStringLiteral("{\"messageId\":\"m8\",\"content\":\"soft\u00adhyphen zero\u200bwidth\"}"), // format characters
        QStringLiteral("{\"messageId\":\"m9\",\"content\":\"tab\there\"}"),  // a raw control character
        R"({"messageId":"m10","timeReceive":"2024-01-02 03:04:05","readTime":1700000000,"messageNo":"5"})",
        R"({"messageId":"m11","timeSend":1700000000000,"deleteTime":1700000000000,"encryptType":2})",
        R"([{"messageId":"list"}])",
        R"({"messageId":"bad")",
        R"({"messageId":"m12","content":"x"} )",
        R"(not json at all)",
        R"({})",
        R"({"messageId":"dup","messageId":"second"})",
        R"({"n":123456789012345678901234567890,"m":-0.0,"e":1e308,"i":9007199254740993})",
    };
    return texts;
}

// Each text padded past the length that is remembered, so both roads run.
QString padded(const QString& json) {
    if (!json.startsWith(QLatin1Char('{')) || !json.endsWith(QLatin1Char('}')) || json == QLatin1String("{}"))
        return json;
    return json.left(json.size() - 1) + QStringLiteral(",\"pad\":\"%1\"}").arg(QString(80, QLatin1Char('p')));
}

// The column map road the readers took before.
template <class T>
QList<std::shared_ptr<T>> readThroughColumnMap(const QString& sql) {
    QList<std::shared_ptr<T>> out;
    FDBDatabase::shared()->FDB_enumerateQuery(sql, {}, [&out](const QVariantMap& row) {
        auto record = std::make_shared<T>();
        record->FDB_setFromRow(FDBModel::FDB_decodeRow(record->modelMetaObject(), row));
        out << record;
    });
    return out;
}

template <class T>
void expectSameRecords(const QList<std::shared_ptr<T>>& expected, const QList<std::shared_ptr<T>>& actual) {
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i]->propertyValues(), expected[i]->propertyValues()) << "row " << i;
}

} // namespace

TEST(StoredJSONText, ReadsAsTheFoundationReaderDoes) {
    QStringList texts = lastMessages();
    texts << QString() << QStringLiteral("") << QStringLiteral("[]") << QStringLiteral("[1,2") << QStringLiteral("{]")
          << QStringLiteral("{\"a\":\"\u0085\"}")                        // C1 control
          << QStringLiteral("{\"a\":\"\x7f\"}")                          // DEL
          << QStringLiteral("{\"a\":\"\ufeff\"}")                        // byte order mark (a format character)
          << QStringLiteral("{\"a\":\"\U000E0001 tag\"}")                // a format character past the BMP
          << QStringLiteral("{\"a\":\"\U0001F600\"}")                    // a surrogate pair
          << (QStringLiteral("{\"a\":\"") + QChar(0xD800) + QStringLiteral("\"}")) // a lone surrogate
          << QStringLiteral("{\"a\":\"\u00a0\u3000\"}")                  // spaces that are no control
          << QStringLiteral("\u200b{\"a\":1}");                           // not starting with a bracket
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QVariant expected = FMString::fm_JSONValue(text);
        const QVariant actual = FMStoredJSON::jsonValue(text);
        EXPECT_EQ(actual.typeId(), expected.typeId());
        EXPECT_EQ(actual, expected);
    }
}

class StoredJSONRowsTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        ASSERT_TRUE(FDBSharedTables::createIfNeeded(FDBSharedTables::friendTableName()));
        int n = 0;
        for (const QString& json : lastMessages()) {
            // Listed conversation rows (status 2, some content).
            ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
                "INSERT INTO friend (userId, userType, status, hideChatSwitch, content, timeSend, openTopChatTime, "
                "lastMessage, notice) VALUES (?,0,2,0,'x',?,?,?,?)",
                {QStringLiteral("u%1").arg(++n), 1700000000 + n, n % 3 == 0 ? 5 : 0, padded(json), padded(json)}));
        }
    }
};

TEST_F(StoredJSONRowsTest, RowsReadFirstAndAgainAsTheColumnMapFilledThem) {
    const QString sql = QStringLiteral("SELECT * FROM friend ORDER BY _id");
    const auto expectedUsers = readThroughColumnMap<FMUserModel>(sql);
    FMStoredJSON::clear();
    for (const char* pass : {"first read", "read again"}) {
        SCOPED_TRACE(pass);
        expectSameRecords(expectedUsers, FDBRows::read<FMUserModel>(sql));
    }
    EXPECT_GT(FMStoredJSON::size(), 0);
}

TEST_F(StoredJSONRowsTest, AChangedTextAndAnEditedRecordNeverMeetAnOldReading) {
    const QString sql = QStringLiteral("SELECT * FROM friend WHERE userId='u1'");
    auto first = FDBRows::read<FMUserModel>(sql);
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(first[0]->lastMessage.value("content").toString(), "hello");
    // The caller's edit stays with the caller.
    first[0]->lastMessage.insert("content", "edited");
    auto again = FDBRows::read<FMUserModel>(sql);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0]->lastMessage.value("content").toString(), "hello");
    // A new text in the row is read anew.
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        "UPDATE friend SET lastMessage=? WHERE userId='u1'", {padded(R"({"messageId":"m1","content":"changed"})")}));
    auto changed = FDBRows::read<FMUserModel>(sql);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0]->lastMessage.value("content").toString(), "changed");
    // Closing the database forgets every reading.
    FDBDatabase::shared()->close();
    EXPECT_EQ(FMStoredJSON::size(), 0);
}

TEST_F(StoredJSONRowsTest, ConversationListMessagesEqualMessagesFilledFromTheRow) {
    FMStoredJSON::clear();
    QList<std::shared_ptr<JXMsgAndUserObject>> firstRead;
    for (const char* pass : {"first read", "read again"}) {
        SCOPED_TRACE(pass);
        const auto list = FDBServer::fetchMsgListOld();
        ASSERT_EQ(list.size(), lastMessages().size());
        for (const auto& item : list) {
            ASSERT_TRUE(item->message && item->user);
            JXMessageObject expected;
            expected.setFromJSON(item->user->lastMessage);
            SCOPED_TRACE(item->user->userId.toStdString());
            EXPECT_EQ(item->message->propertyValues(), expected.propertyValues());
            EXPECT_EQ(item->message->toJSONMap(true), expected.toJSONMap(true));
        }
        if (firstRead.isEmpty()) firstRead = list;
    }
    // Each read hands out records of its own.
    const auto again = FDBServer::fetchMsgListOld();
    ASSERT_EQ(again.size(), firstRead.size());
    const QString before = again[0]->message->content;
    firstRead[0]->message->content = QStringLiteral("changed by the screen");
    EXPECT_NE(again[0]->message.get(), firstRead[0]->message.get());
    EXPECT_EQ(again[0]->message->content, before);
    EXPECT_EQ(FDBServer::fetchMsgListOld()[0]->message->content, before);
}
