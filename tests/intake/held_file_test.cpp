// Another program holds the account's file (a second connection that took
// its write lock, as a backup tool or a database shell does) while the
// service's word lands: the friend list fetched at a sign-in, a group's pull
// of what happened while the account was away, an answer to a question, or
// a delete the person asked for through the chat's menu. The window keeps
// turning (its loop never stops for 100 ms); nothing is dropped or put off
// to another sign-in: once the lock goes, everything is stored once, in the
// same session, and nothing is asked of the servers twice. A delete the
// store refuses for another cause is told in the person's language.
#include "mainwindow/ChatControlsFixture.h"

#include "api/FMCollectAPIs.h"
#include "api/FMFriendAPIs.h"
#include "api/FMGetUserInfoAPI.h"
#include "api/FMGroupCreateAPI.h"
#include "api/FMGroupInfoAPI.h"
#include "api/FMGroupMemberAPI.h"
#include "api/FMGroupSharedFileAPI.h"
#include "api/FMKeyListAPI.h"
#include "api/FMOfficialAPIs.h"
#include "api/FMSetSettingAPI.h"
#include "api/TestAccountService.h"
#include "api/TestMessageActionService.h"
#include "api/TestOfficialService.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMOfficialAccountsModel.h"
#include "storage/FMSQL.h"
#include "storage/FMSharedFileModel.h"
#include "storage/FMUserModel.h"
#include "storage/FMWaitingQuestions.h"
#include "storage/JXUserObject.h"
#include "support/ChatRecord.h"
#include "support/InterfaceLanguage.h"
#include "support/StoredMessage.h"
#include "support/StoreFaults.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/kit/FMLastingNotice.h"

#include <QDir>
#include <QImage>
#include <QContextMenuEvent>
#include <QMenu>
#include <QUuid>

using namespace chatcontrols;
using quibtest::kLongestStallMs;
using quibtest::OtherConnection;
using quibtest::StallMeter;

namespace {

// Alice (this client) is a plain member of Bob's two clubs, with Carol.
class HeldFile : public ChatControls {
protected:
    struct Club {
        QString jid, room;
    };
    QList<Club> clubs;
    std::unique_ptr<quibtest::TestMessageActionService> actions;
    OtherConnection other;

    HeldFile() {
        clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                        quibtest::ManualClock::Loop::Process);
    }

    // Her own text to Bob typed into the open chat and sent: `id` once the
    // server took it and the store holds it as taken.
    void sendOwn(JXChatViewController* chat, const QString& text, QString& id) {
        auto* input = chat->inputArea()->findChild<FMChatInputView*>();
        ASSERT_TRUE(input);
        QTest::keyClicks(input->textView(), text);
        QTest::keyClick(input->textView(), Qt::Key_Return);
        ASSERT_TRUE(waitMoving([&] {
            for (const auto& m : sentByMe(1))
                if (QString::fromStdString(m.content()) == text) id = idOf(m);
            const auto stored = id.isEmpty() ? nullptr : quibtest::storedMessage(bob, id);
            return stored && stored->isSend.toInt() == 1;
        })) << "sent and taken";
    }
    // The recalls of `id` the IM server took from her.
    int recallsOf(const QString& id) const {
        int n = 0;
        for (const auto& m : sentByMe(202)) n += QString::fromStdString(m.content()) == id;
        return n;
    }

    void beforeSignIn(const QString& alice) override {
        // The servers' clocks are the one moved by hand: a pull asks from a
        // time this client took on it.
        api.setClock([this] { return qint64(clock->now() * 1000.0); });
        im.setClock([this] { return api.nowMs(); });
        for (const char* name : {"Walkers", "Climbers"}) {
            const auto& c = rooms->addRoom(name, bob, {alice, carol});
            clubs << Club{c.jid, c.id};
            for (const QString& id : {alice, bob, carol}) im.addRoomMember(c.jid, id);
        }
        actions = std::make_unique<quibtest::TestMessageActionService>(api, im, rooms.get());
    }

    void TearDown() override {
        other.letGo();
        for (const char* action : {"room/get", "tigase/getLastChatList"}) {
            api.holdReplies(action, false);
            api.releaseHeldReplies(action);
        }
        ChatControls::TearDown();
        actions.reset();
    }

    static QString idOf(const Message::ChatMessage& m) { return QString::fromStdString(m.messagehead().messageid()); }
    static QString newId() { return QUuid::createUuid().toString(QUuid::Id128); }

    // Waits for `done` while time goes on (the retries and the screens'
    // updates run on the clock).
    bool waitMoving(const std::function<bool()>& done, int ms = 10000) {
        return waitUntil([&] {
            if (done()) return true;
            clock->advance(0.05);
            return false;
        }, ms);
    }
    // The clock moves on by `seconds` while the lock is held: what waits is
    // tried again meanwhile.
    void tryAgainFor(double seconds) {
        for (double t = 0; t < seconds; t += FDBLockWait::kRetrySeconds) {
            clock->advance(FDBLockWait::kRetrySeconds);
            QCoreApplication::processEvents();
        }
    }

