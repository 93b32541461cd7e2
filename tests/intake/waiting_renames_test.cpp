// A plain member's rename of a group waits for the service's confirmation
// in the account's store, not in memory: acknowledged as it arrives, it
// survives the account signing out or the program quitting before the
// service answers, and once the next session is online it is asked again;
// confirmed, the group's new name and the rename's line show in the
// conversation list and the chat, refused, it is dropped. Two renames of a
// group by one member while the service cannot be reached leave one waiting,
// the newer; another member's rename the service never made displaces
// nothing. An answer the store cannot take leaves its rename waiting for
// the next session, asked once. Other records whose effect waits for the
// service's word take the same road: a 904 or 907 naming this account, and
// a friendship no own request vouches for.
#include "api/FMGroupInfoAPI.h"
#include "mainwindow/ChatControlsFixture.h"

#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMConversationRow.h"
#include "presentation/FMRowModel.h"
#include "foundation/FMChanges.h"
#include "storage/FDBDatabase.h"
#include "storage/FMUserModel.h"
#include "storage/FMWaitingQuestions.h"
#include "storage/JXUserObject.h"
#include "support/ChatRecord.h"
#include "support/HistoryRow.h"
#include "support/ManualClock.h"
#include "support/StoredMessage.h"
#include "support/StoreFaults.h"
#include "ui/kit/FMTextField.h"

#include <QUuid>
#include "ui/kit/FMNavigationBar.h"

using namespace chatcontrols;

namespace {

// Alice (this client) is a plain member of Bob's "Club", with Carol.
class WaitingRenames : public ChatControls {
protected:
    QString club, clubRoom;

    WaitingRenames() {
        clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                        quibtest::ManualClock::Loop::Process);
    }

    void beforeSignIn(const QString& alice) override {
        const auto& c = rooms->addRoom("Club", bob, {alice, carol});
        club = c.jid;
        clubRoom = c.id;
        for (const QString& id : {alice, bob, carol}) im.addRoomMember(club, id);
    }

    void TearDown() override {
        api.dropConnections("room/get", false);
        api.holdReplies("room/get", false);
        api.releaseHeldReplies("room/get");
        ChatControls::TearDown();
    }

    // Carol renamed the group through the service, which now holds the
    // name, and tells the room.
    Message::ChatMessage renameByCarol(const QString& name) {
        rooms->room(clubRoom)->name = name;
        auto m = quibtest::chatRecord(carol, club, 902, name, QDateTime::currentMSecsSinceEpoch(), 2);
        m.set_objectid(club.toStdString());
        im.relayAs(carol, m);
        return m;
    }
    static QStringList waitingGroups() { return FMWaitingQuestions::subjects(FMWaitingQuestions::Kind::GroupRename); }
    static QString idOf(const Message::ChatMessage& m) { return QString::fromStdString(m.messagehead().messageid()); }

    // The client's receipt named the record (a batch leaves on the fifth
    // tick of its one-second timer): the server will not send it again.
    bool acknowledged(const Message::ChatMessage& m) {
        clock->advance(1.0);
        for (const QStringList& batch : im.receiptBatches(me))
            if (batch.contains(idOf(m))) return true;
        return false;
    }

    // The group's row in the conversation list, as it is painted.
    QString listedName() const {
        const int row = rowOf(club);
        if (row < 0) return QString();
        return list()->model()->index(row).data(FMRowModel::RowValueRole).value<FMConversationRowValue>().name;
    }
    static QString titleOf(JXChatViewController* chat) {
        FMNavigationBar* bar = chat ? chat->navigationBar() : nullptr;
        return bar && bar->titleLabel() ? bar->titleLabel()->text() : QString();
    }
    static bool showsLine(JXChatViewController* chat, const Message::ChatMessage& m) {
        return chat && quibtest::rowOfId(*chat->viewModel()->history(), idOf(m)) >= 0;
    }
    // The club's membership as its row stores it.
    int membership() const {
        const auto row = JXUserObject::sharedInstance()->getUserById(club);
        return row ? int(row->groupStatus) : -1;
    }
    // A 904 from `from` telling the room that this account was removed.
    Message::ChatMessage removalOfMe(const QString& from, const char* fromName) const {
        auto m = quibtest::chatRecord(from, club, 904, QString(), QDateTime::currentMSecsSinceEpoch(), 2);
        m.set_objectid(club.toStdString());
        m.set_touserid(me.toStdString());
        m.set_fromusername(fromName);
        m.set_tousername("Alice");
        return m;
    }

