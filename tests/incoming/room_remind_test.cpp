// Room reminders: posted for received group control messages before the
// message is stored; a dissolved group's row is marked in memory.
#include "storage/StorageTestSupport.h"

#include "im/JXRoomRemind.h"
#include "storage/JXUserObject.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMNotificationCenter.h"
#include "storage/FDBTableName.h"
#include "storage/FMRoomReminders.h"
#include "storage/JXMessageObject.h"

namespace {

// Stores group control messages and checks the reminder that goes out for them. An observer set up
// by the fixture counts the group's rows at the moment of posting and keeps the reminder, so entry
// i of both lists describes the same post. The group id below ties together the message builder,
// the observer's count and the group row.
const QString kJid = QStringLiteral("group-jid-0002");

std::shared_ptr<JXMessageObject> control(const QString& from, qint64 type) {
    auto m = std::make_shared<JXMessageObject>();
    // The id is made of sender and type, so a second message with the same pair would have the
    // same id.
    m->messageId = QStringLiteral("ctl-%1-%2").arg(from).arg(type);
    m->setFromUserId(from);
    m->setToUserId(kJid);
    m->fromId = from + QStringLiteral("/pc");
    m->toId = kJid;
    m->chatType = 2;
    m->setIsGroup(true);
    m->objectId = kJid;
    // The file name carries the room id here; the test expects to find it again as the reminder's
    // roomId.
    m->setFileName(QStringLiteral("room-id-77"));
    m->fromUserName = QStringLiteral("Owner");
    m->type = type;
    m->content = QStringLiteral("x");
    m->timeSend = 1700000000.0;
    return m;
}

} // namespace

class RoomRemindTest : public storage_test::StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        token = FMNotificationCenter::defaultCenter().addObserver(
            FMNotificationNames::xmppRoomNotifaction, [this](const FMNotificationInfo& n) {
                // Counted inside the callback: counting after insert() returned would give 1 and
                // say nothing about the order.
                const qint64 rows = storage_test::countRows(FDBTableName::messageTable(kJid));
                storedWhenPosted << (rows < 0 ? 0 : rows);
                reminders << n.object.value<std::shared_ptr<JXRoomRemind>>();
            });
    }
    QList<std::shared_ptr<JXRoomRemind>> reminders;
    QList<qint64> storedWhenPosted;
    // Keeps the observer registered for the fixture's lifetime; the callback captures this and
    // must not outlive it.
    FMSubscription token;
    FMScopedWiring<FMRoomReminders> remindersGuard{&JXRoomRemind::reminders()};
};

TEST_F(RoomRemindTest, PostedBeforeStoringAndOnlyForOthersMessages) {
    FMUserModel group;
    group.userId = kJid;
    group.roomId = QStringLiteral("room-id-77");
    group.setUserNickname(QStringLiteral("G"));
    // Starts at 0, so the 2 seen later comes from the reminder.
    group.groupStatus = 0;
    ASSERT_TRUE(JXUserObject::sharedInstance()->insert(group));

    auto dissolved = control(QStringLiteral("owner-1"), 903);
    EXPECT_TRUE(dissolved->insert());
    ASSERT_EQ(reminders.size(), 1);
    ASSERT_TRUE(reminders[0]);
    EXPECT_EQ(storedWhenPosted[0], 0);   // the notice line came after
    EXPECT_EQ(storage_test::countRows(FDBTableName::messageTable(kJid)), 1);
    const JXRoomRemind& r = *reminders[0];
    EXPECT_EQ(r.type.toInt(), 903);
    EXPECT_EQ(r.userId, QStringLiteral("owner-1"));
    EXPECT_EQ(r.objectId, kJid);
    EXPECT_EQ(r.roomId, QStringLiteral("room-id-77"));
    EXPECT_TRUE(r.isGroup);
    EXPECT_EQ(r._tableName, QStringLiteral("roomRemind"));
    auto row = r.dissolvedGroup();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->groupStatus, 2);

    // Another type marks nothing; an unknown group has no row.
    JXRoomRemind other = r;
    // Each half is tested alone: a known group with type 902, then type 903 with an unknown group.
    // Neither may yield a row.
    other.type = 902;
    EXPECT_FALSE(other.dissolvedGroup());
    other.type = 903;
    other.objectId = QStringLiteral("no-such-group-1");
    EXPECT_FALSE(other.dissolvedGroup());

    // This account's own control message raises none.
    control(userId, 902)->insert();
    // Still the one reminder from the dissolution above.
    EXPECT_EQ(reminders.size(), 1);
}