    // The session online again, moving the clock for its steps.
    void online() {
        ASSERT_TRUE(waitUntil([&] { return main() && list() && list()->model(); }, 10000));
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(0.1);
            return session->im()->isLogined() == 1;
        }, 20000));
    }

    static int membership(const QString& club) {
        const auto row = JXUserObject::sharedInstance()->getUserById(club);
        return row ? int(row->groupStatus) : -1;
    }
    static int storedCopies(const QString& conversation, const QString& id) {
        return int(JXMessageObject().messagesWithId(conversation, id).size());
    }
    // Bob's line in the club, stored here: where the next pull of the
    // group starts.
    void bobSaysIn(const QString& club, const QString& text) {
        const QString id = newId();
        im.postGroupMessage(mainwindowtest::textMessage(bob, club, text, id));
        ASSERT_TRUE(waitMoving([&] { return storedCopies(club, id) == 1 && rowOf(club) >= 0; }));
    }
    // A 904 from Bob telling the room that this account was removed.
    Message::ChatMessage removalOfMe(const QString& club) const {
        auto m = quibtest::chatRecord(bob, club, 904, QString(), QDateTime::currentMSecsSinceEpoch(), 2);
        m.set_objectid(club.toStdString());
        m.set_touserid(me.toStdString());
        m.set_fromusername("Bob");
        m.set_tousername("Alice");
        return m;
    }

    // A click on the item titled `title` of the menu shown.
    static bool choose(QMenu* menu, const QString& title) {
        if (!menu) return false;
        for (QAction* a : menu->actions())
            if (a->text() == title) {
                const QRect at = menu->actionGeometry(a);
                QTest::mouseClick(menu, Qt::LeftButton, {}, at.center());
                QCoreApplication::processEvents();
                return true;
            }
        menu->close();
        return false;
    }
    // The menu a right press on the bubble shows, and a click on `title`.
    bool chooseFromMenu(JXChatViewController* chat, const QString& id, const QString& title) {
        const QRect bubble = bubbleOf(chat, id);
        if (bubble.isEmpty()) return false;
        QTest::mousePress(chat->tableView()->viewport(), Qt::RightButton, {}, bubble.center());
        QMenu* menu = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
        return choose(menu, title);
    }
    // The menu a right click on the conversation's row shows, and a click on `title`.
    bool chooseFromRowMenu(const QString& id, const QString& title) {
        QTest::mouseClick(list()->listView()->viewport(), Qt::RightButton, {}, rowRect(id).center());
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, rowRect(id).center());
        QApplication::sendEvent(list()->listView()->viewport(), &menuEvent);
        return choose(list()->contextMenu(), title);
    }
    int unreadOf(const QString& id) const {
        return list()->model()->data(list()->model()->index(rowOf(id)), FMConversationListModel::UnreadCountRole).toInt();
    }
};

} // namespace

// Dave became Alice's friend while she was signed out, and wrote to her. She
// signs in while another program holds her file: the friend list fetched
// then waits for it, and so does the sign-in's rest. Once it is let go, Dave
// is stored as her friend and his conversation listed with his message, the
// list asked once.
TEST_F(HeldFile, AFriendListFetchedAtSignInWaitsForTheFileAndIsStoredOnce) {
    const auto* account = logins->account(me);
    ASSERT_TRUE(account);
    app->logout();
    QCoreApplication::processEvents();
    session = nullptr;
    const QString dave = addAccount(quibtest::uniqueUserId(510000000LL), "Dave").userId;
    friends->setNickname(dave, "Dave");
    friends->setRelation(me, dave, 2);
    friends->setRelation(dave, me, 2);
    const QString hello = newId();
    sendText(dave, me, "hello from Dave", hello);
    ASSERT_TRUE(other.hold(FDBDatabase::fileForAccount(me)));
    const qsizetype asked = api.requestsFor("friends/attention/list").size();

    StallMeter stalls;
    ASSERT_NO_FATAL_FAILURE(signIn(*account));
    app->pushMainViewController();
    ASSERT_TRUE(waitUntil([&] { return main() && list() && list()->model(); }, 10000));
    ASSERT_TRUE(waitMoving([&] { return api.requestsFor("friends/attention/list").size() == asked + 1; }));
    ASSERT_TRUE(quibtest::waitSettled()) << "the list came while the file is held";
    tryAgainFor(2.0);
    const auto row = [&] { return JXUserObject::sharedInstance()->getUserById(dave); };
    EXPECT_FALSE(row() && row()->status == 2) << "not stored while the file is held";

    other.letGo();
    ASSERT_TRUE(waitMoving([&] { return row() && row()->status == 2; })) << "stored once the file is free";
    ASSERT_NO_FATAL_FAILURE(online());
    EXPECT_TRUE(waitMoving([&] { return storedCopies(dave, hello) == 1; })) << "his message";
    EXPECT_TRUE(waitForList([&] { return rowOf(dave) >= 0; })) << "his conversation is listed";
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(api.requestsFor("friends/attention/list").size(), asked + 1) << "the list was asked once";
    EXPECT_EQ(storedCopies(dave, hello), 1);
    EXPECT_LT(stalls.longest, kLongestStallMs) << "the main thread's longest stall, in ms";
}

