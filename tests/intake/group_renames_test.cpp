// A group's renames told by its room to a signed-in application whose chat
// of the group is open. A plain member renames through the service, which
// then tells the room; the client confirms that with "room/get" before the
// name or its line is taken. An answer that comes late, after the owner
// renamed the group again, never undoes the owner's rename; the member's
// renames are asked one at a time per group; a rename to the name the group
// already has leaves no line.
#include "chat/ChatFixture.h"

#include "api/FMGroupInfoAPI.h"
#include "api/TestRoomService.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMNavigationBar.h"
#include "support/StoredMessage.h"

using namespace chattest;

namespace {

std::shared_ptr<JXMessageObject> findMessage(const QString& id, const QString& conversation) {
    return quibtest::storedMessage(conversation, id);
}

QString titleOf(JXChatViewController* chat) {
    FMNavigationBar* bar = chat ? chat->navigationBar() : nullptr;
    return bar && bar->titleLabel() ? bar->titleLabel()->text() : QString();
}

} // namespace

class GroupRenames : public ChatFixture {
protected:
    std::unique_ptr<quibtest::TestRoomService> rooms;
    QString owner, member, jid, roomId;
    JXChatViewController* chat = nullptr;
    qint64 sentAt = 1700000001000LL;

    // The owner's group with a plain member and this account, its members
    // as "room/get" stores them, its chat open.
    void SetUp() override {
        ChatFixture::SetUp();
        rooms = std::make_unique<quibtest::TestRoomService>(api);
        owner = uniqueUserId();
        member = uniqueUserId();
        auto& room = rooms->addRoom("Team", owner, {member, me});
        jid = room.jid;
        roomId = room.id;
        storeRoom(jid, roomId, "Team", {}, 0);
        for (const QString& m : {owner, member, me}) im.addRoomMember(jid, m);
        bool fetched = false;
        FMGetGroupInfoAPI::refresh(roomId, true, [&] { fetched = true; });
        ASSERT_TRUE(waitUntil([&] { return fetched; }, 10000));
        chat = open(JXUserObject::sharedInstance()->getUserById(jid));
        ASSERT_TRUE(waitUntil([&] { return titleOf(chat).startsWith("Team"); }, 5000)) << titleOf(chat).toStdString();
    }

    void TearDown() override {
        api.holdReplies("room/get", false);
        api.releaseHeldReplies("room/get");
        ChatFixture::TearDown();
    }

    // The service holds the name (renamed through it by `by`), then tells
    // the room: the rename event as `by` sends it there.
    Message::ChatMessage renameBy(const QString& by, const QString& name) {
        rooms->room(roomId)->name = name;
        auto m = record(by, jid, 902, name, sentAt += 1000, 2);
        m.set_objectid(bytes(jid));
        m.set_touserid(bytes(jid));
        im.relayAs(by, m);
        return m;
    }
    QString storedName() const {
        const auto row = JXUserObject::sharedInstance()->getUserById(jid);
        return row ? row->userNickname() : QString();
    }
};

TEST_F(GroupRenames, ALateConfirmationOfAMembersRenameNeverUndoesTheOwnersLaterRename) {
    api.holdReplies("room/get", true);
    const auto byMember = renameBy(member, "Member's name");
    ASSERT_TRUE(waitUntil([&] { return api.heldReplies("room/get") == 1; }, 10000)) << "the client asks the service";
    // The owner renames the group after the member: it takes at once.
    const auto byOwner = renameBy(owner, "Owner's name");
    ASSERT_TRUE(waitUntil([&] { return findMessage(idOf(byOwner), jid) != nullptr; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return titleOf(chat).startsWith("Owner's name"); }, 5000));

    // The answer to the member's rename arrives now, holding the name the
    // service had when it was asked.
    api.holdReplies("room/get", false);
    ASSERT_EQ(api.releaseHeldReplies("room/get"), 1);
    ASSERT_TRUE(quibtest::waitSettled());
    spin();
    EXPECT_EQ(storedName(), "Owner's name");
    EXPECT_TRUE(titleOf(chat).startsWith("Owner's name")) << titleOf(chat).toStdString();
    EXPECT_FALSE(findMessage(idOf(byMember), jid)) << "no line of a name the group does not show";

    // The test is not blind: answered in time, the member's rename takes.
    const auto again = renameBy(member, "Member's second name");
    ASSERT_TRUE(waitUntil([&] { return findMessage(idOf(again), jid) != nullptr; }, 10000));
    EXPECT_EQ(storedName(), "Member's second name");
    EXPECT_TRUE(waitUntil([&] { return titleOf(chat).startsWith("Member's second name"); }, 5000));
}

TEST_F(GroupRenames, AMembersRenamesAreAskedOneAtATimeAndOneThatChangesNothingLeavesNoLine) {
    api.holdReplies("room/get", true);
    const qsizetype asked = api.requestsFor("room/get").size();
    const auto first = renameBy(member, "Walkers");
    ASSERT_TRUE(waitUntil([&] { return api.heldReplies("room/get") == 1; }, 10000));
    // Two more while the first is out: the same name twice.
    const auto second = renameBy(member, "Runners");
    const auto repeat = renameBy(member, "Runners");
    const auto sentinel = record(peer, me, 1, "just a friend", sentAt += 1000);
    storeFriend(peer, "friend");
    im.relayAs(peer, sentinel);
    ASSERT_TRUE(waitUntil([&] { return findMessage(idOf(sentinel), peer) != nullptr; }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(api.requestsFor("room/get").size(), asked + 1) << "one question per group at a time";

    // The first answer (the name when asked) confirms the first rename, then
    // the two waiting ones are asked together.
    ASSERT_EQ(api.releaseHeldReplies("room/get"), 1);
    ASSERT_TRUE(waitUntil([&] { return api.heldReplies("room/get") == 1; }, 10000));
    EXPECT_TRUE(findMessage(idOf(first), jid));
    EXPECT_EQ(storedName(), "Walkers");
    EXPECT_EQ(api.requestsFor("room/get").size(), asked + 2);
    api.holdReplies("room/get", false);
    ASSERT_EQ(api.releaseHeldReplies("room/get"), 1);
    ASSERT_TRUE(waitUntil([&] { return findMessage(idOf(second), jid) != nullptr; }, 10000));
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_FALSE(findMessage(idOf(repeat), jid)) << "renamed to the name it already had";
    EXPECT_EQ(storedName(), "Runners");
    EXPECT_TRUE(waitUntil([&] { return titleOf(chat).startsWith("Runners"); }, 5000));

    // A rename to the name the group already has, confirmed: no line either.
    const auto same = renameBy(member, "Runners");
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("room/get").size() == asked + 3; }, 10000));
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_FALSE(findMessage(idOf(same), jid));
    EXPECT_EQ(storedName(), "Runners");
}