    // Waits for `done` while time goes on (the screens' updates run on the clock).
    bool waitMoving(const std::function<bool()>& done, int ms = 10000) {
        return waitUntil([&] {
            if (done()) return true;
            clock->advance(0.1);
            return false;
        }, ms);
    }

    // The group's chat, opened by a click on its row (Bob's message lists
    // it); with `settle`, once what the opening started (its history, the
    // group's refresh) is over.
    JXChatViewController* openClub(bool settle = true) {
        if (rowOf(club) < 0) {
            im.postGroupMessage(mainwindowtest::textMessage(bob, club, "hello all", "wr-hello"));
            if (!waitMoving([&] { return rowOf(club) >= 0; })) {
                ADD_FAILURE() << "no row for the group";
                return nullptr;
            }
        }
        JXChatViewController* chat = openByClick(club);
        for (int i = 0; i < 10; ++i) clock->advance(0.5);
        EXPECT_TRUE(settle ? quibtest::waitSettled() : quibtest::waitIdle());
        return chat;
    }

    // Bob's line in the group, shown in its chat.
    void bobSays(JXChatViewController* chat, const QString& text) {
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        im.postGroupMessage(mainwindowtest::textMessage(bob, club, text, id));
        ASSERT_TRUE(waitMoving([&] { return quibtest::rowOfId(*chat->viewModel()->history(), id) >= 0; }));
    }

    // The session online again, moving the clock for its steps.
    void online() {
        ASSERT_TRUE(waitUntil([&] { return main() && list() && list()->model(); }, 10000));
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(0.1);
            return session->im()->isLogined() == 1;
        }, 20000));
    }

    enum class Ending { SignsOut, Quits };
    // The account signs out and in again, or the program quits and starts
    // again with the same account's data: a new session either way.
    // `meanwhile` runs once the session ended, before the next sign-in.
    void endAndComeBack(Ending ending, const std::function<void()>& meanwhile = {}) {
        const auto* account = logins->account(me);
        ASSERT_TRUE(account);
        if (ending == Ending::SignsOut) {
            app->logout();
            QCoreApplication::processEvents();
        } else {
            app.reset();
            desktopWired.reset();
            AppWiring::uninstall();
            JXServer::sharedInstance()->destroyInstance();
            launch("waitingrenames");
            wireDesktop();
            ASSERT_NO_FATAL_FAILURE(fetchConfiguration(objectStoreUploads()));
            app->applicationDidFinishLaunching();
            QCoreApplication::processEvents();
        }
        session = nullptr;
        // Nothing of the ended session asks anything.
        const qsizetype asked = api.requestsFor("room/get").size();
        clock->advance(5);
        EXPECT_EQ(api.requestsFor("room/get").size(), asked);
        if (meanwhile) meanwhile();

        ASSERT_NO_FATAL_FAILURE(signIn(*account));
        app->pushMainViewController();
        ASSERT_NO_FATAL_FAILURE(online());
    }
};

} // namespace