// While Alice was away Bob wrote in the club and removed her from it. The
// file is held by another program when the group's pull brings that, or
// when the service's answer to the removal (asked before she is taken out)
// lands. Once it is let go the line is stored once and the club is no
// longer hers, in the same session; the pull and the question went once.
TEST_F(HeldFile, APulledRemovalOrItsAnswerMetByALockIsStoredOnceTheFileIsFree) {
    enum class Held { DuringThePull, WhileTheAnswerLands };
    struct Case {
        const char* what;
        Held held;
    };
    const Case cases[] = {
        {"held during the group's pull", Held::DuringThePull},
        {"held while the service's answer lands", Held::WhileTheAnswerLands},
    };
    ASSERT_EQ(clubs.size(), std::size(cases));
    for (qsizetype i = 0; i < clubs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const QString club = clubs.at(i).jid;
        const auto membership = [&] { return HeldFile::membership(club); };
        ASSERT_NO_FATAL_FAILURE(bobSaysIn(club, QString("before %1").arg(c.what)));
        ASSERT_EQ(membership(), int(FMGroupStatusMember));

        // Away: what the room says meanwhile reaches her by the pull alone.
        session->im()->logout();
        ASSERT_TRUE(waitUntil([&] { return session->im()->isLogined() != 1 && !im.isOnline(me); }, 10000));
        const QString line = newId();
        im.postGroupMessage(mainwindowtest::textMessage(bob, club, "while she was away", line));
        const auto removal = removalOfMe(club);
        im.postGroupMessage(removal);
        rooms->room(clubs.at(i).room)->members.removeIf(
            [&](const quibtest::TestRoomService::Member& m) { return m.userId == me; });
        im.removeRoomMember(club, me);

        const qsizetype pulls = im.pullRequests(me).size();
        const qsizetype questions = api.requestsFor("room/get").size();
        StallMeter stalls;
        if (c.held == Held::DuringThePull) {
            // The recent list, merged, pulls the groups again: it is held
            // back till the end, so that only the pull the lock met brings
            // the club's news.
            api.holdReplies("tigase/getLastChatList", true);
            ASSERT_TRUE(other.hold());
            ASSERT_NO_FATAL_FAILURE(online());
            ASSERT_TRUE(waitMoving([&] { return im.pullRequests(me).size() == pulls + 1; })) << "pulled";
            ASSERT_TRUE(quibtest::waitIdle()) << "its answer came while the file is held";
        } else {
            api.holdReplies("room/get", true);
            ASSERT_NO_FATAL_FAILURE(online());
            ASSERT_TRUE(waitMoving([&] { return storedCopies(club, line) == 1; })) << "pulled and stored";
            ASSERT_TRUE(waitMoving([&] { return api.heldReplies("room/get") == 1; })) << "the service is asked";
            ASSERT_TRUE(other.hold());
            api.holdReplies("room/get", false);
            ASSERT_EQ(api.releaseHeldReplies("room/get"), 1);
            ASSERT_TRUE(quibtest::waitSettled()) << "the answer came while the file is held";
        }
        tryAgainFor(2.0);
        EXPECT_EQ(membership(), int(FMGroupStatusMember)) << "nothing of it while the file is held";

        other.letGo();
        EXPECT_TRUE(waitMoving([&] { return membership() == int(FMGroupStatusNotMember); })) << membership();
        EXPECT_TRUE(waitMoving([&] { return storedCopies(club, idOf(removal)) == 1; })) << "the removal's line";
        EXPECT_EQ(storedCopies(club, line), 1);
        if (c.held == Held::DuringThePull) EXPECT_EQ(im.pullRequests(me).size(), pulls + 1) << "pulled once";
        api.holdReplies("tigase/getLastChatList", false);
        api.releaseHeldReplies("tigase/getLastChatList");
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(storedCopies(club, line), 1);
        EXPECT_EQ(storedCopies(club, idOf(removal)), 1);
        EXPECT_EQ(api.requestsFor("room/get").size(), questions + 1) << "asked once";
        EXPECT_TRUE(FMWaitingQuestions::subjects(FMWaitingQuestions::Kind::Membership).isEmpty());
        EXPECT_LT(stalls.longest, kLongestStallMs) << "the main thread's longest stall, in ms";
    }
}

// Alice deletes Bob's message through the chat's menu while another program
// holds her file: the service is asked once, and the row goes once the file
// is free. A lock that lasts, while Bob's next message waits for the file
// too, is told once for the whole store. A store that cannot be written
// keeps the row and tells her why, in English and in Chinese.
TEST_F(HeldFile, ADeleteFromTheChatsMenuUnderALockShowsOnceTheFileIsFreeAndARefusalIsTold) {
    struct Case {
        const char* what;
        const char* language;
        bool locked;    // else a connection that may not write
        double heldFor; // seconds of the clock the lock lasts
        QString told;
    };
    const Case cases[] = {
        {"a lock another program holds", "en", true, 1.0, QString()},
        {"a lock that lasts while a message waits too", "en", true, FDBLockWait::kTellAfterSeconds + 1, QString()},
        {"a store that may not write", "en", false, 0,
         QStringLiteral("The data folder cannot be written: the message could not be deleted on this computer.")},
        {"a store that may not write, in Chinese", "zh", false, 0, QStringLiteral("数据文件夹无法写入，这条消息未能在本机删除。")},
    };
    bobWrites();
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* shown = chat->viewModel()->history();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quibtest::InterfaceLanguage language(QString::fromLatin1(c.language));
        const QString id = newId();
        sendText(bob, me, QString("delete me: %1").arg(c.what), id);
        ASSERT_TRUE(waitMoving([&] { return quibtest::rowOfId(*shown, id) >= 0; }));
        const qsizetype asked = api.requestsFor("tigase/deleteMsg").size();
        StallMeter stalls;
        if (c.locked) ASSERT_TRUE(other.hold());
        else FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("PRAGMA query_only=1"));
        ASSERT_TRUE(chooseFromMenu(chat, id, L("删除")));
        ASSERT_TRUE(waitMoving([&] { return api.requestsFor("tigase/deleteMsg").size() == asked + 1; }));
        if (c.locked) {
            ASSERT_TRUE(quibtest::waitSettled()) << "accepted while the file is held";
            const bool lasts = c.heldFor > FDBLockWait::kTellAfterSeconds;
            const QString meanwhile = newId();
            if (lasts) sendText(bob, me, "meanwhile", meanwhile);
            tryAgainFor(c.heldFor);
            EXPECT_GE(quibtest::rowOfId(*shown, id), 0) << "shown while the file is held";
            if (lasts) {
                // Told on the notice that lasts with the lock, not an alert.
                ASSERT_TRUE(waitUntil([] { return FMLastingNotice::shown() != nullptr; }, quibtest::kHangMs));
                tryAgainFor(1.0);
                ASSERT_TRUE(FMLastingNotice::shown()) << "told once for the whole store";
                EXPECT_TRUE(FMLastingNotice::shown()->text().contains("Your deletion will be saved"))
                    << FMLastingNotice::shown()->text().toStdString();
                EXPECT_TRUE(quibtest::alertsShown().isEmpty());
            } else {
                EXPECT_TRUE(quibtest::alertsShown().isEmpty()) << "a short lock is not told";
            }
            other.letGo();
            EXPECT_TRUE(waitMoving([&] { return quibtest::rowOfId(*shown, id) < 0; })) << "gone once it is free";
            const auto stored = quibtest::storedMessage(bob, id);
            EXPECT_TRUE(!stored || stored->isDelete) << "deleted in the store";
            if (lasts) EXPECT_TRUE(waitMoving([&] { return storedCopies(bob, meanwhile) == 1; })) << "his message too";
        } else {
            EXPECT_TRUE(waitMoving([&] { return notices().contains(c.told); })) << notices().join("; ").toStdString();
            FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("PRAGMA query_only=0"));
            EXPECT_GE(quibtest::rowOfId(*shown, id), 0) << "the row stays";
            // The store's own alert of the cause, once for the connection.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(0);
        }
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(api.requestsFor("tigase/deleteMsg").size(), asked + 1) << "asked once";
        EXPECT_LT(stalls.longest, kLongestStallMs) << "the main thread's longest stall, in ms";
    }
}

