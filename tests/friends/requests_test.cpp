// Friend requests: the events 500-509 applied to the request rows of table
// "newFriend", the relation in table "friend", the chat texts and the unread
// mark of "LOCAL_10001"; a forged "passed"/"added" changes nothing.
#include "FriendsFixture.h"

#include "contacts/FMFriendServer.h"
#include "contacts/JXFriendObject.h"
#include "foundation/FMNotificationNames.h"
#include "storage/FDBTableName.h"
#include "storage/FMSQL.h"
#include "storage/JXUserObject.h"

using namespace friends_test;

namespace {

// The other party in every event of these tests, both as sender and as receiver.
const QString kPeer = QStringLiteral("20000009");

// The server's side as the friend requests see it: a scripted answer.
struct ScriptedServer final : FMFriendServerLink {
    // The answer confirmFriendship gives; a test sets it before the event arrives.
    bool friends = false;
    // The ids passed to each call, in call order, so a test can tell that the server was asked
    // once, or not at all.
    QStringList refreshed, asked;
    void refreshUser(const QString& id) override { refreshed << id; }
    void confirmFriendship(const QString& id, std::function<void(std::optional<bool>)> done) override {
        asked << id;
        // The answer is given before confirmFriendship returns, so the tests can check the tables
        // right after receive() without waiting. The optional always holds a value here; having no
        // answer is not played.
        done(friends);
    }
};

} // namespace

class FriendRequests : public FriendsTest {
protected:
    ScriptedServer serverSide;
    // Takes a pointer to serverSide and is declared after it, so it is destroyed first and the
    // pointer does not outlive its target. Keep this order.
    FMScopedWiring<FMFriendServerLink> serverWiring{&serverSide};

    // An event as the IM session hands it over.
    std::shared_ptr<JXMessageObject> event(int type, bool mine = false, const QString& content = QString()) {
        // The flag mine swaps both the ids and the names, so one helper serves events in either
        // direction. The time comes from the fixture's clock.
        auto m = std::make_shared<JXMessageObject>();
        m->setMsgId();
        m->type = qint64(type);
        m->content = content;
        m->setFromUserId(mine ? me : kPeer);
        m->setToUserId(mine ? kPeer : me);
        m->fromUserName = mine ? "me" : "Pia";
        m->toUserName = mine ? "Pia" : "me";
        m->timeSend = clock.now();
        return m;
    }
    void receive(int type, const QString& content = QString()) {
        // Incoming events take the full path through the manager, which decides whether an event
        // is applied at all.
        FMNewFriendManager::sharedInstance()->doReceiveFriendRequest(event(type, false, content));
    }
    // The sender's side, as the IM session applies an acknowledged own event.
    void sendOwn(int type) {
        // Own events skip the manager: the message is loaded into a request record, and doWriteDb
        // applies it to the tables. The content is always "hello".
        auto m = event(type, true, "hello");
        JXFriendObject request;
        request.loadFromMessageObj(*m);
        request.doWriteDb();
    }
    std::shared_ptr<JXFriendObject> request() { return JXFriendObject::requestOf(kPeer); }
    int chatTexts(const QString& text) {
        const QString table = FDBTableName::messageTable(kPeer);
        // A peer without a chat table has no texts, so this counts as zero and the query is not
        // run against a missing table.
        if (!FDBModel::tableExists(table)) return 0;
        // A table name cannot be a bound parameter, so it is put into the statement in quotes,
        // while the text is bound.
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("select count(*) as n from \"%1\" where content=? and type=1").arg(table), {text});
        // A failed query gives -1, which matches none of the expected counts, so it cannot pass
        // for zero texts.
        return rows ? rows->first().value("n").toInt() : -1;
    }
};

TEST_F(FriendRequests, AGreetingFromAStrangerIsARequestRowAndAnUnreadMark) {
    // The unread mark is a column of the LOCAL_10001 row, so that row must exist before an event
    // can raise it.
    JXUserObject::sharedInstance()->createSystemFriend();
    PostLog posted(FMNotificationNames::xmppNewRequestNotifaction);
    QList<qint64> marks;
    const auto sub = FMNewFriendManager::sharedInstance()->subscribeMsgNumber([&](qint64 n) { marks << n; });
    receive(500, "hi, add me");
    EXPECT_EQ(chatTexts("hi, add me"), 1) << "shown in the chat as a text";
    const auto r = request();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(r->getLastContent(), "hi, add me");
    EXPECT_FALSE(row(kPeer)) << "table friend untouched";
    EXPECT_EQ(column("LOCAL_10001", "unReadMsgs").toInt(), 1);
    EXPECT_EQ(posted.count(), 1);
    // The 0 is the current number, delivered on subscribing; the 1 follows from the event.
    EXPECT_EQ(marks, (QList<qint64>{0, 1}));

    // A second event replaces the first; the mark stays a mark.
    receive(502, "please?");
    // There is one request row per peer. After the second event the table still has one row, now
    // with the new content, and the mark reads 1 and not 2.
    EXPECT_EQ(request()->content, "please?");
    EXPECT_EQ(JXFriendObject::sharedInstance()->fetchAllFriendsFromLocal().size(), 1);
    EXPECT_EQ(column("LOCAL_10001", "unReadMsgs").toInt(), 1);
    FMNewFriendManager::sharedInstance()->cleanNewFriendUnReadNum();
    EXPECT_EQ(marks.last(), 0);
}

