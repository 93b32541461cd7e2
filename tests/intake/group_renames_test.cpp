// A group's renames told by its room to a signed-in application whose chat
// of the group is open. A plain member renames through the service, which
// then tells the room; the client confirms that with "room/get" before the
// name or its line is taken. An answer that comes late, after the owner
// renamed the group again, never undoes the owner's rename; the member's
// renames are asked one at a time per group; a rename to the name the group
// already has leaves no line. A rename whose question got no answer (the
// service away, or its failure landing after the link came back) is asked
// again once the IM link is back; a refusal stays one.
#include "chat/ChatFixture.h"

#include "api/FMGroupInfoAPI.h"
#include "api/TestRoomService.h"
#include "im/JXControlEffects.h"
#include "storage/FDBServer.h"
#include "storage/FMWaitingQuestions.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMNavigationBar.h"
#include "support/HistoryRow.h"
#include "support/StoredMessage.h"
#include "support/StoreFaults.h"

#include <QTest>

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
    // The account's receipt names the record (the batch goes out on the
    // fifth tick of its one-second timer).
    bool acknowledged(const Message::ChatMessage& m) {
        clock->advance(1.0);
        for (const QStringList& batch : im.receiptBatches(me))
            if (batch.contains(idOf(m))) return true;
        return false;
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

// The owner's rename comes while the member's is being confirmed, and the
// store cannot keep it (its commit fails): it renamed nothing, so the
// service's answer for the member's rename still takes.
TEST_F(GroupRenames, ARenameTheStoreDidNotKeepHoldsBackNoAnswer) {
    api.holdReplies("room/get", true);
    const auto byMember = renameBy(member, "Member's name");
    ASSERT_TRUE(waitUntil([&] { return api.heldReplies("room/get") == 1; }, 10000)) << "the client asks the service";
    quibtest::FileSizeLimit sizeLimit;
    ASSERT_NO_FATAL_FAILURE(sizeLimit.on());
    const auto byOwner = renameBy(owner, "Owner's name");
    const bool told = waitUntil([] { return !quibtest::alertsShown().isEmpty(); }, quibtest::kHangMs);
    sizeLimit.off();
    ASSERT_TRUE(told);
    for (QMessageBox* box : quibtest::alertsShown()) QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
    EXPECT_FALSE(findMessage(idOf(byOwner), jid)) << "not kept";

    api.holdReplies("room/get", false);
    ASSERT_EQ(api.releaseHeldReplies("room/get"), 1);
    EXPECT_TRUE(waitUntil([&] { return findMessage(idOf(byMember), jid) != nullptr; }, 10000));
    EXPECT_EQ(storedName(), "Member's name");
    EXPECT_TRUE(waitUntil([&] { return titleOf(chat).startsWith("Member's name"); }, 5000)) << titleOf(chat).toStdString();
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

TEST_F(GroupRenames, AMembersRenameTheServiceDidNotAnswerTakesOnceTheLinkIsBackARefusalStaysOne) {
    enum class Service { Away, FailsOnceTheLinkIsBack, HoldsAnotherName, RefusesTheAccount };
    struct Case {
        const char* what;
        Service service;
    };
    const Case cases[] = {
        {"the service holds another name", Service::HoldsAnotherName},
        {"the service no longer counts this account a member", Service::RefusesTheAccount},
        {"the service was away when asked", Service::Away},
        // Out while the link went and came back; its failure lands after.
        {"the question failed after the link was back", Service::FailsOnceTheLinkIsBack},
    };
    // What the opening started (the history, the group's refresh) is over.
    for (int i = 0; i < 10; ++i) clock->advance(0.5);
    ASSERT_TRUE(quibtest::waitSettled());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString before = storedName();
        const QString name = QString("Hikers %1").arg(++n);
        auto* service = rooms->room(roomId);
        const qsizetype asked = api.requestsFor("room/get").size();
        const bool unanswered = c.service == Service::Away || c.service == Service::FailsOnceTheLinkIsBack;
        if (c.service == Service::Away) api.stop();
        if (c.service == Service::FailsOnceTheLinkIsBack) {
            api.queueReply("room/get", quibtest::CannedReply::raw("down for maintenance", "text/plain", 503));
            api.holdReplies("room/get", true);
        }
        if (c.service == Service::RefusesTheAccount)
            service->members.removeIf([&](const quibtest::TestRoomService::Member& m) { return m.userId == me; });
        const auto rename = renameBy(member, name);
        // Asked before the answer arrives: the name the service holds now.
        if (c.service == Service::HoldsAnotherName) service->name = before;
        // Acknowledged as it arrived, its question out; then its answer, or none.
        ASSERT_TRUE(waitUntil([&] { return acknowledged(rename); }, 10000));
        if (c.service == Service::FailsOnceTheLinkIsBack) {
            ASSERT_TRUE(waitUntil([&] { return api.heldReplies("room/get") == 1; }, 10000));
        } else {
            ASSERT_TRUE(quibtest::waitSettled());
        }
        EXPECT_EQ(api.requestsFor("room/get").size(), asked + (c.service == Service::Away ? 0 : 1));
        spin();
        EXPECT_EQ(storedName(), before);
        EXPECT_FALSE(findMessage(idOf(rename), jid));

        // The link goes and comes back, with the service up again.
        const qsizetype askedBeforeReconnect = api.requestsFor("room/get").size();
        im.dropConnection(me);
        ASSERT_TRUE(waitUntil([&] { return session->im()->isLogined() != 1; }, 10000));
        if (c.service == Service::Away) {
            ASSERT_TRUE(api.resume());
        }
        ASSERT_TRUE(waitUntil([&] {
            if (session->im()->isLogined() == 1) return true;
            clock->advance(0.1);
            return false;
        }, 20000));
        if (c.service == Service::FailsOnceTheLinkIsBack) {
            api.holdReplies("room/get", false);
            ASSERT_EQ(api.releaseHeldReplies("room/get"), 1);
        }
        ASSERT_TRUE(quibtest::waitSettled());
        spin();

        if (unanswered) {
            EXPECT_TRUE(waitUntil([&] { return titleOf(chat).startsWith(name); }, 10000)) << titleOf(chat).toStdString();
            EXPECT_EQ(storedName(), name);
            EXPECT_TRUE(waitUntil([&] { return quibtest::rowOfId(*chat->viewModel()->history(), idOf(rename)) >= 0; }, 10000))
                << "its line shows in the group's chat";
            EXPECT_EQ(api.requestsFor("room/get").size(), askedBeforeReconnect + 1) << "asked once more";
        } else {
            EXPECT_EQ(api.requestsFor("room/get").size(), askedBeforeReconnect) << "a refusal is not asked again";
            EXPECT_EQ(storedName(), before);
            EXPECT_TRUE(titleOf(chat).startsWith(before)) << titleOf(chat).toStdString();
            EXPECT_FALSE(findMessage(idOf(rename), jid));
            EXPECT_LT(quibtest::rowOfId(*chat->viewModel()->history(), idOf(rename)), 0);
        }
        if (c.service == Service::RefusesTheAccount) {
            quibtest::TestRoomService::Member back;
            back.userId = me;
            service->members.append(back);
        }
    }
}

// A rename from someone this client holds no membership of (a member who
// joined after it last stored the group's members; the owner of a group
// whose members it never stored) is not refused for that: the service's
// answer decides, as for a plain member, and the name and its line take.
TEST_F(GroupRenames, ARenameBySomeoneNotKnownHereAsAMemberIsConfirmedWithTheService) {
    const QString newcomer = uniqueUserId();
    struct Case {
        const char* what;
        QString by;
        bool membersStored;
        QString name;
    };
    const Case cases[] = {
        {"a member who joined after the members were stored", newcomer, true, "Climbers"},
        {"the owner, no members stored", owner, false, "Owners' club"},
    };
    quibtest::TestRoomService::Member joined;
    joined.userId = newcomer;
    rooms->room(roomId)->members.append(joined);
    im.addRoomMember(jid, newcomer);
    ASSERT_TRUE(quibtest::waitSettled());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.membersStored) {
            ASSERT_TRUE(FDBServer::deleteGroupMember(roomId, {owner, member, me, newcomer}));
        }
        ASSERT_EQ(JXControlEffects::roleInGroup(jid, c.by), JXControlEffects::RoleNone) << "not known here";
        const qsizetype asked = api.requestsFor("room/get").size();
        const auto rename = renameBy(c.by, c.name);
        EXPECT_TRUE(waitUntil([&] { return quibtest::rowOfId(*chat->viewModel()->history(), idOf(rename)) >= 0; }, 10000))
            << "its line shows in the group's chat";
        EXPECT_TRUE(waitUntil([&] { return titleOf(chat).startsWith(c.name); }, 5000)) << titleOf(chat).toStdString();
        EXPECT_EQ(storedName(), c.name);
        EXPECT_EQ(api.requestsFor("room/get").size(), asked + 1) << "confirmed with the service";
        ASSERT_TRUE(quibtest::waitSettled());
    }
}