// Alice withdraws her own message through the chat's menu while another
// program holds her file: the service is asked once and, once it agrees,
// the recall leaves once for Bob; the line turns into the withdrawn notice
// once the file is free, in the same session, and nothing leaves again.
TEST_F(HeldFile, AWithdrawUnderALockRecallsOnceAndShowsOnceTheFileIsFree) {
    bobWrites();
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    QString id;
    ASSERT_NO_FATAL_FAILURE(sendOwn(chat, QStringLiteral("to be withdrawn"), id));
    const auto recalls = [&] { return recallsOf(id); };
    const auto withdrawn = [&] {
        const auto stored = quibtest::storedMessage(bob, id);
        return stored && stored->typeValue() == 10;
    };
    const qsizetype asked = api.requestsFor("tigase/deleteMsg").size();
    StallMeter stalls;
    ASSERT_TRUE(other.hold());
    ASSERT_TRUE(chooseFromMenu(chat, id, L("撤回")));
    ASSERT_TRUE(waitMoving([&] { return recalls() == 1; })) << "recalled once the service agreed";
    EXPECT_EQ(api.requestsFor("tigase/deleteMsg").size(), asked + 1);
    tryAgainFor(2.0);
    EXPECT_FALSE(withdrawn()) << "nothing stored while the file is held";

    other.letGo();
    EXPECT_TRUE(waitMoving(withdrawn)) << "withdrawn here once the file is free";
    ASSERT_TRUE(quibtest::waitSettled());
    tryAgainFor(2.0);
    EXPECT_EQ(recalls(), 1) << "the recall left once";
    EXPECT_EQ(api.requestsFor("tigase/deleteMsg").size(), asked + 1) << "asked once";
    EXPECT_LT(stalls.longest, kLongestStallMs) << "the main thread's longest stall, in ms";
}

