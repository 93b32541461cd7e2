// A group rename waiting for the service's confirmation, kept in the
// account's database (FMWaitingRenames): a database from before the table
// gains it on first use; one rename per group, the newer replacing the older;
// the record comes back as it was kept once the connection was closed and
// opened again, and is forgotten only while it is still the group's.

#include "storage/FMWaitingRenames.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/StorageTestSupport.h"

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

} // namespace

class WaitingRenamesStore : public StorageTest {};

TEST_F(WaitingRenamesStore, ADatabaseFromBeforeGainsTheTableAndKeepsOneRenamePerGroupAcrossAReopening) {
    // What an earlier build left: the account's rows, no table of waiting renames.
    FMUserModel group;
    group.userId = "room-100000001";
    group.roomId = "r1";
    group.setUserNickname("Club");
    ASSERT_TRUE(group.FDB_write());
    FDBDatabase::shared()->close();
    ASSERT_FALSE(FDBDatabase::shared()->isExistTable("GroupRenameWaiting"));

    const auto older = rename("m-1", "carol", "room-100000001", "Walkers");
    const auto newer = rename("m-2", "carol", "room-100000001", "Runners");
    const auto other = rename("m-1", "dave", "room-100000002", "Other");
    ASSERT_TRUE(FMWaitingRenames::keep("room-100000001", *older, "Club"));
    EXPECT_TRUE(FDBDatabase::shared()->isExistTable("GroupRenameWaiting"));
    ASSERT_TRUE(FMWaitingRenames::keep("room-100000001", *newer, "Club"));
    ASSERT_TRUE(FMWaitingRenames::keep("room-100000002", *other, "Second"));
    EXPECT_EQ(countRows("GroupRenameWaiting"), 2) << "one per group";

    // The program starts again.
    FDBDatabase::shared()->close();
    EXPECT_EQ(FMWaitingRenames::groups(), QStringList({"room-100000001", "room-100000002"}));
    const auto kept = FMWaitingRenames::waiting("room-100000001");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->nameBefore, "Club");
    const JXMessageObject& m = *kept->rename;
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

    // Renamed here meanwhile: the name it finds the group at.
    ASSERT_TRUE(FMWaitingRenames::renamed("room-100000001", "Owners"));
    EXPECT_EQ(FMWaitingRenames::waiting("room-100000001")->nameBefore, "Owners");
    EXPECT_EQ(FMWaitingRenames::waiting("room-100000002")->nameBefore, "Second");

    // Only the group's own rename is forgotten: the older one, or the same id
    // of another sender, leaves it waiting.
    const struct {
        const char* what;
        std::shared_ptr<JXMessageObject> forgotten;
        bool stays;
    } cases[] = {
        {"the older rename", older, true},
        {"another sender's message of that id", rename("m-2", "dave", "room-100000001", "Runners"), true},
        {"the kept rename", newer, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(FMWaitingRenames::forget("room-100000001", *c.forgotten));
        EXPECT_EQ(FMWaitingRenames::waiting("room-100000001").has_value(), c.stays);
    }
    EXPECT_EQ(FMWaitingRenames::groups(), QStringList{"room-100000002"});
}