TEST_F(WaitingRenames, ARenameWaitingWhenTheSessionEndsIsShownOnceConfirmedInTheNextSessionOrDroppedIfRefused) {
    struct Case {
        const char* what;
        Ending ending;
        bool serviceKeepsIt; // else another name is the service's when it is asked again
    };
    const Case cases[] = {
        {"signed out, then in again", Ending::SignsOut, true},
        {"the program quit and started again", Ending::Quits, true},
        {"refused after the next sign-in", Ending::SignsOut, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString("Hikers %1").arg(++n);
        JXChatViewController* chat = openClub();
        ASSERT_TRUE(chat);
        const QString before = listedName();

        // The service is slow to answer: the question is out as the session ends.
        api.holdReplies("room/get", true);
        const int held = api.heldReplies("room/get");
        const auto rename = renameByCarol(name);
        ASSERT_TRUE(waitUntil([&] { return api.heldReplies("room/get") == held + 1; }, 10000)) << "asked";
        ASSERT_TRUE(waitUntil([&] { return acknowledged(rename); }, 10000));
        EXPECT_FALSE(showsLine(chat, rename)) << "not before the service confirms it";
        EXPECT_TRUE(titleOf(chat).startsWith(before)) << titleOf(chat).toStdString();
        // Bob talks on: the next session's pull of the group starts after his line.
        ASSERT_NO_FATAL_FAILURE(bobSays(chat, QString("after %1").arg(name)));

        // Another member renames the group meanwhile (its own event does
        // not reach this test's client).
        if (!c.serviceKeepsIt) rooms->room(clubRoom)->name = name + " (renamed again)";
        ASSERT_NO_FATAL_FAILURE(endAndComeBack(c.ending));
        // Kept, and asked again in the new session, still unanswered:
        // nothing shows yet.
        EXPECT_EQ(waitingGroups(), QStringList{club});
        ASSERT_TRUE(waitUntil([&] { return api.heldReplies("room/get") > held + 1; }, 10000)) << "asked again";
        chat = openClub(false);
        ASSERT_TRUE(chat);
        EXPECT_FALSE(showsLine(chat, rename));

        // The service answers.
        api.holdReplies("room/get", false);
        api.releaseHeldReplies("room/get");
        ASSERT_TRUE(quibtest::waitSettled());
        if (c.serviceKeepsIt) {
            EXPECT_TRUE(waitMoving([&] { return showsLine(chat, rename); })) << "its line shows in the chat";
            EXPECT_TRUE(waitMoving([&] { return titleOf(chat).startsWith(name); })) << titleOf(chat).toStdString();
            EXPECT_TRUE(waitMoving([&] { return listedName() == name; })) << listedName().toStdString();
        } else {
            EXPECT_FALSE(showsLine(chat, rename));
            EXPECT_FALSE(quibtest::storedMessage(club, idOf(rename)));
        }
        EXPECT_TRUE(waitingGroups().isEmpty()) << "nothing waits any more";
    }
}

TEST_F(WaitingRenames, TwoRenamesOfAGroupWhileTheServiceCannotBeReachedLeaveTheNewerWaiting) {
    JXChatViewController* chat = openClub();
    ASSERT_TRUE(chat);
    api.dropConnections("room/get", true);
    const auto older = renameByCarol("Walkers");
    ASSERT_TRUE(waitUntil([&] { return acknowledged(older); }, 10000));
    const auto newer = renameByCarol("Runners");
    ASSERT_TRUE(waitUntil([&] { return acknowledged(newer); }, 10000));
    ASSERT_NO_FATAL_FAILURE(bobSays(chat, "after the renames"));
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(waitingGroups(), QStringList{club}) << "one waits";
    const auto waiting = FMWaitingQuestions::waiting(FMWaitingQuestions::Kind::GroupRename, club);
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting.first().record->messageId, idOf(newer)) << "the newer";

    // The service is back by the next session: the newer rename takes, the older never shows.
    api.dropConnections("room/get", false);
    ASSERT_NO_FATAL_FAILURE(endAndComeBack(Ending::SignsOut));
    chat = openClub();
    ASSERT_TRUE(chat);
    EXPECT_TRUE(waitMoving([&] { return showsLine(chat, newer); }));
    EXPECT_TRUE(waitMoving([&] { return titleOf(chat).startsWith("Runners"); })) << titleOf(chat).toStdString();
    EXPECT_TRUE(waitMoving([&] { return listedName() == "Runners"; })) << listedName().toStdString();
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_FALSE(showsLine(chat, older));
    EXPECT_FALSE(quibtest::storedMessage(club, idOf(older)));
    EXPECT_TRUE(waitingGroups().isEmpty());
}