// Carol's conversation marked read, or deleted, from its row's menu while
// another program holds the file: the row changes once the file is free,
// in the same session.
TEST_F(HeldFile, AConversationMarkedReadOrDeletedFromItsRowUnderALockChangesOnceTheFileIsFree) {
    struct Case {
        const char* what;
        const char* title;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"marked read", "标为已读", [&] { return rowOf(carol) >= 0 && unreadOf(carol) == 0; }},
        {"deleted", "删除", [&] { return rowOf(carol) < 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sendText(carol, me, QString("before %1").arg(c.what), newId());
        ASSERT_TRUE(waitForList([&] { return rowOf(carol) >= 0 && unreadOf(carol) >= 1; }));
        StallMeter stalls;
        ASSERT_TRUE(other.hold());
        ASSERT_TRUE(chooseFromRowMenu(carol, L(c.title)));
        tryAgainFor(1.0);
        EXPECT_FALSE(c.done()) << "as it was while the file is held";
        other.letGo();
        EXPECT_TRUE(waitForList(c.done)) << "changed once the file is free";
        EXPECT_LT(stalls.longest, kLongestStallMs) << "the main thread's longest stall, in ms";
    }
}

// What the service answers lands while another program holds the file: a
// refresh the application asked for (the group list, a profile, a group's
// members and shared files, the favourites, the followed accounts, a
// member's key) or the answer to what the person asked of it (a switch, a
// new group, an invitation accepted, a friend deleted). Nothing of it is
// stored while the file is held, and the request's end waits for it; once
// the lock goes it is stored, in the same session, the service asked once.
TEST_F(HeldFile, AnswersLandingUnderALockAreStoredOnceTheFileIsFree) {
    quibtest::TestOfficialService official(api);
    quibtest::TestAccountService accounts(api, *logins);
    const QString dave = addAccount(quibtest::uniqueUserId(510000000LL), "Dave").userId;
    const auto row = [](const QString& id) { return JXUserObject::sharedInstance()->getUserById(id); };
    const auto isMember = [](const QString& room, const QString& id) {
        for (const auto& m : FDBServer::readGroupMemberList(room))
            if (m->userId == id) return true;
        return false;
    };
    QString hikers, readersRoom;
    const QString runners = newId().toLower();
    const QString shareId = newId().left(24);
    struct Case {
        const char* what;
        const char* action;
        std::function<void()> prepare; // on the servers
        std::function<std::shared_ptr<FMAPIRequest>()> ask;
        std::function<bool()> stored;
    };
    const Case cases[] = {
        {"the group list", "room/list/his",
         [&] { hikers = rooms->addRoom("Hikers", bob, {me, carol}).jid; },
         [] { return std::make_shared<FMGetGroupListAPI>(); }, [&] { return row(hikers) != nullptr; }},
        {"a profile", "user/get", [&] { logins->account(carol)->nickname = "Caroline"; },
         [&] {
             auto api = std::make_shared<FMGetUserInfoAPI>();
             api->userId = carol;
             return api;
         },
         [&] { return row(carol) && row(carol)->userNickname() == "Caroline"; }},
        {"a group's members", "room/get",
         [&] { rooms->room(clubs.at(0).room)->members << quibtest::TestRoomService::Member{dave, "Dave"}; },
         [&] {
             auto api = std::make_shared<FMGetGroupInfoAPI>();
             api->roomId = clubs.at(0).room;
             return api;
         },
         [&] { return isMember(clubs.at(0).room, dave); }},
        {"a group's shared files", "room/share/find",
         [&] {
             rooms->room(clubs.at(1).room)->files << QJsonObject{
                 {"shareId", shareId}, {"roomId", clubs.at(1).room}, {"name", "map.pdf"},
                 {"url", "http://127.0.0.1/map.pdf"}, {"size", 1200}, {"type", 5}, {"userId", bob}, {"time", 1.0}};
         },
         [&] {
             auto api = std::make_shared<FMGroupSharedFileListAPI>();
             api->roomId = clubs.at(1).room;
             return api;
         },
         [&] { return FDBServer::fetchSharedFileFromRoom(clubs.at(1).room, shareId) != nullptr; }},
        {"the favourites", "user/collection/list",
         [&] {
             uploads->favourites[me].append(QJsonObject{{"recordId", "kept-words"}, {"emojiId", "e-kept-words"},
                                                        {"type", 1}, {"msg", "words kept"}, {"createTime", 1.0e12},
                                                        {"userId", me}});
         },
         [] { return std::make_shared<FMCollectListAPI>(); },
         [] {
             const auto rows = FDBDatabase::shared()->FDB_executeQuery(
                 QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE name='Collect'"));
             if (!rows || rows->first().value("n").toInt() == 0) return false;
             const auto kept = FDBDatabase::shared()->FDB_executeQuery(
                 QStringLiteral("SELECT count(*) AS n FROM Collect WHERE recordId='kept-words'"));
             return kept && kept->first().value("n").toInt() == 1;
         }},
        {"the followed accounts", "official/followList",
         [&] {
             official.addAccount(10700001, "Weather", "10700001");
             official.follow(me, "10700001");
         },
         [] { return std::make_shared<FMOfficialFollowListAPI>(); },
         [] {
             for (const auto& a : FMSQL::sharedInstance()->fetchOfficialAccountsList())
                 if (a->mpId == "10700001") return true;
             return false;
         }},
        {"a member's key", "room/getMemberRsaPublicKey", [&] { accounts.setMemberRsaPublicKey(bob, "bobs-key"); },
         [&] {
             auto api = std::make_shared<FMGetGroupMemberRsaPublicKeyAPI>();
             api->userId = bob;
             api->roomId = clubs.at(0).room;
             return api;
         },
         [&] { return row(bob) && row(bob)->rsaMsgPublicKey == "bobs-key"; }},
        {"a switch", "friends/update/OfflineNoPushMsg", [] {},
         [&] {
             auto api = std::make_shared<FMSetFriendNoPushMsgAPI>();
             api->toUserId = carol;
             api->type = FMSetFriendNoPushMsgAPI::DoNotDisturb;
             api->offlineNoPushMsg = true;
             return api;
         },
         [&] { return row(carol) && row(carol)->offlineNoPushMsg; }},
        {"a new group", "room/add", [] {},
         [&] {
             auto api = std::make_shared<FMCreatGroupAPI>();
             api->name = "Runners";
             api->setJid(runners);
             return api;
         },
         [&] { return row(runners) != nullptr; }},
        {"an invitation accepted", "room/inviteJoinRoom",
         [&] {
             const auto& readers = rooms->addRoom("Readers", bob, {carol});
             readersRoom = readers.id;
             rooms->invite(readers.id, me);
             auto group = std::make_shared<FMUserModel>();
             group->userId = readers.jid;
             group->roomId = readers.id;
             group->setUserNickname("Readers");
             group->setUserType(FMUserTypeGroup);
             group->groupStatus = FMGroupStatusNotMember;
             ASSERT_TRUE(group->FDB_write());
         },
         [&] {
             auto api = std::make_shared<FMGroupInviteConfirmAPI>();
             api->roomId = readersRoom;
             return api;
         },
         [&] {
             const auto group = FMGroupAPIRequest::groupRowByRoomId(readersRoom);
             return group && group->groupStatus == FMGroupStatusMember;
         }},
        {"a friend deleted", "friends/delete", [] {},
         [&] {
             auto api = std::make_shared<FMDeleteFriendAPI>();
             api->toUserId = carol;
             return api;
         },
         [&] { return row(carol) == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        ASSERT_FALSE(c.stored());
        const QString action = QString::fromLatin1(c.action);
        const qsizetype asked = api.requestsFor(action).size();
        int ended = 0;
        const auto request = c.ask();
        request->reportsWaiting = false;
        request->completion = [&ended](const FMAPIResult&) { ++ended; };
        api.holdReplies(action, true);
        request->request()();
        ASSERT_TRUE(waitMoving([&] { return api.heldReplies(action) == 1; })) << "asked";
        StallMeter stalls;
        ASSERT_TRUE(other.hold());
        api.holdReplies(action, false);
        ASSERT_EQ(api.releaseHeldReplies(action), 1);
        ASSERT_TRUE(quibtest::waitSettled()) << "the answer came while the file is held";
        tryAgainFor(1.0);
        EXPECT_FALSE(c.stored()) << "nothing of it while the file is held";
        EXPECT_EQ(ended, 0) << "the request ends once its answer is stored";

        other.letGo();
        EXPECT_TRUE(waitMoving(c.stored)) << "stored once the file is free";
        EXPECT_TRUE(waitMoving([&] { return ended == 1; })) << "and the request ended";
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(api.requestsFor(action).size(), asked + 1) << "asked once";
        EXPECT_EQ(ended, 1);
        EXPECT_LT(stalls.longest, kLongestStallMs) << "the main thread's longest stall, in ms";
    }
}

// An endpoint that says nothing of what its answer writes (a switch whose
// handling also keeps a row here): its handling is one write of the store's
// policy all the same.
class FMTestSwitchWithRowAPI : public FMSetSettingAPI {
    Q_GADGET
    FM_MODEL(FMTestSwitchWithRowAPI)
public:
    QString rowId;
    int handled = 0;
    void apiDoSuccess(const QVariant& data) override {
        ++handled;
        auto row = std::make_shared<FMUserModel>();
        row->userId = rowId;
        row->setUserNickname(QStringLiteral("Kept"));
        row->setUserType(2);
        row->FDB_write();
        FMSetSettingAPI::apiDoSuccess(data);
    }
};

// Its answer lands while another program holds the file: the request ends
// at once (nothing the caller hears waits for the file), nothing is written
// meanwhile, and once the lock goes the row is stored, in the same session,
// the service asked once.
TEST_F(HeldFile, AnAnswerIsStoredThroughTheLockByDefaultAndItsRequestEndsAtOnce) {
    const QString action = QStringLiteral("user/settings/update");
    const QString id = newId();
    const auto stored = [&] { return JXUserObject::sharedInstance()->getUserById(id) != nullptr; };
    auto request = std::make_shared<FMTestSwitchWithRowAPI>();
    request->rowId = id;
    request->setType = FMSetSettingAPI::SetTypeIsTyping;
    request->isOpen = true;
    request->reportsWaiting = false;
    int ended = 0;
    request->completion = [&ended](const FMAPIResult& r) { ended += r.isSuccess(); };
    const qsizetype asked = api.requestsFor(action).size();
    api.holdReplies(action, true);
    request->request()();
    ASSERT_TRUE(waitMoving([&] { return api.heldReplies(action) == 1; })) << "asked";
    ASSERT_TRUE(other.hold());
    api.holdReplies(action, false);
    ASSERT_EQ(api.releaseHeldReplies(action), 1);
    EXPECT_TRUE(waitMoving([&] { return ended == 1; })) << "the request ended without waiting for the file";
    tryAgainFor(1.0);
    EXPECT_FALSE(stored()) << "nothing of it while the file is held";

    other.letGo();
    EXPECT_TRUE(waitMoving(stored)) << "stored once the file is free";
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(ended, 1) << "ended once";
    EXPECT_EQ(api.requestsFor(action).size(), asked + 1) << "asked once";
}

// Two answers land while another program holds the file: the second waits
// behind the first's write, unhandled. Each request ends, the second once
// its handling ran with the file free; both rows are stored, each asked once.
TEST_F(HeldFile, AnAnswerQueuedBehindAWaitingWriteEndsOnceItIsHandled) {
    const QString action = QStringLiteral("user/settings/update");
    QStringList ids;
    QList<std::shared_ptr<FMTestSwitchWithRowAPI>> requests;
    int ended = 0;
    const qsizetype asked = api.requestsFor(action).size();
    api.holdReplies(action, true);
    for (int i = 0; i < 2; ++i) {
        ids << newId();
        auto request = std::make_shared<FMTestSwitchWithRowAPI>();
        request->rowId = ids.last();
        request->setType = FMSetSettingAPI::SetTypeIsTyping;
        request->isOpen = true;
        request->reportsWaiting = false;
        request->completion = [&ended](const FMAPIResult& r) { ended += r.isSuccess(); };
        request->request()();
        requests << request;
    }
    ASSERT_TRUE(waitMoving([&] { return api.heldReplies(action) == 2; })) << "asked";
    ASSERT_TRUE(other.hold());
    api.holdReplies(action, false);
    ASSERT_EQ(api.releaseHeldReplies(action), 2);
    EXPECT_TRUE(waitMoving([&] { return ended >= 1; })) << "the first ended without waiting for the file";
    other.letGo();
    EXPECT_TRUE(waitMoving([&] { return ended == 2; })) << "the second ended once its handling ran";
    for (const QString& id : ids) EXPECT_TRUE(JXUserObject::sharedInstance()->getUserById(id)) << "stored";
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(ended, 2) << "each ended once";
    EXPECT_EQ(api.requestsFor(action).size(), asked + 2) << "each asked once";
}

namespace {

// What the person chooses while another program holds her file, and how the
// session ends before the program lets it go.
class KeptUnderALock : public HeldFile {
protected:
    QString withdrawable; // her own message to Bob, sent and taken

    int recalls() const { return recallsOf(withdrawable); }
    static FMLastingNotice* noticeShown() { return FMLastingNotice::shown(); }
    static int noticesUp() {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets())
            if (qobject_cast<FMLastingNotice*>(w) && w->isVisible()) ++n;
        return n;
    }
};

// Counts the presses a widget gets.
struct Presses : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) ++count;
        return false;
    }
};

} // namespace

