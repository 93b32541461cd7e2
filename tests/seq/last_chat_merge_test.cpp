// The server's recent-conversation list merged into table "friend": newer
// stored rows win, no rows appear except the creators', sync tasks for
// one-to-one conversations behind the server.
#include "storage/StorageTestSupport.h"

#include "storage/FDBDatabase.h"
#include "storage/JXSeqNoModel.h"
#include "storage/JXSynTask.h"
#include "storage/JXUserObject.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace storage_test;

namespace {

constexpr double kOld = 1700000000.0;
constexpr double kEntry = 1700000500.0;
constexpr double kNew = 1700000900.0;

QVariantMap entry(const QString& jid, qint64 seqNo, double time = kEntry, int type = 1,
                  const QString& content = QStringLiteral("hello")) {
    return {{"jid", jid}, {"type", type}, {"timeSend", qint64(time * 1000)}, {"messageId", "last-" + jid},
            {"from", jid}, {"to", QString()}, {"fromUserName", "Name " + jid}, {"toUserName", "Me"},
            {"seqNo", seqNo}, {"encryptType", 0}, {"isEncrypt", false}, {"isRoom", false}, {"content", content}};
}

} // namespace

class LastChatMergeTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        JXLastListWindow::sharedInstance()->close();
    }
    void TearDown() override {
        JXLastListWindow::sharedInstance()->destroyInstance();
        StorageTest::TearDown();
    }
    static void storeRow(const QString& id, QVariant time, const QString& maxSeqNo = QString(), int unread = 0,
                         int status = 2) {
        FMUserModel u;
        u.userId = id;
        u.setUserNickname(id);
        u.content = QStringLiteral("stored");
        ASSERT_TRUE(JXUserObject::sharedInstance()->insert(u));
        ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
            QStringLiteral("update friend set timeSend=?, maxSeqNo=?, unReadMsgs=?, status=?, content='stored' "
                           "where userId=?"),
            {time, maxSeqNo.isEmpty() ? QVariant() : QVariant(maxSeqNo), unread, status, id}));
    }
    static QVariantMap row(const QString& id) {
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("select * from friend where userId=?"), {id});
        return rows && !rows->isEmpty() ? rows->first() : QVariantMap();
    }
    static QStringList tasks(const QString& id) {
        QStringList out;
        for (const auto& t : JXSynTask::getTaskWithUserId(id)) out << t->startSeqNo + "->" + t->endSeqNo;
        return out;
    }
};

TEST_F(LastChatMergeTest, NewerStoredRowsWinAndNoRowsAppear) {
    storeRow("older", kOld, {}, 3);
    storeRow("newer", kNew, {}, 4);
    storeRow("untimed", QVariant());
    JXUserObject::sharedInstance()->updateUserLastChatList({entry("older", 0), entry("newer", 0), entry("untimed", 0), entry("absent", 0)});

    struct Case {
        const char* id;
        bool overwritten;
        int unread;
    };
    for (const Case& c : {Case{"older", true, 3}, Case{"newer", false, 4}, Case{"untimed", true, 0}}) {
        SCOPED_TRACE(c.id);
        const QVariantMap r = row(c.id);
        EXPECT_EQ(r.value("content").toString(), c.overwritten ? QStringLiteral("hello") : QStringLiteral("stored"));
        EXPECT_EQ(r.value("lastMsgId").toString(), c.overwritten ? QStringLiteral("last-%1").arg(c.id) : QString());
        EXPECT_EQ(r.value("unReadMsgs").toInt(), c.unread);
        if (c.overwritten) {
            EXPECT_DOUBLE_EQ(r.value("timeSend").toDouble(), kEntry);
            const QJsonObject last = QJsonDocument::fromJson(r.value("lastMessage").toString().toUtf8()).object();
            EXPECT_EQ(last.value("messageId").toString(), QStringLiteral("last-%1").arg(c.id));
        }
    }
    EXPECT_TRUE(row("absent").isEmpty());
    EXPECT_FALSE(JXLastListWindow::sharedInstance()->isGetLastList);
}

