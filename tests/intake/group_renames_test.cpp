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
#include "storage/FMReceivedTime.h"
#include "storage/FMWaitingQuestions.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMNavigationBar.h"
#include "support/HistoryRow.h"
#include "support/StoredMessage.h"
#include "support/StoreFaults.h"

#include <QTest>

#include <cmath>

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
        // As the service does, a rename it made is told in the room (902),
        // its maker's client too.
        rooms->roomChanged = [this](const quibtest::TestRoomService::Room& room, const QString& by,
                                    const quibtest::TestRoomService::RoomChange& change) {
            if (change.type != 902) return;
            auto m = record(by, room.jid, 902, change.content, sentAt += 1000, 2);
            m.set_objectid(bytes(room.jid));
            m.set_touserid(bytes(room.jid));
            echoes << idOf(m);
            if (echoesWithheld) im.withholdFrom(me, {idOf(m)});
            im.postRoomEvent(m);
        };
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
    // the room: the rename event as `by` sends it there (stamped `stampMs`
    // when given).
    Message::ChatMessage renameBy(const QString& by, const QString& name, qint64 stampMs = 0) {
        rooms->room(roomId)->name = name;
        auto m = record(by, jid, 902, name, stampMs ? stampMs : sentAt += 1000, 2);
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

    // The ids of the rename events the service told in the room, in order;
    // while withheld, they do not reach this account live.
    QStringList echoes;
    bool echoesWithheld = false;
    // The chat's row of a record, -1 when it shows none.
    int lineOf(const QString& id) const { return quibtest::rowOfId(*chat->viewModel()->history(), id); }
    // The name the chat's last rename line gives, as it reads.
    bool lastLineNames(const QString& name) const {
        const FMChatHistoryModel& history = *chat->viewModel()->history();
        for (int r = history.rowCount() - 1; r >= 0; --r)
            if (const auto m = history.messageAt(r); m && m->typeValue() == 10 &&
                                                     m->content.contains(L("JXMessageObject_UpdateRoomName")))
                return m->content.endsWith(name);
        return false;
    }
    static QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

    // Renames the group through the chat's settings panel, as a person does:
    // its name row, the name typed, Return.
    void renameInPanel(const QString& name) {
        FMChatSettingViewController* panel = FMChatSettingViewController::panelOf(chat->baseView());
        // Opened from the title bar, unless it still is.
        if (!panel || !panel->isOpen()) QTest::mouseClick(chat->navigationBar()->rightButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            // The slide runs on the clock.
            clock->advance(0.05);
            panel = FMChatSettingViewController::panelOf(chat->baseView());
            return panel && panel->isOpen() && panel->reactor() && !panel->reactor()->isLoading() &&
                   panel->gridModel()->rowCount() > 0 && panel->grid()->isVisible() && !panel->isSliding();
        }, 10000)) << "the settings panel opened: button " << chat->navigationBar()->rightButton()->isVisible()
                   << ", panel " << bool(panel) << " open " << (panel && panel->isOpen()) << " loading "
                   << (panel && panel->reactor() && panel->reactor()->isLoading()) << " rows "
                   << (panel ? panel->gridModel()->rowCount() : -1) << " grid " << (panel && panel->grid()->isVisible())
                   << " sliding " << (panel && panel->isSliding());
        const auto& rows = panel->gridModel()->rows();
        int at = -1;
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].eventType == EventGroupName) at = i;
        ASSERT_GE(at, 0) << "the panel offers the group's name";
        QTest::mouseClick(panel->grid()->viewport(), Qt::LeftButton, {}, panel->itemRect(at).center());
        FMTextField* editor = panel->editor();
        ASSERT_TRUE(editor && editor->isVisible()) << "the name row edits";
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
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
    // The member's rename was made: its line shows, before the owner's.
    const auto lineOf = [&](const Message::ChatMessage& m) {
        return quibtest::rowOfId(*chat->viewModel()->history(), idOf(m));
    };
    EXPECT_TRUE(waitUntil([&] { return lineOf(byMember) >= 0; }, 5000)) << "the member's line, as the service made it";
    EXPECT_LT(lineOf(byMember), lineOf(byOwner));

    // The test is not blind: answered in time, the member's rename takes.
    const auto again = renameBy(member, "Member's second name");
    ASSERT_TRUE(waitUntil([&] { return findMessage(idOf(again), jid) != nullptr; }, 10000));
    EXPECT_EQ(storedName(), "Member's second name");
    EXPECT_TRUE(waitUntil([&] { return titleOf(chat).startsWith("Member's second name"); }, 5000));
}