// While another program holds her file Alice deletes Bob's message and
// withdraws her own through the chat's menu (the service agrees, the recall
// reaches Bob) and marks Carol's conversation read from its row. She signs
// out before the program lets the file go. At her next sign-in all of it is
// done, before anything else is written: the message gone, her own line
// withdrawn on her screen as on Bob's, Carol's conversation read; nothing is
// asked of the service again.
TEST_F(KeptUnderALock, WhatSheChoseIsDoneAtTheNextSignInAfterASignOutBeforeTheFileIsFree) {
    const auto* account = logins->account(me);
    ASSERT_TRUE(account);
    bobWrites();
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* shown = chat->viewModel()->history();
    ASSERT_NO_FATAL_FAILURE(sendOwn(chat, QStringLiteral("to be withdrawn"), withdrawable));
    const QString doomed = newId();
    sendText(bob, me, "delete me", doomed);
    sendText(carol, me, "unread", newId());
    ASSERT_TRUE(waitMoving([&] { return quibtest::rowOfId(*shown, doomed) >= 0; }));
    ASSERT_TRUE(waitForList([&] { return rowOf(carol) >= 0 && unreadOf(carol) >= 1; }));
    const qsizetype asked = api.requestsFor("tigase/deleteMsg").size();

    ASSERT_TRUE(other.hold());
    ASSERT_TRUE(chooseFromMenu(chat, doomed, L("删除")));
    ASSERT_TRUE(waitMoving([&] { return api.requestsFor("tigase/deleteMsg").size() == asked + 1; }));
    ASSERT_TRUE(chooseFromMenu(chat, withdrawable, L("撤回")));
    ASSERT_TRUE(waitMoving([&] { return recalls() == 1; })) << "Bob was sent the recall";
    ASSERT_TRUE(chooseFromRowMenu(carol, L("标为已读")));
    tryAgainFor(1.0);
    EXPECT_GE(quibtest::rowOfId(*shown, doomed), 0) << "nothing written while the file is held";

    app->logout();
    QCoreApplication::processEvents();
    session = nullptr;
    other.letGo();

    ASSERT_NO_FATAL_FAILURE(signIn(*account));
    app->pushMainViewController();
    ASSERT_NO_FATAL_FAILURE(online());
    const auto stored = quibtest::storedMessage(bob, doomed);
    EXPECT_TRUE(!stored || stored->isDelete) << "deleted";
    const auto own = quibtest::storedMessage(bob, withdrawable);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->typeValue(), 10) << "withdrawn here as it was at Bob's";
    EXPECT_TRUE(waitForList([&] { return rowOf(carol) >= 0 && unreadOf(carol) == 0; })) << "Carol's read";
    JXChatViewController* again = openByClick(bob);
    ASSERT_TRUE(again);
    FMChatHistoryModel* now = again->viewModel()->history();
    EXPECT_TRUE(waitMoving([&] {
        const int row = quibtest::rowOfId(*now, withdrawable);
        return row >= 0 && now->messageAt(row)->typeValue() == 10;
    })) << "her screen shows it withdrawn";
    EXPECT_LT(quibtest::rowOfId(*now, doomed), 0) << "and the deleted one gone";
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(api.requestsFor("tigase/deleteMsg").size(), asked + 2) << "the service asked once each";
    EXPECT_EQ(recalls(), 1) << "the recall left once";
}