TEST_F(LastChatMergeTest, SyncTasksForConversationsBehindTheServer) {
    storeRow("p100", kOld, "100");
    storeRow("p120", kOld, "120");
    storeRow("pcovered", kOld, "100");
    storeRow("plive", kOld, "100");
    storeRow("pold", kOld, "100");
    JXSynTask covering;
    covering.userId = "pcovered";
    covering.startSeqNo = "90";
    covering.endSeqNo = "130";
    ASSERT_TRUE(covering.insert());
    JXSynTask sameStart;   // replaced by the new task from the same start
    sameStart.userId = "pold";
    sameStart.startSeqNo = "100";
    sameStart.endSeqNo = "110";
    ASSERT_TRUE(sameStart.insert());
    auto window = JXLastListWindow::sharedInstance();
    window->isGetLastList = true;
    window->receiveMsgUserIds = {"plive"};
    QVariantMap room = entry("room-aaaaaaaaaaaa", 500);
    room["isRoom"] = true;

    JXUserObject::sharedInstance()->updateUserLastChatList(
        {entry("p100", 120), entry("p120", 120), entry("pcovered", 120), entry("plive", 120), entry("pold", 120),
         entry("unstored", 5), room});

    EXPECT_EQ(tasks("p100"), QStringList{"100->121"});
    EXPECT_TRUE(tasks("p120").isEmpty());
    EXPECT_EQ(tasks("pcovered"), QStringList{"90->130"});
    EXPECT_TRUE(tasks("plive").isEmpty());
    EXPECT_EQ(tasks("pold"), QStringList{"100->121"});
    EXPECT_EQ(tasks("unstored"), QStringList{"0->6"});
    EXPECT_TRUE(tasks("room-aaaaaaaaaaaa").isEmpty());
    EXPECT_DOUBLE_EQ(JXSynTask::getTaskWithUserId("p100").first()->endTime.toDouble(), kEntry);
    EXPECT_FALSE(window->isGetLastList);
    EXPECT_TRUE(window->receiveMsgUserIds.isEmpty());
}

TEST_F(LastChatMergeTest, TasksOfALongListAreStoredInListOrderAndARepeatReplacesItsTask) {
    // More entries than one statement stores, and a conversation named twice
    // from the same stored start: the second task replaces the first.
    storeRow("dup", kOld, "100");
    QVariantList entries;
    QStringList ids;
    for (int i = 0; i < 600; ++i) {
        ids << QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
        entries << entry(ids.last(), 10 + i);
        if (i == 100) entries << entry("dup", 120);
    }
    entries << entry("dup", 150);
    JXUserObject::sharedInstance()->updateUserLastChatList(entries);

    EXPECT_EQ(tasks("dup"), QStringList{"100->151"});
    qint64 previous = -1;
    for (int i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids.at(i).toStdString());
        const auto own = JXSynTask::getTaskWithUserId(ids.at(i));
        ASSERT_EQ(own.size(), 1);
        EXPECT_EQ(own.first()->startSeqNo + "->" + own.first()->endSeqNo, QStringLiteral("0->%1").arg(11 + i));
        EXPECT_GT(own.first()->taskId.toLongLong(), previous);
        previous = own.first()->taskId.toLongLong();
    }
}

TEST_F(LastChatMergeTest, CreatorsGetTheirRowAndTheAggregate) {
    QVariantMap first = entry("c1", 0, kEntry, 1, "first words");
    first["userType"] = 2;
    first["to"] = userId;
    QVariantMap article = entry("c2", 0, kEntry + 10, 80, R"({"title":"Big news","url":"x"})");
    article["userType"] = 2;
    article["to"] = "someone";
    article["toUserName"] = "Creator Two";
    storeRow("LOCAL_10005", kOld);
    JXUserObject::sharedInstance()->updateUserLastChatList({first, article});

    EXPECT_EQ(row("c1").value("userNickname").toString(), QStringLiteral("Name c1"));
    EXPECT_EQ(row("c2").value("userNickname").toString(), QStringLiteral("Creator Two"));
    const QVariantMap aggregate = row("LOCAL_10005");
    ASSERT_FALSE(aggregate.isEmpty());
    EXPECT_EQ(aggregate.value("content").toString(), QStringLiteral("Creator Two:Big news"));
    EXPECT_DOUBLE_EQ(aggregate.value("timeSend").toDouble(), kEntry + 10);
}

TEST_F(LastChatMergeTest, SkipsBlacklistAndOthersRedPacketsKeepsCiphertext) {
    storeRow("blocked", kOld, "1", 0, -1);
    storeRow("group-red", kOld);
    storeRow("my-red", kOld);
    storeRow("secret", kOld);
    QVariantMap othersRed = entry("group-red", 0, kEntry, 28);
    othersRed["from"] = "another";
    othersRed["to"] = "group-red";
    QVariantMap myRed = entry("my-red", 0, kEntry, 28);
    myRed["from"] = userId;
    QVariantMap cipher = entry("secret", 0, kEntry, 1, "Q2lwaGVy");
    cipher["encryptType"] = 2;
    JXUserObject::sharedInstance()->updateUserLastChatList({entry("blocked", 50), othersRed, myRed, cipher});

    EXPECT_EQ(row("blocked").value("content").toString(), QStringLiteral("stored"));
    EXPECT_TRUE(tasks("blocked").isEmpty());
    EXPECT_EQ(row("group-red").value("content").toString(), QStringLiteral("stored"));
    EXPECT_NE(row("my-red").value("lastMsgId").toString(), QString());
    EXPECT_EQ(row("secret").value("content").toString(), QStringLiteral("Q2lwaGVy"));
    EXPECT_EQ(row("secret").value("lastMsgEncryptType").toInt(), 2);
}
