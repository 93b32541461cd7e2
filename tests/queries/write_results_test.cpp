// Writes answer what really happened: a statement the database refuses makes
// the operation answer false, and the same operation answers true once allowed.

#include "QueriesTestSupport.h"

#include "foundation/TimeUtil.h"
#include "storage/FDBServer.h"
#include "storage/FDBSharedTables.h"
#include "storage/FMSharedFileModel.h"

#include <QJsonDocument>

using namespace queries_test;

namespace {

// Runs one table of write operations against a database made to refuse them and checks the boolean
// each operation answers. Every case gets a fresh account and its own starting data, then runs the
// same write three times: with a trigger that aborts one kind of statement on one table, with the
// connection set to read only, and with nothing in the way. The first two must answer false and
// the last true, so a refused attempt must also leave data on which a later one can succeed.
const QString kRoom = QStringLiteral("5f0c2a9d4e4f1a8b7c6d5e4f");
const QString kGroupJid = QStringLiteral("a1b2c3d4e5f60718293a4b5c");
const QString kPeer = QStringLiteral("10002");

// Parses JSON text into the variant form a server's member entry has; the user id is a number
// there, not a string.
QVariant member(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).toVariant();
}

// Builds the record without writing it, so a case can store it in advance or hand it to the list
// being saved.
std::shared_ptr<FMSharedFileModel> sharedFile(const QString& id) {
    auto f = std::make_shared<FMSharedFileModel>();
    f->shareId = id;
    f->roomId = kRoom;
    f->name = id + QStringLiteral(".txt");
    return f;
}

// A message of the conversation with kPeer that is its row's last message.
void storeLastMessage(const QString& id, double deleteTime) {
    // Sent a minute ago, so an end five seconds ago, as the expiry case uses, still falls after
    // the sending. The account is read from the settings because a free function has no access to
    // the fixture's userId.
    auto m = message(id, kPeer, QSettings().value(QStringLiteral("myUserId")).toString(), TimeUtil::now() - 60);
    m->setDeleteTime(deleteTime);
    ASSERT_TRUE(store(m, kPeer));
    FMUserModel row = friendRow(kPeer, QStringLiteral("peer"));
    row.content = m->content;
    row.setTimeSend(m->timeSend.toDouble());
    row.lastMsgId = id;
    row.lastMessage = m->toJSONMap(true);
    ASSERT_TRUE(row.FDB_write());
}

void storeMembers() {
    // An ASSERT here leaves only this helper, not the calling test.
    ASSERT_TRUE(FDBServer::writeGroupMemberList(kRoom, QVariantList{member(R"({"userId": 1001})"),
                                                                    member(R"({"userId": 1002})")}));
}

class WriteResults : public StorageTest {};

TEST_F(WriteResults, ARefusedStatementMakesTheWriteAnswerNo) {
    const QString members = FDBTableName::groupMemberTable(kRoom);
    const QString files = FDBTableName::sharedFileTable(kRoom);
    // The refused event must be a statement the write really issues on that table, or the trigger
    // would not fire and the write would answer true. The last case, for example, stores friend 1
    // first so that writing it again is an UPDATE.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QString refusedEvent; // "INSERT", "UPDATE" or "DELETE"
        QString refusedTable;
        std::function<bool()> write;
    };
    const QList<Case> cases = {
        {"member list from the server", storeMembers, "INSERT", members,
         [] {
             return FDBServer::writeGroupMemberList(kRoom, QVariantList{member(R"({"userId": 1001})"),
                                                                        member(R"({"userId": 1003})")});
         }},
        {"member list of records", storeMembers, "INSERT", members,
         [] {
             auto m = std::make_shared<FMUserModel>();
             m->userId = QStringLiteral("1004");
             return FDBServer::writeGroupMemberList(kRoom, QList<std::shared_ptr<FMUserModel>>{m});
         }},
        {"member removal", storeMembers, "DELETE", members,
         [] { return FDBServer::deleteGroupMember(kRoom, {QStringLiteral("1001")}); }},
        {"group removal",
         [] {
             // Both the group's row and its members must exist, so that the removal has a row
             // whose DELETE can be refused.
             ASSERT_TRUE(groupRow(kGroupJid, kRoom, QStringLiteral("team")).FDB_write());
             storeMembers();
         },
         "DELETE", FDBSharedTables::friendTableName(),
         [] { return FDBServer::deleteGroupAndMsgs(kGroupJid, kRoom); }},
        {"shared files", [] { ASSERT_TRUE(sharedFile("A")->FDB_write()); }, "INSERT", files,
         [] { return FDBServer::saveSharedFileListToRoom(kRoom, {sharedFile("A"), sharedFile("B")}); }},
        {"shared file dropped from the list", [] { ASSERT_TRUE(sharedFile("A")->FDB_write()); }, "DELETE", files,
         [] { return FDBServer::saveSharedFileListToRoom(kRoom, {sharedFile("B")}); }},
        {"clearing a conversation: its row's preview", [] { storeLastMessage("m1", 0); }, "UPDATE",
         FDBSharedTables::friendTableName(), [] { return FDBServer::deleteAllMsg(kPeer, 0); }},
        {"expiry: its row's preview", [] { storeLastMessage("m1", TimeUtil::now() - 5); }, "UPDATE",
         FDBSharedTables::friendTableName(), [] { return FDBServer::removeExpiredMsg(kPeer); }},
        {"a record of the first mapper", [] { ASSERT_TRUE(friendRow("1", "one").FDB_write()); }, "UPDATE",
         FDBSharedTables::friendTableName(), [] { return friendRow("1", "uno").FDB_write(); }},
    };

    auto& database = db();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        userId = storage_test::useFreshAccount();
        // This has to run before the trigger exists, which could otherwise refuse the starting
        // data itself.
        c.setUp();
        // A trigger refusing one kind of statement on the table.
        ASSERT_TRUE(database.FDB_executeUpdate(
            QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(c.refusedEvent, FDBTableName::quoted(c.refusedTable))));
        EXPECT_FALSE(c.write());
        // ABORT undoes the refused statement but leaves an open transaction open, so the operation
        // has to end its own.
        EXPECT_EQ(database.transactionDepth(), 0);
        // The trigger goes before the connection turns read only, since dropping it is a write
        // too.
        ASSERT_TRUE(database.FDB_executeUpdate(QStringLiteral("DROP TRIGGER refuse")));

        // A database that can be read but not written.
        ASSERT_TRUE(database.FDB_executeUpdate(QStringLiteral("PRAGMA query_only = ON")));
        EXPECT_FALSE(c.write());
        ASSERT_TRUE(database.FDB_executeUpdate(QStringLiteral("PRAGMA query_only = OFF")));

        EXPECT_TRUE(c.write());
    }
}

} // namespace