TEST_F(GroupRenames, AnOwnersRenameToTheNameTheGroupHasLeavesNoLineAndIsAcknowledged) {
    struct Case {
        const char* what;
        QString name;
        bool line;
    };
    const Case cases[] = {
        {"to the name it has", "Team", false},
        {"to a new name", "Owners", true},
        {"to that name again", "Owners", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rename = renameBy(owner, c.name);
        // A friend's text behind it: once it is in, the rename was processed.
        const auto sentinel = record(peer, me, 1, "just a friend", sentAt += 1000);
        storeFriend(peer, "friend");
        im.relayAs(peer, sentinel);
        ASSERT_TRUE(waitUntil([&] { return findMessage(idOf(sentinel), peer) != nullptr; }, 10000));
        ASSERT_TRUE(quibtest::waitSettled());
        spin();
        EXPECT_EQ(findMessage(idOf(rename), jid) != nullptr, c.line);
        EXPECT_EQ(quibtest::rowOfId(*chat->viewModel()->history(), idOf(rename)) >= 0, c.line);
        EXPECT_EQ(storedName(), c.name);
        EXPECT_TRUE(titleOf(chat).startsWith(c.name)) << titleOf(chat).toStdString();
        EXPECT_TRUE(waitUntil([&] { return acknowledged(rename); }, 10000)) << "so the server stops sending it";
    }
}

// A member's rename to the name a rename taken while it waited already gave
// the group changes nothing: it shows no second line.
TEST_F(GroupRenames, ARenameToTheNameARenameTakenWhileItWaitedGaveLeavesNoSecondLine) {
    struct Case {
        const char* what;
        bool byOwner; // else a member's rename to that name, confirmed first
    };
    const Case cases[] = {
        {"a member's rename to that name confirmed before it", false},
        {"the owner's rename to that name taken while it waited", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString("Rovers %1").arg(++n);
        const qsizetype asked = api.requestsFor("room/get").size();
        api.holdReplies("room/get", true);
        const auto first = renameBy(member, c.byOwner ? QString("Interim %1").arg(n) : name);
        ASSERT_TRUE(waitUntil([&] { return api.heldReplies("room/get") == 1; }, 10000));
        const auto second = renameBy(member, name);
        ASSERT_TRUE(waitUntil([&] {
            const auto kept = FMWaitingQuestions::waiting(FMWaitingQuestions::Kind::GroupRename, jid);
            return kept.size() == 1 && kept.first().record->messageId == idOf(second);
        }, 10000)) << "it waits behind the question out";
        if (c.byOwner) {
            const auto owners = renameBy(owner, name);
            ASSERT_TRUE(waitUntil([&] { return findMessage(idOf(owners), jid) != nullptr; }, 10000));
        }
        api.holdReplies("room/get", false);
        ASSERT_EQ(api.releaseHeldReplies("room/get"), 1);
        ASSERT_TRUE(waitUntil([&] { return api.requestsFor("room/get").size() == asked + 2; }, 10000));
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_TRUE(waitUntil([&] {
            return FMWaitingQuestions::waiting(FMWaitingQuestions::Kind::GroupRename, jid).isEmpty();
        }, 10000));
        EXPECT_EQ(storedName(), name);
        EXPECT_TRUE(waitUntil([&] { return titleOf(chat).startsWith(name); }, 5000)) << titleOf(chat).toStdString();
        EXPECT_EQ(findMessage(idOf(first), jid) != nullptr, !c.byOwner);
        EXPECT_FALSE(findMessage(idOf(second), jid)) << "no second line";
    }
}

// The owner renames the group, and a plain member renames it through the
// service right after: both events come in one read, the service holding the
// member's name. The member's rename is asked about once the owner's is
// kept, so the service's answer is not taken as one given before a later
// rename: the group ends on the service's name, with both lines.
TEST_F(GroupRenames, TheOwnersAndAMembersRenameInOneReadEndOnTheServicesNameWithBothLines) {
    const auto byOwner = renameBy(owner, "Owner's name");
    const auto byMember = renameBy(member, "Member's name");
    EXPECT_TRUE(waitUntil([&] { return quibtest::rowOfId(*chat->viewModel()->history(), idOf(byMember)) >= 0; }, 10000))
        << "the member's line shows in the group's chat";
    EXPECT_TRUE(waitUntil([&] { return titleOf(chat).startsWith("Member's name"); }, 5000)) << titleOf(chat).toStdString();
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(storedName(), "Member's name");
    EXPECT_GE(quibtest::rowOfId(*chat->viewModel()->history(), idOf(byOwner)), 0) << "the owner's line shows too";
    EXPECT_TRUE(findMessage(idOf(byOwner), jid));
    EXPECT_TRUE(findMessage(idOf(byMember), jid));
}