// A plain member renames through the service; while the client asks the
// service about it, another plain member tells the room a rename the
// service never made. The genuine rename is confirmed first: it renames
// the group before the forged one is asked about, but it came before the
// forged one, so it overtakes nothing: the forged name gets no line, the
// title stays the genuine name.
TEST_F(GroupRenames, ARenameTheServiceNeverMadeTellsNothingThoughAnEarlierOneTookWhileItWaited) {
    const QString other = uniqueUserId();
    quibtest::TestRoomService::Member m;
    m.userId = other;
    rooms->room(roomId)->members << m;
    im.addRoomMember(jid, other);
    api.holdReplies("room/get", true);
    const auto genuine = renameBy(member, "Walkers");
    ASSERT_TRUE(waitUntil([&] { return api.heldReplies("room/get") == 1; }, 10000)) << "the client asks the service";
    auto forged = record(other, jid, 902, "Forged name", sentAt += 1000, 2);
    forged.set_objectid(bytes(jid));
    forged.set_touserid(bytes(jid));
    im.relayAs(other, forged);
    ASSERT_TRUE(waitUntil([&] { return acknowledged(forged); }, 10000));
    api.holdReplies("room/get", false);
    ASSERT_GE(api.releaseHeldReplies("room/get"), 1);
    ASSERT_TRUE(waitUntil([&] { return findMessage(idOf(genuine), jid) != nullptr; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return FMWaitingQuestions::waiting(FMWaitingQuestions::Kind::GroupRename, jid).isEmpty(); },
                          10000))
        << "the forged one is asked about in turn";
    ASSERT_TRUE(quibtest::waitSettled());
    spin();
    EXPECT_EQ(storedName(), "Walkers");
    EXPECT_TRUE(titleOf(chat).startsWith("Walkers")) << titleOf(chat).toStdString();
    EXPECT_GE(lineOf(idOf(genuine)), 0) << "the genuine rename's line";
    EXPECT_FALSE(findMessage(idOf(forged), jid)) << "no line of a rename the service never made";
    EXPECT_LT(lineOf(idOf(forged)), 0);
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
        // The first was made by the service: its line, whatever came after it.
        EXPECT_TRUE(findMessage(idOf(first), jid));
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

// This account renames the group through its settings panel, alone: the
// service tells the room, this client too, and its own screen shows the
// line as every other member's does; the title and the list follow, the
// event is acknowledged. As a plain member and as the group's owner.
TEST_F(GroupRenames, AnOwnRenameShowsItsLineOnItsOwnScreen) {
    struct Case {
        const char* what;
        bool owner;
        QString name;
    };
    const Case cases[] = {
        {"as a plain member", false, "Named by me"},
        {"as the group's owner", true, "Owner's own name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner) {
            // A group of this account's, its chat open instead.
            auto& mine = rooms->addRoom("Mine", me, {member});
            jid = mine.jid;
            roomId = mine.id;
            storeRoom(jid, roomId, "Mine", {}, 0);
            for (const QString& m : {me, member}) im.addRoomMember(jid, m);
            bool fetched = false;
            FMGetGroupInfoAPI::refresh(roomId, true, [&] { fetched = true; });
            ASSERT_TRUE(waitUntil([&] { return fetched; }, 10000));
            delete nav;
            nav = nullptr;
            chat = open(JXUserObject::sharedInstance()->getUserById(jid));
            ASSERT_TRUE(waitUntil([&] { return titleOf(chat).startsWith("Mine"); }, 5000));
            ASSERT_EQ(JXControlEffects::roleInGroup(jid, me), JXControlEffects::RoleOwner);
        }
        echoes.clear();
        ASSERT_NO_FATAL_FAILURE(renameInPanel(c.name));
        ASSERT_TRUE(waitUntil([&] { return echoes.size() == 1; }, 10000)) << "the service renamed it";
        const QString echo = echoes.first();
        EXPECT_TRUE(waitUntil([&] { return lineOf(echo) >= 0; }, 10000)) << "my own line shows";
        EXPECT_TRUE(waitUntil([&] { return titleOf(chat).startsWith(c.name); }, 5000)) << titleOf(chat).toStdString();
        EXPECT_EQ(storedName(), c.name);
        EXPECT_TRUE(lastLineNames(c.name));
        const auto line = findMessage(echo, jid);
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->content.contains(c.name)) << line->content.toStdString();
        Message::ChatMessage told;
        told.mutable_messagehead()->set_messageid(bytes(echo));
        EXPECT_TRUE(waitUntil([&] { return acknowledged(told); }, 10000)) << "so the server stops sending it";
    }
}