// Alice deletes Carol's conversation from its row while another program
// holds the file (nothing else comes meanwhile). The program lets it go and
// Carol writes at once, before the deletion's next try is due (the clock
// stands still until her message is stored): the conversation's deletion is
// written first, and Carol's new message is kept and listed once the next
// try has come and gone.
TEST_F(KeptUnderALock, AConversationDeletedUnderALockIsWrittenBeforeARecordThatArrivedAfterIt) {
    const QString before = newId();
    sendText(carol, me, "before", before);
    ASSERT_TRUE(waitForList([&] { return rowOf(carol) >= 0 && storedCopies(carol, before) == 1; }));
    // The sign-in's pulls of her clubs are over: nothing else comes meanwhile.
    tryAgainFor(2.0);
    ASSERT_TRUE(quibtest::waitSettled());
    ASSERT_TRUE(other.hold());
    ASSERT_TRUE(chooseFromRowMenu(carol, L("删除")));
    tryAgainFor(1.0);
    ASSERT_EQ(storedCopies(carol, before), 1) << "nothing written while the file is held";

    other.letGo();
    const QString after = newId();
    sendText(carol, me, "after", after);
    // The clock stands still: the record comes before the deletion's next try is due.
    ASSERT_TRUE(waitUntil([&] { return storedCopies(carol, after) == 1; }, 10000)) << "her new message is stored";
    tryAgainFor(1.0);
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(storedCopies(carol, after), 1) << "and kept: the deletion came first";
    EXPECT_EQ(storedCopies(carol, before), 0) << "what she deleted is gone";
    EXPECT_TRUE(waitForList([&] { return rowOf(carol) >= 0; })) << "her conversation is listed again";
}

// The lock is told while it lasts, in the words of what waits: at once when
// Alice deletes a message, early in the hold or late in it (after received
// messages alone were told), updated when she marks a conversation read,
// never twice over; a click where it shows reaches the window under it, and
// it is gone once the program lets the file go.
TEST_F(KeptUnderALock, TheNoticeSaysWhatWaitsWhileTheLockLastsTakesNoClickAndGoesWithTheLock) {
    struct Case {
        const char* what;
        double before; // seconds the hold lasts before her delete
        QString first; // what is told before it ("" none)
    };
    const Case cases[] = {
        {"early in the hold", 1.0, QString()},
        {"late in the hold", FDBLockWait::kTellAfterSeconds + 1,
         QStringLiteral("Another program is using the data file: new messages will be saved once it lets the file go.")},
    };
    const QString deletion = QStringLiteral(
        "Another program is using the data file. Your deletion will be saved once it lets the file go; new messages "
        "wait until then too.");
    const QString both = QStringLiteral(
        "Another program is using the data file. Your deletion and your changes will be saved once it lets the file "
        "go; new messages wait until then too.");
    quibtest::InterfaceLanguage language(QStringLiteral("en"));
    bobWrites();
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* shown = chat->viewModel()->history();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString doomed = newId();
        sendText(bob, me, "delete me", doomed);
        sendText(carol, me, "unread", newId());
        ASSERT_TRUE(waitMoving([&] { return quibtest::rowOfId(*shown, doomed) >= 0; }));
        ASSERT_TRUE(waitForList([&] { return rowOf(carol) >= 0 && unreadOf(carol) >= 1; }));
        ASSERT_TRUE(other.hold());
        const QString meanwhile = newId();
        sendText(bob, me, "meanwhile", meanwhile);
        tryAgainFor(c.before);
        if (c.first.isEmpty()) {
            EXPECT_FALSE(noticeShown()) << "received messages alone are not told of so soon";
        } else {
            // Told once the received message has waited a while.
            ASSERT_TRUE(waitMoving([&] { return noticeShown() != nullptr; }));
            EXPECT_EQ(noticeShown()->text(), c.first);
        }
        ASSERT_TRUE(chooseFromMenu(chat, doomed, L("删除")));
        ASSERT_TRUE(waitUntil([&] { return noticeShown() && noticeShown()->text() == deletion; }, quibtest::kHangMs))
            << "told at once: " << (noticeShown() ? noticeShown()->text().toStdString() : "nothing");
        ASSERT_TRUE(chooseFromRowMenu(carol, L("标为已读")));
        ASSERT_TRUE(waitUntil([&] { return noticeShown() && noticeShown()->text() == both; }, quibtest::kHangMs));
        tryAgainFor(1.0);
        EXPECT_EQ(noticesUp(), 1) << "one notice, updated";
        EXPECT_TRUE(quibtest::alertsShown().isEmpty()) << "no alert to close";
        // With QUIB_SCREENSHOT_DIR set, the window as she sees it then.
        if (const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR"); !dir.isEmpty() && c.first.isEmpty()) {
            QDir().mkpath(dir);
            EXPECT_TRUE(noticeShown()->window()->grab().toImage().save(QDir(dir).filePath("lasting-notice.png")));
        }

        // A click where the notice shows goes to the window under it.
        FMLastingNotice* notice = noticeShown();
        ASSERT_TRUE(notice);
        QWidget* window = notice->parentWidget();
        const QPoint at = notice->geometry().center();
        QWidget* under = window->childAt(at);
        ASSERT_TRUE(under);
        EXPECT_NE(under, notice);
        Presses presses;
        under->installEventFilter(&presses);
        QWidget* top = window->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, window->mapTo(top, at));
        under->removeEventFilter(&presses);
        EXPECT_EQ(presses.count, 1) << "the window took the click";

        other.letGo();
        EXPECT_TRUE(waitMoving([&] { return quibtest::rowOfId(*shown, doomed) < 0; })) << "written once it is free";
        EXPECT_TRUE(waitMoving([&] { return noticeShown() == nullptr; })) << "the notice went with the lock";
        EXPECT_TRUE(waitMoving([&] { return storedCopies(bob, meanwhile) == 1; }));
        EXPECT_EQ(noticesUp(), 0);
    }
}