// Dave, another plain member, tells the room of a name the service never
// held, or copies the very name Carol gave the group through it. Asked
// together in the next session, Carol's rename is confirmed, once: the name
// the service holds was hers, and Dave's shows no line.
TEST_F(WaitingRenames, AnotherMembersRenameTheServiceNeverMadeDisplacesNoWaitingRename) {
    struct Case {
        const char* what;
        QString genuine;
        QString davesName;
    };
    const Case cases[] = {
        {"a name the service never held", "Walkers", "Taken over"},
        {"the name the service holds, copied", "Runners", "Runners"},
    };
    const QString dave = quibtest::uniqueUserId(510000000LL);
    im.addRoomMember(club, dave);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JXChatViewController* chat = openClub();
        ASSERT_TRUE(chat);
        api.dropConnections("room/get", true);
        const auto genuine = renameByCarol(c.genuine);
        ASSERT_TRUE(waitUntil([&] { return acknowledged(genuine); }, 10000));
        auto forged = quibtest::chatRecord(dave, club, 902, c.davesName, QDateTime::currentMSecsSinceEpoch(), 2);
        forged.set_objectid(club.toStdString());
        im.relayAs(dave, forged);
        ASSERT_TRUE(waitUntil([&] { return acknowledged(forged); }, 10000));
        ASSERT_NO_FATAL_FAILURE(bobSays(chat, QString("after the renames to %1").arg(c.genuine)));
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(FMWaitingQuestions::waiting(FMWaitingQuestions::Kind::GroupRename, club).size(), 2)
            << "each waits on its own";

        // The service is back by the next session, holding Carol's name.
        api.dropConnections("room/get", false);
        ASSERT_NO_FATAL_FAILURE(endAndComeBack(Ending::SignsOut));
        chat = openClub();
        ASSERT_TRUE(chat);
        EXPECT_TRUE(waitMoving([&] { return showsLine(chat, genuine); }));
        EXPECT_TRUE(waitMoving([&] { return titleOf(chat).startsWith(c.genuine); })) << titleOf(chat).toStdString();
        EXPECT_TRUE(waitMoving([&] { return listedName() == c.genuine; })) << listedName().toStdString();
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_FALSE(showsLine(chat, forged));
        EXPECT_FALSE(quibtest::storedMessage(club, idOf(forged)));
        EXPECT_TRUE(waitingGroups().isEmpty());
    }
}

TEST_F(WaitingRenames, AnAnswerTheStoreCannotTakeLeavesTheRenameWaitingForTheNextSessionAskedOnce) {
    JXChatViewController* chat = openClub();
    ASSERT_TRUE(chat);
    api.holdReplies("room/get", true);
    const int held = api.heldReplies("room/get");
    const auto rename = renameByCarol("Climbers");
    ASSERT_TRUE(waitUntil([&] { return api.heldReplies("room/get") == held + 1; }, 10000)) << "asked";
    ASSERT_TRUE(waitUntil([&] { return acknowledged(rename); }, 10000));

    // The service answers while the store takes no writes.
    FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("PRAGMA query_only=1"));
    const qsizetype asked = api.requestsFor("room/get").size();
    api.holdReplies("room/get", false);
    api.releaseHeldReplies("room/get");
    const bool settled = quibtest::waitSettled();
    FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("PRAGMA query_only=0"));
    ASSERT_TRUE(settled) << "no endless asking";
    EXPECT_EQ(api.requestsFor("room/get").size(), asked) << "not asked again in this session";
    EXPECT_FALSE(showsLine(chat, rename));
    EXPECT_EQ(waitingGroups(), QStringList{club}) << "it still waits";
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(0);

    // The next session asks again, and the rename takes.
    ASSERT_NO_FATAL_FAILURE(endAndComeBack(Ending::SignsOut));
    chat = openClub();
    ASSERT_TRUE(chat);
    EXPECT_TRUE(waitMoving([&] { return showsLine(chat, rename); }));
    EXPECT_TRUE(waitMoving([&] { return listedName() == "Climbers"; })) << listedName().toStdString();
    EXPECT_TRUE(waitingGroups().isEmpty());
}