// A "passed" or "added" event is only a claim by the other side. It is applied if a request of
// mine is pending or if the server confirms the friendship, and otherwise dropped without a trace.
TEST_F(FriendRequests, PassedMakesAFriendOnlyWhenMyRequestIsPendingOrTheServerSaysSo) {
    struct Case {
        const char* name;
        bool ownRequest;
        bool serverSaysFriends;
        int type;
        bool applied;
    };
    // The first case has the server say no, yet the event is applied, which shows that a pending
    // request is enough by itself. The forged cases differ from the confirmed ones only in the
    // server's answer.
    const QList<Case> cases{
        {"501 after my request", true, false, 501, true},
        {"501 forged", false, false, 501, false},
        {"501 confirmed by the server", false, true, 501, true},
        {"508 forged", false, false, 508, false},
        {"508 confirmed by the server", false, true, 508, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshAccount();
        JXUserObject::sharedInstance()->createSystemFriend();
        serverSide.friends = c.serverSaysFriends;
        // These lists belong to the test and not to the account, so freshAccount does not empty
        // them.
        serverSide.asked.clear();
        serverSide.refreshed.clear();
        if (c.ownRequest) sendOwn(500);
        const auto before = request();
        // Created after my own request is sent, so that only posts caused by the received event
        // are counted.
        PostLog posted(FMNotificationNames::xmppNewRequestNotifaction);
        receive(c.type);
        const auto friendRow = row(kPeer);
        // A refused event may leave nothing behind: no friend row, no request row, no post, no
        // mark and no chat text. The one thing that must have happened is a single question to the
        // server about this peer.
        if (!c.applied) {
            EXPECT_FALSE(friendRow);
            EXPECT_FALSE(request());
            EXPECT_EQ(posted.count(), 0);
            EXPECT_EQ(column("LOCAL_10001", "unReadMsgs").toInt(), 0);
            EXPECT_EQ(chatTexts(L("JXFriendObject_StartChat")), 0);
            EXPECT_EQ(serverSide.asked, QStringList{kPeer});
            continue;
        }
        ASSERT_TRUE(friendRow);
        EXPECT_EQ(friendRow->status, 2);
        EXPECT_EQ(request()->status, 2);
        EXPECT_EQ(posted.count(), 1);
        // The server is asked exactly when no request of mine is pending.
        EXPECT_EQ(serverSide.asked.isEmpty(), c.ownRequest);
        // The two events differ in their side effects: 501 puts the start-chat text into the chat,
        // while 508 has the user's record refreshed from the server, once.
        if (c.type == 501) {
            EXPECT_EQ(friendRow->content, L("JXFriendObject_PassGo"));
            EXPECT_EQ(chatTexts(L("JXFriendObject_StartChat")), 1);
        } else {
            EXPECT_EQ(friendRow->content, L("JXMessageObject_BeFriendAndChat"));
            EXPECT_EQ(serverSide.refreshed, QStringList{kPeer});
        }
    }
}

TEST_F(FriendRequests, ReceivedEventsFollowTheRelation) {
    struct Case {
        const char* name;
        int storedStatus; // -99: no friend row
        int type;
        int statusAfter;  // -99: no friend row
        int isBeenBlack;  // -1: not checked
    };
    // 503 raises a one-way relation from 1 to 2 and 504 lowers 2 to 1; neither goes further when
    // the relation is already there. 507 and 509 leave the status at 2 and change only
    // isBeenBlack. An event for a peer without a friend row creates none.
    const QList<Case> cases{
        {"503 while friends", 2, 503, 2, -1},
        {"503 with no row", -99, 503, -99, -1},
        {"503 while one-way", 1, 503, 2, -1},
        {"504 while one-way", 1, 504, 1, -1},
        {"504 while friends", 2, 504, 1, -1},
        {"507 with no row", -99, 507, -99, -1},
        {"507 blocks me", 2, 507, 2, 1},
        {"509 unblocks me", 2, 509, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshAccount();
        if (c.storedStatus != -99) {
            auto u = storeFriend(kPeer, c.storedStatus, "Pia");
            if (c.type == 509) {
                // The flag must be set beforehand, or finding it false after the event would prove
                // nothing.
                u->isBeenBlack = true;
                u->FDB_write();
            }
        }
        SubjectLog info(FMNotification::sharedInstance()->userInfoDidChangeSubject());
        receive(c.type);
        const auto after = row(kPeer);
        // A missing row is mapped to -99 as well, so one comparison covers both whether the row
        // exists and its status.
        EXPECT_EQ(after ? int(after->status) : -99, c.statusAfter);
        if (c.isBeenBlack >= 0) {
            // Stops the test before a null row is dereferenced on the next line.
            ASSERT_TRUE(after);
            EXPECT_EQ(after->isBeenBlack, c.isBeenBlack == 1);
        }
        // With no friend row there is no user whose data changed, so no change may be announced.
        if (c.type == 507 && c.storedStatus == -99) {
            EXPECT_EQ(info.count(), 0);
        }
        EXPECT_TRUE(request()) << "the request row is written for every event";
    }
}

// The three steps share one account and build on each other: the blacklisting works on the friend
// row the greeting left alone, and the delete removes that same row.
TEST_F(FriendRequests, OwnEventsApplyTheSendersSide) {
    // My greeting to a friend leaves the friendship as it is.
    storeFriend(kPeer, 2, "Pia");
    sendOwn(500);
    EXPECT_EQ(row(kPeer)->status, 2);
    ASSERT_TRUE(request());
    EXPECT_EQ(request()->status, 0);
    EXPECT_EQ(request()->getLastContent(), L("JXFriendObject_WaitPass"));

    // My blacklisting: status -1 and a blank preview.
    sendOwn(507);
    EXPECT_EQ(row(kPeer)->status, -1);
    EXPECT_EQ(row(kPeer)->content, " ");
    EXPECT_EQ(request()->getLastContent(), L("JXFriendObject_AddedBlackList") + " Pia");

    // My delete: the request row stays with status 0, the friend row goes.
    sendOwn(505);
    EXPECT_FALSE(row(kPeer));
    EXPECT_EQ(request()->status, 0);
}

TEST_F(FriendRequests, RowTextsAndTimes) {
    receive(506, "look at this one");
    // The preview of event 506 is a fixed text; the content sent with it is not shown.
    EXPECT_EQ(request()->getLastContent(), L("JXFriendObject_RecomYou"));
    // An event stamped 0.5 s after 1970 with content gets the current time;
    // without content it keeps its time.
    for (const bool withContent : {true, false}) {
        // The record is only loaded and not written, because loadFromMessageObj already settles
        // the time.
        auto m = event(502, false, withContent ? "text" : QString());
        m->timeSend = 0.5;
        JXFriendObject r;
        r.loadFromMessageObj(*m);
        if (withContent) {
            EXPECT_GT(r.timeSend(), 1.0);
        } else {
            EXPECT_DOUBLE_EQ(r.timeSend(), 0.5);
        }
    }
}

TEST_F(FriendRequests, NoRequestTableAndNoMarkRowMeanEmptyAndZero) {
    EXPECT_TRUE(JXFriendObject::sharedInstance()->fetchAllFriendsFromLocal().isEmpty());
    // Checked after the fetch on purpose: reading the list must not create the table as a side
    // effect.
    EXPECT_FALSE(FDBModel::tableExists("newFriend"));
    // There is no LOCAL_10001 row to read the mark from, and the number must then be 0.
    FMNewFriendManager::sharedInstance()->getAllUnreadCount();
    EXPECT_EQ(FMNewFriendManager::sharedInstance()->msgNumber(), 0);
}

TEST_F(FriendRequests, AFriendMadeByAnEventIsFoundByEveryFriendList) {
    struct Case {
        const char* name;
        bool ownRequest;
        int type;
    };
    const QList<Case> cases{
        {"501 after my request", true, 501},
        {"501 confirmed by the server", false, 501},
        {"508 confirmed by the server", false, 508},
    };
    // A query that returned no result gives an empty list, so the test reports a missing id and
    // does not dereference an empty optional.
    auto ids = [](const std::optional<QList<std::shared_ptr<FMUserModel>>>& rows) {
        QStringList out;
        if (rows)
            for (const auto& u : *rows) out << u->userId;
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshAccount();
        JXUserObject::sharedInstance()->createSystemFriend();
        // The server confirms in every case, although the first one is already covered by the
        // pending request.
        serverSide.friends = true;
        if (c.ownRequest) sendOwn(500);
        receive(c.type);
        ASSERT_TRUE(row(kPeer));
        // The stored row has the defaults a full friend record writes.
        EXPECT_FALSE(column(kPeer, "companyId").isNull());
        // A NULL column would also read as 0 through toInt, so this check means something only
        // together with the isNull check before it.
        EXPECT_EQ(column(kPeer, "companyId").toInt(), 0);
        EXPECT_FALSE(column(kPeer, "isGroup").isNull());
        // The four queries select in different ways, so a row with a missing default could turn up
        // in one list and not in another. The empty search text of the last query must match the
        // peer too.
        EXPECT_TRUE(ids(JXUserObject::sharedInstance()->fetchAllFriendsFromLocal()).contains(kPeer));
        EXPECT_TRUE(ids(JXUserObject::sharedInstance()->fetchAllFriendsOrNotFromLocal()).contains(kPeer));
        EXPECT_TRUE(ids(JXUserObject::sharedInstance()->fetchNormalFriendListFromLocal()).contains(kPeer));
        EXPECT_TRUE(ids(JXUserObject::sharedInstance()->fetchFriendsFromLocalWhereLike(QString())).contains(kPeer));
    }
}