// This account renames the group; the service made another member's
// rename right after it, and this account's reply comes only after both
// events: the group ends on the later name, with both lines in the
// service's order, whoever made the later one.
TEST_F(GroupRenames, ARenameTheServiceMadeAfterAnOwnOneWinsOverTheOwnRequestsLateReply) {
    struct Case {
        const char* what;
        QString by;
    };
    const Case cases[] = {{"the owner renamed after me", owner}, {"a plain member renamed after me", member}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString mine = QString("Mine %1").arg(++n), theirs = QString("Theirs %1").arg(n);
        echoes.clear();
        api.holdReplies("room/update", true);
        ASSERT_NO_FATAL_FAILURE(renameInPanel(mine));
        ASSERT_TRUE(waitUntil([&] { return api.heldReplies("room/update") == 1; }, 10000));
        ASSERT_EQ(echoes.size(), 1) << "the service renamed it and told the room";
        const auto later = renameBy(c.by, theirs);
        ASSERT_TRUE(waitUntil([&] { return lineOf(idOf(later)) >= 0; }, 10000)) << "the later rename's line";
        // Only this account's request is out.
        ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 1; }, 10000));
        ASSERT_TRUE(quibtest::waitIdle());
        // This account's reply comes last.
        api.holdReplies("room/update", false);
        ASSERT_EQ(api.releaseHeldReplies("room/update"), 1);
        ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 10000));
        ASSERT_TRUE(quibtest::waitSettled());
        spin();
        EXPECT_EQ(storedName(), theirs);
        EXPECT_TRUE(titleOf(chat).startsWith(theirs)) << titleOf(chat).toStdString();
        EXPECT_GE(lineOf(echoes.first()), 0) << "my line";
        EXPECT_LT(lineOf(echoes.first()), lineOf(idOf(later))) << "mine first, as the service made them";
        EXPECT_TRUE(lastLineNames(theirs));
    }
}

// This account renames the group; the service's event of it does not reach
// this client live (as when its IM link is down), nor does the owner's
// rename that followed. The name is taken from the service's answer. Once
// the link is back, the group pull brings both events: both lines, in the
// service's order, and the group ends on the owner's name.
TEST_F(GroupRenames, AnOwnRenameWhoseEventComesOnlyWithTheGroupPullEndsOnTheServicesLaterNameWithBothLines) {
    for (int i = 0; i < 10; ++i) clock->advance(0.5);
    ASSERT_TRUE(quibtest::waitSettled());
    echoesWithheld = true;
    ASSERT_NO_FATAL_FAILURE(renameInPanel("Out of sight"));
    ASSERT_TRUE(waitUntil([&] { return titleOf(chat).startsWith("Out of sight"); }, 10000))
        << "the service took it: " << titleOf(chat).toStdString();
    ASSERT_EQ(echoes.size(), 1);
    rooms->room(roomId)->name = "Owner's, later";
    auto later = record(owner, jid, 902, "Owner's, later", sentAt += 1000, 2);
    later.set_objectid(bytes(jid));
    later.set_touserid(bytes(jid));
    im.withholdFrom(me, {idOf(later)});
    im.relayAs(owner, later);
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_LT(lineOf(echoes.first()), 0) << "not come yet";
    im.dropConnection(me);
    ASSERT_TRUE(waitUntil([&] { return session->im()->isLogined() != 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] {
        if (session->im()->isLogined() == 1) return true;
        clock->advance(0.1);
        return false;
    }, 20000)) << "the link is back";
    EXPECT_TRUE(waitUntil([&] {
        clock->advance(0.1);
        return lineOf(echoes.first()) >= 0 && lineOf(idOf(later)) >= 0;
    }, 20000)) << "both lines, pulled: mine " << lineOf(echoes.first()) << ", the owner's " << lineOf(idOf(later));
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_LT(lineOf(echoes.first()), lineOf(idOf(later)));
    EXPECT_TRUE(waitUntil([&] { return titleOf(chat).startsWith("Owner's, later"); }, 5000))
        << titleOf(chat).toStdString();
    EXPECT_EQ(storedName(), "Owner's, later");
    EXPECT_TRUE(lastLineNames("Owner's, later"));
}