// Bob removes this account from the group at the service, or adds it again,
// and the service tells the room; the service cannot be reached, or its
// answer is still out as the session ends. After the next sign-in the group
// is as the service says, with the event's line in its chat.
TEST_F(WaitingRenames, AMembershipEventNamingThisAccountLeavesTheGroupAsTheServiceSaysAfterTheNextSignIn) {
    enum class Service { Unreachable, AnswerOut };
    struct Case {
        const char* what;
        int type;
        Service service;
    };
    // One after the other on the club: removed, added again, removed, added again.
    const Case cases[] = {
        {"removed while the service cannot be reached", 904, Service::Unreachable},
        {"added while the service cannot be reached", 907, Service::Unreachable},
        {"removed while its answer is out at sign-out", 904, Service::AnswerOut},
        {"added while its answer is out at sign-out", 907, Service::AnswerOut},
    };
    const auto membership = [&] {
        const auto row = JXUserObject::sharedInstance()->getUserById(club);
        return row ? int(row->groupStatus) : -1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JXChatViewController* chat = openClub();
        ASSERT_TRUE(chat);
        const bool added = c.type == 907;
        ASSERT_EQ(membership(), added ? int(FMGroupStatusNotMember) : int(FMGroupStatusMember));
        auto* room = rooms->room(clubRoom);
        ASSERT_TRUE(room);
        if (added) {
            quibtest::TestRoomService::Member alice;
            alice.userId = me;
            alice.nickname = "Alice";
            room->members.append(alice);
        } else {
            room->members.removeIf([&](const quibtest::TestRoomService::Member& m) { return m.userId == me; });
        }
        im.addRoomMember(club, me); // the room's frames reach this account either way
        const int held = api.heldReplies("room/get");
        if (c.service == Service::Unreachable) api.dropConnections("room/get", true);
        else api.holdReplies("room/get", true);
        auto event = quibtest::chatRecord(bob, club, c.type, QString(), QDateTime::currentMSecsSinceEpoch(), 2);
        event.set_objectid(club.toStdString());
        event.set_touserid(me.toStdString());
        event.set_fromusername("Bob");
        event.set_tousername("Alice");
        if (added) event.set_filename(clubRoom.toStdString());
        im.relayAs(bob, event);
        if (c.service == Service::AnswerOut)
            ASSERT_TRUE(waitUntil([&] { return api.heldReplies("room/get") == held + 1; }, 10000)) << "asked";
        ASSERT_TRUE(waitUntil([&] { return acknowledged(event); }, 10000));
        EXPECT_FALSE(showsLine(chat, event)) << "not before the service answers";
        // Bob talks on: the next session's pull of the group starts after his line.
        ASSERT_NO_FATAL_FAILURE(bobSays(chat, QString("after %1").arg(c.what)));

        ASSERT_NO_FATAL_FAILURE(endAndComeBack(Ending::SignsOut, [&] {
            api.dropConnections("room/get", false);
            api.holdReplies("room/get", false);
            api.releaseHeldReplies("room/get");
        }));
        chat = openClub();
        ASSERT_TRUE(chat);
        EXPECT_TRUE(waitMoving([&] { return showsLine(chat, event); })) << "its line shows in the chat";
        EXPECT_TRUE(waitMoving([&] {
            return membership() == (added ? int(FMGroupStatusMember) : int(FMGroupStatusNotMember));
        })) << membership();
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_TRUE(FMWaitingQuestions::subjects(FMWaitingQuestions::Kind::Membership).isEmpty());
    }
}

