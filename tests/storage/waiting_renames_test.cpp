// A group rename waiting for the service's confirmation, kept in the
// account's database (FMWaitingQuestions): a database from before the table
// gains it on first use, the renames an earlier build kept waiting carried
// over; one rename per member of a group, a member's newer replacing its
// older and leaving another member's; the record comes back as it was kept
// once the connection was closed and opened again, and is forgotten only
// while it is still waiting.

#include "storage/FMWaitingQuestions.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/StorageTestSupport.h"

#include <QJsonDocument>

using namespace storage_test;

namespace {

std::shared_ptr<JXMessageObject> rename(const QString& id, const QString& from, const QString& jid,
                                        const QString& name) {
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = id;
    m->fromId = from + "/pc";
    m->setFromUserId(from);
    m->fromUserName = "Carol";
    m->setToUserId(jid);
    m->toId = jid;
    m->objectId = jid;
    m->chatType = 2;
    m->setIsGroup(true);
    m->type = qint64(902);
    m->content = name;
    m->timeSend = 1700000123.25;
    m->seqNo = qint64(41);
    return m;
}

using Kind = FMWaitingQuestions::Kind;

bool keep(const QString& jid, const JXMessageObject& m, const QString& nameBefore) {
    return FMWaitingQuestions::keep(Kind::GroupRename, jid, m.fromUserId(), m, nameBefore);
}
QStringList groups() { return FMWaitingQuestions::subjects(Kind::GroupRename); }
QList<FMWaitingQuestions::Waiting> waiting(const QString& jid) {
    return FMWaitingQuestions::waiting(Kind::GroupRename, jid);
}

} // namespace

class WaitingRenamesStore : public StorageTest {};

TEST_F(WaitingRenamesStore, ADatabaseFromBeforeGainsTheTableAndKeepsOneRenamePerMemberAcrossAReopening) {
    // What an earlier build left: the account's rows and one rename waiting
    // per group in a table of its own.
    FMUserModel group;
    group.userId = "room-100000001";
    group.roomId = "r1";
    group.setUserNickname("Club");
    ASSERT_TRUE(group.FDB_write());
    const auto before = rename("m-0", "erin", "room-100000003", "Earlier");
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        "CREATE TABLE GroupRenameWaiting (jid TEXT PRIMARY KEY NOT NULL, messageId TEXT NOT NULL, "
        "fromUserId TEXT NOT NULL, nameBefore TEXT, rename TEXT NOT NULL)"));
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        "INSERT INTO GroupRenameWaiting VALUES (?, ?, ?, ?, ?)",
        {"room-100000003", "m-0", "erin", "Third",
         QString::fromUtf8(QJsonDocument(before->toJSONObject()).toJson(QJsonDocument::Compact))}));
    FDBDatabase::shared()->close();
    ASSERT_FALSE(FDBDatabase::shared()->isExistTable("WaitingQuestions"));

    const auto older = rename("m-1", "carol", "room-100000001", "Walkers");
    const auto newer = rename("m-2", "carol", "room-100000001", "Runners");
    const auto other = rename("m-1", "dave", "room-100000002", "Other");
    const auto beside = rename("m-3", "dave", "room-100000001", "Hikers");
    ASSERT_TRUE(keep("room-100000001", *older, "Club"));
    EXPECT_TRUE(FDBDatabase::shared()->isExistTable("WaitingQuestions"));
    EXPECT_FALSE(FDBDatabase::shared()->isExistTable("GroupRenameWaiting")) << "carried over";
    ASSERT_TRUE(keep("room-100000001", *newer, "Club"));
    ASSERT_TRUE(keep("room-100000002", *other, "Second"));
    ASSERT_TRUE(keep("room-100000001", *beside, "Club"));
    EXPECT_EQ(countRows("WaitingQuestions"), 4) << "one per member of a group";

    // The program starts again.
    FDBDatabase::shared()->close();
    EXPECT_EQ(groups(), QStringList({"room-100000001", "room-100000002", "room-100000003"}));
    const auto carried = waiting("room-100000003");
    ASSERT_EQ(carried.size(), 1);
    EXPECT_TRUE(carried.first().record->isSameMessage(*before));
    EXPECT_EQ(carried.first().record->content, "Earlier");
    EXPECT_EQ(carried.first().nameBefore, "Third");
    const auto kept = waiting("room-100000001");
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept.first().nameBefore, "Club");
    EXPECT_TRUE(kept.last().record->isSameMessage(*beside)) << "in the order they came";
    const JXMessageObject& m = *kept.first().record;
    EXPECT_TRUE(m.isSameMessage(*newer)) << "the newer";
    EXPECT_EQ(m.fromId, newer->fromId);
    EXPECT_EQ(m.fromUserName, "Carol");
    EXPECT_EQ(m.toUserId(), "room-100000001");
    EXPECT_EQ(m.objectId, "room-100000001");
    EXPECT_EQ(m.chatType, 2);
    EXPECT_TRUE(m.getIsGroup());
    EXPECT_EQ(m.typeValue(), 902);
    EXPECT_EQ(m.content, "Runners");
    EXPECT_EQ(m.timeSend.toDouble(), 1700000123.25);
    EXPECT_EQ(m.seqNo.toLongLong(), 41);

    // Renamed here meanwhile: the name they find the group at.
    ASSERT_TRUE(FMWaitingQuestions::renamed("room-100000001", "Owners"));
    for (const auto& w : waiting("room-100000001")) EXPECT_EQ(w.nameBefore, "Owners");
    EXPECT_EQ(waiting("room-100000002").first().nameBefore, "Second");

    // Only a waiting rename is forgotten: the older one, or the same id of
    // another sender, leaves it waiting.
    const struct {
        const char* what;
        std::shared_ptr<JXMessageObject> forgotten;
        qsizetype left;
    } cases[] = {
        {"the older rename", older, 2},
        {"another sender's message of that id", rename("m-2", "erin", "room-100000001", "Runners"), 2},
        {"the kept rename", newer, 1},
        {"the other member's", beside, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(FMWaitingQuestions::forget(Kind::GroupRename, "room-100000001", *c.forgotten));
        EXPECT_EQ(waiting("room-100000001").size(), c.left);
    }
    EXPECT_EQ(groups(), QStringList({"room-100000002", "room-100000003"}));
}