// A plain member renames the group through the service, and the owner right
// after it: both events come in one read, and the service, asked about the
// member's rename, holds the owner's name. The member's rename came before
// the owner's: both lines show, in that order, and the group ends on the
// owner's name.
TEST_F(GroupRenames, AMembersRenameTheOwnersFollowedInOneReadKeepsItsLineBeforeIt) {
    const auto byMember = renameBy(member, "Member's name");
    const auto byOwner = renameBy(owner, "Owner's name");
    EXPECT_TRUE(waitUntil([&] { return lineOf(idOf(byMember)) >= 0 && lineOf(idOf(byOwner)) >= 0; }, 10000))
        << "the member's line " << lineOf(idOf(byMember)) << ", the owner's " << lineOf(idOf(byOwner));
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_LT(lineOf(idOf(byMember)), lineOf(idOf(byOwner)));
    EXPECT_EQ(storedName(), "Owner's name");
    EXPECT_TRUE(titleOf(chat).startsWith("Owner's name")) << titleOf(chat).toStdString();
    EXPECT_TRUE(lastLineNames("Owner's name"));
}

// The service takes a member's rename, then the owner's a millisecond later,
// stamped at the edge of the server's clock as this client reckons it: the
// member's stamp is believed, the owner's lies past the clock and takes its
// arrival, which still lists after the member's, whose line is not stored
// until the service confirms it. The last line names the title.
TEST_F(GroupRenames, AnOwnersRenameAMillisecondAfterAMembersAndPastTheClockStillListsAfterIt) {
    const FMReceivedTime::ServerClock reckoned = FMReceivedTime::clockNow();
    const qint64 edge = qint64(std::floor((reckoned.server + reckoned.uncertainty) * 1000));
    const auto byMember = renameBy(member, "Member's name", edge);
    const auto byOwner = renameBy(owner, "Owner's name", edge + 1);
    EXPECT_TRUE(waitUntil([&] { return lineOf(idOf(byMember)) >= 0 && lineOf(idOf(byOwner)) >= 0; }, 10000))
        << "the member's line " << lineOf(idOf(byMember)) << ", the owner's " << lineOf(idOf(byOwner));
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_LT(lineOf(idOf(byMember)), lineOf(idOf(byOwner)));
    const auto membersLine = findMessage(idOf(byMember), jid), ownersLine = findMessage(idOf(byOwner), jid);
    ASSERT_TRUE(membersLine && ownersLine);
    EXPECT_LT(membersLine->timeSend.toDouble(), ownersLine->timeSend.toDouble()) << "clock " << qint64(reckoned.server * 1000)
                                                                         << " +- " << reckoned.uncertainty;
    EXPECT_EQ(storedName(), "Owner's name");
    EXPECT_TRUE(titleOf(chat).startsWith("Owner's name")) << titleOf(chat).toStdString();
    EXPECT_TRUE(lastLineNames("Owner's name"));
}