// A friendship made at the service without an own request of this account:
// the service's answer is still out as the session ends. After the next
// sign-in the friendship's line is in the chat with the new friend.
TEST_F(WaitingRenames, AFriendshipWhoseAnswerIsOutAtSignOutShowsItsLineAfterTheNextSignIn) {
    struct Case {
        const char* what;
        int type;
    };
    const Case cases[] = {
        {"added without verification", 508},
        {"a request passed that this account did not send", 501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dave = addAccount(quibtest::uniqueUserId(510000000LL), "Dave").userId;
        friends->setNickname(dave, "Dave");
        friends->setRelation(me, dave, 2);
        friends->setRelation(dave, me, 2);
        const auto askedAbout = [&] {
            const auto asked = api.requestsFor("user/get");
            return std::count_if(asked.cbegin(), asked.cend(),
                                 [&](const quibtest::RecordedRequest& r) { return r.param("userId") == dave; });
        };
        api.holdReplies("user/get", true);
        const auto event = quibtest::chatRecord(dave, me, c.type, QString(), QDateTime::currentMSecsSinceEpoch(), 1);
        im.relayAs(dave, event);
        ASSERT_TRUE(waitUntil([&] { return askedAbout() == 1; }, 10000)) << "the service is asked";
        ASSERT_TRUE(waitUntil([&] { return acknowledged(event); }, 10000));

        ASSERT_NO_FATAL_FAILURE(endAndComeBack(Ending::SignsOut, [&] {
            api.holdReplies("user/get", false);
            api.releaseHeldReplies("user/get");
        }));
        const QString line = c.type == 508 ? L("JXMessageObject_BeFriendAndChat") : L("JXFriendObject_StartChat");
        const auto shown = [&] {
            for (const auto& m : JXMessageObject::sharedInstance()->fetchAllMessageListWithUser(dave))
                if (m && m->content == line) return true;
            return false;
        };
        EXPECT_TRUE(waitMoving(shown)) << "the line is in the chat with the new friend";
        EXPECT_TRUE(waitListed(dave));
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_TRUE(FMWaitingQuestions::subjects(FMWaitingQuestions::Kind::Friendship).isEmpty());
    }
}

// Carol tells the room that Bob removed this account; the service, asked,
// is busy (an error other than "not a member" or "no such group"). That is
// no answer: the account stays a member, no line shows, and the question
// waits; asked again once the link is back, the service still lists the
// account, and the forged removal is refused.
TEST_F(WaitingRenames, AForgedRemovalMetByABusyServiceLeavesTheAccountAMember) {
    JXChatViewController* chat = openClub();
    ASSERT_TRUE(chat);
    ASSERT_EQ(membership(), int(FMGroupStatusMember));
    const qsizetype asked = api.requestsFor("room/get").size();
    api.queueReply("room/get", quibtest::CannedReply::error(500001, "the service is busy"));
    const auto forged = removalOfMe(carol, "Carol");
    im.relayAs(carol, forged);
    ASSERT_TRUE(waitUntil([&] { return acknowledged(forged); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("room/get").size() > asked; }, 10000)) << "asked";
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(membership(), int(FMGroupStatusMember));
    EXPECT_FALSE(showsLine(chat, forged));
    EXPECT_FALSE(quibtest::storedMessage(club, idOf(forged)));
    EXPECT_EQ(FMWaitingQuestions::subjects(FMWaitingQuestions::Kind::Membership), QStringList{club}) << "it waits";

    // The link goes and comes back: asked again, the service lists the account.
    const qsizetype beforeReconnect = api.requestsFor("room/get").size();
    im.dropConnection(me);
    ASSERT_TRUE(waitUntil([&] { return session->im()->isLogined() != 1; }, 10000));
    ASSERT_NO_FATAL_FAILURE(online());
    ASSERT_TRUE(waitMoving([&] { return api.requestsFor("room/get").size() > beforeReconnect; })) << "asked again";
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_TRUE(waitMoving([&] {
        return FMWaitingQuestions::subjects(FMWaitingQuestions::Kind::Membership).isEmpty();
    }));
    EXPECT_EQ(membership(), int(FMGroupStatusMember));
    EXPECT_FALSE(showsLine(chat, forged));
    EXPECT_FALSE(quibtest::storedMessage(club, idOf(forged)));
}

// Bob, the owner, tells the room that he removed this account; asked, the
// service answers that there is no such group (dissolved meanwhile). Its
// word stands: the group is dissolved here, not only left, and the line shows.
TEST_F(WaitingRenames, ARemovalAnsweredWithNoSuchGroupLeavesTheGroupDissolved) {
    JXChatViewController* chat = openClub();
    ASSERT_TRUE(chat);
    ASSERT_EQ(membership(), int(FMGroupStatusMember));
    api.queueReply("room/get", quibtest::CannedReply::error(FMGetGroupInfoAPI::kDissolvedCode, "no such group"));
    const auto removal = removalOfMe(bob, "Bob");
    im.relayAs(bob, removal);
    ASSERT_TRUE(waitUntil([&] { return acknowledged(removal); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return showsLine(chat, removal); }, 10000)) << "the removal's line";
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(membership(), int(FMGroupStatusDissolved));
    EXPECT_TRUE(FMWaitingQuestions::subjects(FMWaitingQuestions::Kind::Membership).isEmpty());
}

// Bob adds this account to his new group "Trail" at the service, and the
// service tells the room; Carol, a member, tells the room that this account
// was invited into a room the service does not know. Both wait while the
// service cannot be reached; asked once the link is back, each invitation is
// asked about its own room: the genuine group is listed, the forged one not.
TEST_F(WaitingRenames, AnInvitationBesideAForgedOneIsAskedAboutItsOwnRoom) {
    auto& trail = rooms->addRoom("Trail", bob, {carol});
    const QString trailJid = trail.jid, trailRoom = trail.id;
    quibtest::TestRoomService::Member alice;
    alice.userId = me;
    alice.nickname = "Alice";
    rooms->room(trailRoom)->members.append(alice);
    im.addRoomMember(trailJid, me);
    ASSERT_FALSE(JXUserObject::sharedInstance()->getUserById(trailJid)) << "not stored yet";

    api.dropConnections("room/get", true);
    const auto invitation = [&](const QString& by, const QString& roomId) {
        auto m = quibtest::chatRecord(by, trailJid, 907, QString(), QDateTime::currentMSecsSinceEpoch(), 2);
        m.set_objectid(trailJid.toStdString());
        m.set_touserid(me.toStdString());
        m.set_tousername("Alice");
        m.set_filename(roomId.toStdString());
        im.relayAs(by, m);
        return m;
    };
    const auto genuine = invitation(bob, trailRoom);
    ASSERT_TRUE(waitUntil([&] { return acknowledged(genuine); }, 10000));
    const auto forged = invitation(carol, QStringLiteral("5f0000000000000000000000"));
    ASSERT_TRUE(waitUntil([&] { return acknowledged(forged); }, 10000));
    ASSERT_TRUE(quibtest::waitSettled());
    ASSERT_EQ(FMWaitingQuestions::waiting(FMWaitingQuestions::Kind::Membership, trailJid).size(), 2);

    // The service is reachable again; the link goes and comes back.
    api.dropConnections("room/get", false);
    im.dropConnection(me);
    ASSERT_TRUE(waitUntil([&] { return session->im()->isLogined() != 1; }, 10000));
    ASSERT_NO_FATAL_FAILURE(online());
    EXPECT_TRUE(waitMoving([&] { return rowOf(trailJid) >= 0; })) << "the genuine group is listed";
    ASSERT_TRUE(quibtest::waitSettled());
    const auto row = JXUserObject::sharedInstance()->getUserById(trailJid);
    ASSERT_TRUE(row);
    EXPECT_EQ(int(row->groupStatus), int(FMGroupStatusMember));
    EXPECT_EQ(row->roomId, trailRoom);
    EXPECT_TRUE(quibtest::storedMessage(trailJid, idOf(genuine))) << "its line";
    EXPECT_FALSE(quibtest::storedMessage(trailJid, idOf(forged)));
    EXPECT_TRUE(FMWaitingQuestions::subjects(FMWaitingQuestions::Kind::Membership).isEmpty());
}

// A friendship no own request vouches for is confirmed by the service while
// the store cannot keep anything (the commit of the answer fails): what the
// answer would have stored is announced nowhere, and it waits for the next
// session.
TEST_F(WaitingRenames, AnAnswerWhoseCommitFailsAnnouncesNothing) {
    const QString dave = addAccount(quibtest::uniqueUserId(510000000LL), "Dave").userId;
    friends->setNickname(dave, "Dave");
    friends->setRelation(me, dave, 2);
    friends->setRelation(dave, me, 2);
    const int held = api.heldReplies("user/get");
    api.holdReplies("user/get", true);
    const auto event = quibtest::chatRecord(dave, me, 508, QString(), QDateTime::currentMSecsSinceEpoch(), 1);
    im.relayAs(dave, event);
    ASSERT_TRUE(waitUntil([&] { return api.heldReplies("user/get") > held; }, 10000)) << "the service is asked";
    ASSERT_TRUE(waitUntil([&] { return acknowledged(event); }, 10000));

    // What the hub carries about Dave from now on.
    QStringList told;
    FMSubscription messages = FMChangeHub::shared().messages().subscribe([&](const FMMessageUpdate& u) {
        if (u.conversationId == dave) told << QStringLiteral("message");
    });
    FMSubscription conversations = FMChangeHub::shared().conversations().subscribe([&](const FMConversationUpdate& u) {
        if (u.conversationId == dave) told << QStringLiteral("conversation");
    });
    FMSubscription requests = FMChangeHub::shared().friendRequests().subscribe([&](const FMFriendRequestUpdate& u) {
        if (u.userId == dave) told << QStringLiteral("friend request");
    });
    quibtest::FileSizeLimit sizeLimit;
    ASSERT_NO_FATAL_FAILURE(sizeLimit.on());
    api.holdReplies("user/get", false);
    api.releaseHeldReplies("user/get");
    const bool settled = quibtest::waitSettled();
    sizeLimit.off();
    ASSERT_TRUE(settled);
    for (QMessageBox* box : quibtest::alertsShown()) box->done(0);
    EXPECT_TRUE(told.isEmpty()) << told.join(", ").toStdString();
    EXPECT_EQ(FMWaitingQuestions::subjects(FMWaitingQuestions::Kind::Friendship), QStringList{dave}) << "it waits";
    const QString line = L("JXMessageObject_BeFriendAndChat");
    for (const auto& m : JXMessageObject::sharedInstance()->fetchAllMessageListWithUser(dave))
        EXPECT_NE(m ? m->content : QString(), line) << "nothing of it stored";
}