// Bob's message waits for the file and the hold is told; then the answer
// to a switch Alice set lands, whose handling writes nothing of the store's
// (it commits though the file is held): the notice stays, for Bob's message
// still waits, and goes once the program lets the file go.
TEST_F(KeptUnderALock, AnAnswerThatWritesNothingEndsNoHold) {
    quibtest::InterfaceLanguage language(QStringLiteral("en"));
    const QString action = QStringLiteral("user/settings/update");
    bobWrites();
    ASSERT_TRUE(quibtest::waitSettled());
    ASSERT_TRUE(other.hold());
    const QString meanwhile = newId();
    sendText(bob, me, "meanwhile", meanwhile);
    tryAgainFor(FDBLockWait::kTellAfterSeconds + 1);
    ASSERT_TRUE(waitMoving([&] { return noticeShown() != nullptr; })) << "told once the message has waited a while";
    const QString told = noticeShown()->text();

    auto request = std::make_shared<FMSetSettingAPI>();
    request->setType = FMSetSettingAPI::SetTypeIsTyping;
    request->isOpen = true;
    request->reportsWaiting = false;
    int ended = 0;
    request->completion = [&ended](const FMAPIResult& r) { ended += r.isSuccess(); };
    request->request()();
    ASSERT_TRUE(waitMoving([&] { return ended == 1; })) << "answered";
    tryAgainFor(1.0);
    ASSERT_TRUE(noticeShown()) << "the hold goes on";
    EXPECT_EQ(noticeShown()->text(), told);
    EXPECT_EQ(storedCopies(bob, meanwhile), 0) << "Bob's message still waits";

    other.letGo();
    EXPECT_TRUE(waitMoving([&] { return storedCopies(bob, meanwhile) == 1; })) << "stored once the file is free";
    EXPECT_TRUE(waitMoving([&] { return noticeShown() == nullptr; })) << "the notice went with the lock";
}

// A line this client wrote into Alice's chat with Bob itself is hers to
// delete, however old: one it marked as its own goes from "删除" in its menu
// without a question to the service; one written before such lines were
// marked (an older store holds it unmarked) is asked about once, and the
// service's answer that it has no such message deletes it here too. Under
// the lock or not, the row leaves the screen and the store once the file is
// free, and nothing is told.
TEST_F(HeldFile, ALineThisClientWroteIsDeletedHereMarkedOrNotUnderALockOrNot) {
    const struct Case {
        const char* what;
        bool marked;
        bool locked;
    } cases[] = {
        {"a marked line", true, false},
        {"a marked line under a lock", true, true},
        {"a line of an older store, unmarked", false, false},
        {"a line of an older store, unmarked, under a lock", false, true},
    };
    // Alice's line in the chat with Bob that the service never carried,
    // written as this client writes its own lines; unmarked, as an older
    // store holds it.
    const auto ownLine = [&](const QString& text, bool marked) -> QString {
        JXMessageObject::LocalLine line;
        line.content = text;
        line.fromUserId = me;
        line.fromUserName = QStringLiteral("Alice");
        line.toUserId = bob;
        const auto m = JXMessageObject::writeLocalLine(line, JXMessageObject::LocalLineShows::Announced);
        if (!m) return {};
        if (!marked)
            FDBDatabase::shared()->FDB_executeUpdate(
                QStringLiteral("UPDATE %1 SET generalMark=NULL WHERE messageId=?")
                    .arg(FDBTableName::quoted(FDBTableName::messageTable(bob))),
                {m->messageId});
        return m->messageId;
    };
    QMap<const Case*, QString> ids;
    for (const Case& c : cases) {
        ids[&c] = ownLine(QString::fromLatin1(c.what), c.marked);
        ASSERT_FALSE(ids[&c].isEmpty()) << c.what;
        const auto stored = quibtest::storedMessage(bob, ids[&c]);
        ASSERT_TRUE(stored && stored->isLocalLine() == c.marked) << c.what;
    }
    bobWrites();
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* shown = chat->viewModel()->history();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = ids[&c];
        ASSERT_TRUE(waitMoving([&] { return quibtest::rowOfId(*shown, id) >= 0; })) << "shown";
        ASSERT_TRUE(quibtest::waitSettled());
        const qsizetype asked = api.requestsFor("tigase/deleteMsg").size();
        if (c.locked) {
            ASSERT_TRUE(other.hold());
        }
        ASSERT_TRUE(chooseFromMenu(chat, id, L("删除")));
        if (!c.marked) {
            ASSERT_TRUE(waitMoving([&] { return api.requestsFor("tigase/deleteMsg").size() == asked + 1; }))
                << "the service is asked whether it holds it";
        }
        if (c.locked) {
            ASSERT_TRUE(quibtest::waitSettled());
            tryAgainFor(1.0);
            EXPECT_GE(quibtest::rowOfId(*shown, id), 0) << "shown while the file is held";
            other.letGo();
        }
        EXPECT_TRUE(waitMoving([&] { return quibtest::rowOfId(*shown, id) < 0; })) << "gone from the screen";
        EXPECT_TRUE(waitMoving([&] {
            const auto stored = quibtest::storedMessage(bob, id);
            return !stored || stored->isDelete;
        })) << "gone from the store";
        ASSERT_TRUE(quibtest::waitSettled());
        clock->advance(0.5);
        EXPECT_EQ(api.requestsFor("tigase/deleteMsg").size(), asked + (c.marked ? 0 : 1))
            << (c.marked ? "nothing asked of the service" : "asked once");
        EXPECT_TRUE(quibtest::alertsShown().isEmpty()) << "nothing to tell";
        EXPECT_TRUE(notices().isEmpty()) << notices().join("; ").toStdString();
    }
}

#include "held_file_test.moc"