// A refresh another record started ("room/get", as a 946 asks for) brings
// the group's new name before the rename's own event: that event still
// renamed the group, so its line shows, once, and the last line names the
// title; the same name told again after it renames nothing. By a plain
// member (confirmed with the service) and by the owner, as the group's
// first rename here and after an earlier one.
TEST_F(GroupRenames, ARenameWhoseNameAReplyBroughtFirstShowsItsLineOnce) {
    struct Case {
        const char* what;
        bool byOwner;
        bool renamedBefore;
    };
    const Case cases[] = {
        {"a member's, the group's first rename here", false, false},
        {"a member's, after the owner's", false, true},
        {"the owner's, the group's first rename here", true, false},
        {"the owner's, after another of the owner's", true, true},
    };
    const auto processed = [&](const Message::ChatMessage& m) {
        // A friend's text behind it: once it is in, the record was processed.
        const auto sentinel = record(peer, me, 1, "just a friend", sentAt += 1000);
        storeFriend(peer, "friend");
        im.relayAs(peer, sentinel);
        return waitUntil([&] { return findMessage(idOf(sentinel), peer) != nullptr; }, 10000) &&
               waitUntil([&] { return FMWaitingQuestions::waiting(FMWaitingQuestions::Kind::GroupRename, jid).isEmpty(); },
                         10000) &&
               quibtest::waitSettled() && waitUntil([&] { return acknowledged(m); }, 10000);
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString by = c.byOwner ? owner : member;
        // A group of its own, so nothing of an earlier case's renames is known of it.
        const QString title = QString("Group %1").arg(++n), name = QString("Reply's name %1").arg(n);
        auto& group = rooms->addRoom(title, owner, {member, me});
        jid = group.jid;
        roomId = group.id;
        storeRoom(jid, roomId, title, {}, 0);
        for (const QString& m : {owner, member, me}) im.addRoomMember(jid, m);
        bool fetched = false;
        FMGetGroupInfoAPI::refresh(roomId, true, [&] { fetched = true; });
        ASSERT_TRUE(waitUntil([&] { return fetched; }, 10000));
        delete nav;
        nav = nullptr;
        chat = open(JXUserObject::sharedInstance()->getUserById(jid));
        ASSERT_TRUE(waitUntil([&] { return titleOf(chat).startsWith(title); }, 5000));
        if (c.renamedBefore) {
            const auto earlier = renameBy(owner, QString("Earlier %1").arg(n));
            ASSERT_TRUE(waitUntil([&] { return lineOf(idOf(earlier)) >= 0; }, 10000));
        }

        // The service renamed it; a refresh's reply names it before the event comes.
        rooms->room(roomId)->name = name;
        auto refresh = record(owner, jid, 946, QString(), sentAt += 1000, 2);
        refresh.set_objectid(bytes(jid));
        refresh.set_touserid(bytes(jid));
        im.relayAs(owner, refresh);
        ASSERT_TRUE(waitUntil([&] { return titleOf(chat).startsWith(name); }, 10000)) << titleOf(chat).toStdString();
        ASSERT_TRUE(quibtest::waitSettled());

        const auto rename = renameBy(by, name);
        EXPECT_TRUE(waitUntil([&] { return lineOf(idOf(rename)) >= 0; }, 10000)) << "its line shows";
        ASSERT_TRUE(processed(rename));
        spin();
        const FMChatHistoryModel& history = *chat->viewModel()->history();
        int lines = 0;
        for (int r = 0; r < history.rowCount(); ++r)
            if (const auto m = history.messageAt(r); m && m->typeValue() == 10 &&
                                                     m->content.contains(L("JXMessageObject_UpdateRoomName")) &&
                                                     m->content.endsWith(name))
                ++lines;
        EXPECT_EQ(lines, 1) << "once";
        EXPECT_TRUE(lastLineNames(name));
        EXPECT_TRUE(titleOf(chat).startsWith(name)) << titleOf(chat).toStdString();
        EXPECT_EQ(storedName(), name);

        // Told again, the same name renames nothing.
        const auto again = renameBy(by, name);
        ASSERT_TRUE(processed(again));
        spin();
        EXPECT_FALSE(findMessage(idOf(again), jid)) << "no second line";
        EXPECT_LT(lineOf(idOf(again)), 0);
        EXPECT_TRUE(lastLineNames(name));
    }
}

// A refresh's reply names the group otherwise and no event of that name
// comes (told while this account was away); then the group is renamed back
// to the name the reply replaced: that renames it, with its line, and the
// title follows. By the owner, then by a plain member.
TEST_F(GroupRenames, ARenameBackToTheNameAReplyReplacedRenamesTheGroup) {
    struct Case {
        const char* what;
        bool byOwner;
    };
    const Case cases[] = {{"the owner's", true}, {"a member's", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString elsewhere = QString("Elsewhere %1").arg(++n);
        rooms->room(roomId)->name = elsewhere;
        auto refresh = record(owner, jid, 946, QString(), sentAt += 1000, 2);
        refresh.set_objectid(bytes(jid));
        refresh.set_touserid(bytes(jid));
        im.relayAs(owner, refresh);
        ASSERT_TRUE(waitUntil([&] { return titleOf(chat).startsWith(elsewhere); }, 10000)) << titleOf(chat).toStdString();
        ASSERT_TRUE(quibtest::waitSettled());

        const auto back = renameBy(c.byOwner ? owner : member, "Team");
        EXPECT_TRUE(waitUntil([&] { return lineOf(idOf(back)) >= 0; }, 10000)) << "its line shows";
        EXPECT_TRUE(waitUntil([&] { return titleOf(chat).startsWith("Team"); }, 5000)) << titleOf(chat).toStdString();
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(storedName(), "Team");
        EXPECT_TRUE(lastLineNames("Team"));
    }
}
