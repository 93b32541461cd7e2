// Every store write that posts a named notification (or FMNotification
// subject) posts its typed change with it, from the write itself.

#include "StoreTestSupport.h"

#include "contacts/JXFriendObject.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotification.h"
#include "foundation/FMNotificationNames.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMFriendTagModel.h"
#include "storage/FMSQL.h"
#include "storage/FMSharedFileModel.h"
#include "storage/FMStoreChanges.h"
#include "storage/FMStoreWrites.h"
#include "storage/JXSynTask.h"

using namespace store_test;

namespace {

// A value that is not a QString becomes an empty string instead of being converted, so a post
// carrying a number or an object is logged by its name alone.
QString text(const QVariant& v) { return v.typeId() == QMetaType::QString ? v.toString() : QString(); }

// The named posts while alive, as "<name> <value text>".
struct NamedLog {
    // The callbacks append to this one list, so it keeps the order of arrival across different
    // subjects and names.
    QStringList posts;
    // Declared after posts so that it is destroyed first: the subscriptions go before the list
    // their callbacks append to. The callbacks hold this, so a log must stay where it was built
    // and not be copied or moved.
    std::vector<FMSubscription> tokens;
    NamedLog() {
        auto hub = FMNotification::sharedInstance();
        const std::vector<std::pair<const char*, FMSubject*>> subjects{
            {"messageChange", &hub->messageChangeNotify()},
            {"messageDidDelete", &hub->messageDidDeleteNotify()},
            {"msgHistoryChange", &hub->msgHistoryChangeNotify()},
            {"clearAllMsgHistory", &hub->clearAllMsgHistoryNotify()},
            {"userInfoDidChange", &hub->userInfoDidChangeSubject()},
            {"friendListDidChange", &hub->friendListDidChangeSubject()},
            {"groupListChange", &hub->groupListChangeNotify()},
            {"groupMemberListChange", &hub->groupMemberListChangeNotify()},
            {"userProfilePhotoChange", &hub->userProfilePhotoChangeNotify()},
            {"friendTagListChange", &hub->friendTagListChangeNotify()},
            {"sharedFileListDidChange", &hub->sharedFileListDidChangeNotify()},
            {"collectInfoChange", &hub->collectInfoChangeNotify()},
        };
        for (const auto& [name, subject] : subjects) {
            const QString n = QString::fromLatin1(name);
            // The name is copied into the callback, which outlives the loop step. trimmed() drops
            // the blank left when there is no text: "friendTagListChange " is logged as
            // "friendTagListChange", while "messageDidDelete s1" stays whole.
            tokens.push_back(subject->subscribe([this, n](const QVariant& v) { posts << (n + ' ' + text(v)).trimmed(); }));
        }
        // These are logged by name only; their payload is not looked at. Listening also to names
        // that a case does not expect makes a stray post fail the comparison.
        for (const char* name : {FMNotificationNames::xmppNewRequestNotifaction,
                                 FMNotificationNames::kXMPPMessageEnteringNotification,
                                 FMNotificationNames::kMessageListRefresh, FMNotificationNames::kUpdateMsgSynTask,
                                 FMNotificationNames::xmppReceiptNotifaction}) {
            const QString n = QString::fromLatin1(name);
            tokens.push_back(FMNotificationCenter::defaultCenter().addObserver(
                n, [this, n](const FMNotificationInfo&) { posts << n; }));
        }
    }
};

// The typed posts while alive, as "<kind> <ids> <flags>".
struct TypedLog {
    QStringList posts;
    std::vector<FMSubscription> tokens;
    TypedLog() {
        auto& hub = FMChangeHub::shared();
        tokens.push_back(hub.messages().subscribe([this](const FMMessageUpdate& u) {
            // The two ids go in with a single arg() call and the flags follow. An id left empty
            // still keeps its blanks, which the expected strings below have to reproduce.
            posts << QStringLiteral("message %1 %2 %3").arg(u.conversationId, u.messageId).arg(u.flags);
        }));
        tokens.push_back(hub.conversations().subscribe([this](const FMConversationUpdate& u) {
            posts << QStringLiteral("conversation %1 %2").arg(u.conversationId).arg(u.flags);
        }));
        tokens.push_back(hub.contacts().subscribe([this](const FMContactUpdate& u) {
            posts << QStringLiteral("contact %1 %2").arg(u.userId).arg(u.flags);
        }));
        tokens.push_back(hub.avatars().subscribe([this](const FMAvatarUpdate& u) { posts << "avatar " + u.userId; }));
        tokens.push_back(hub.tags().subscribe([this](const FMTagUpdate& u) {
            posts << QStringLiteral("tag %1 %2").arg(u.tagId).arg(u.flags);
        }));
        tokens.push_back(hub.sharedFiles().subscribe([this](const FMSharedFileUpdate& u) {
            posts << QStringLiteral("sharedFile %1 %2 %3").arg(u.roomId, u.shareId).arg(u.flags);
        }));
        tokens.push_back(hub.favourites().subscribe([this](const FMFavouriteUpdate& u) {
            posts << QStringLiteral("favourite %1 %2").arg(u.collectId).arg(u.flags);
        }));
        tokens.push_back(hub.friendRequests().subscribe([this](const FMFriendRequestUpdate& u) {
            posts << QStringLiteral("friendRequest %1 %2").arg(u.userId).arg(u.flags);
        }));
    }
};

// Builds the record in memory only; the caller decides whether to store it. Two calls with the
// same shareId give separate but equal records, so one can seed the row and another can name it
// later.
std::shared_ptr<FMSharedFileModel> sharedFile(const QString& shareId) {
    auto f = std::make_shared<FMSharedFileModel>();
    f->roomId = kRoom;
    f->shareId = shareId;
    f->name = QStringLiteral("a.txt");
    f->url = QStringLiteral("http://127.0.0.1/a.txt");
    return f;
}

// Both id keys carry the same value, so "c1" names this entry whichever of the two is used to find
// it.
QVariantMap favourite(const QString& id) {
    return {{"recordId", id}, {"collectId", id}, {"type", 1}, {"msg", "hi"}};
}

// Each store write the tests below make, with what it announces: its named
// notifications or subjects and its typed changes, in order.
struct Case {
    // Shown by SCOPED_TRACE, which is how a failure inside the loops is tied to its case.
    const char* name;
    // May be empty, so the loops test it before calling. It runs before the logs subscribe, which
    // is why its posts leave no trace.
    std::function<void()> prepare; // writes whose announcements are not looked at
    std::function<void()> write;
    // Compared as a whole list with NamedLog's entries: a missing, repeated, extra or reordered
    // post fails the case.
    QStringList named;
    QStringList typed;
};

// The lambdas stored in the cases capture nothing, so they stay valid after this function returns;
// peer and room serve only to build the expected strings.
std::vector<Case> announcingWrites() {
    using M = FMMessageUpdate;
    const QString peer = kPeer, room = kRoom;
    // A failed ASSERT_TRUE leaves only this lambda, not the test: the failure is recorded and the
    // case carries on without its row.
    const auto storeMessage = [] {
        auto m = incoming("s1");
        ASSERT_TRUE(m->insert());
    };
    // A change to a whole list names no single item, so its id is empty and the expected text has
    // two blanks in a row. For tags, "tag %1 %2" with an empty id and the Reloaded flag gives
    // "tag", two blanks, then the number. For shared files the room is filled in and only the
    // middle id is empty.
    return {
        {"message deleted on the server", storeMessage, [] { FDBServer::deleteMsgId(incoming("s1")->key()); },
         {"messageDidDelete s1"}, {QStringLiteral("message %1 s1 %2").arg(peer).arg(M::Deleted)}},
        {"history cleared", storeMessage, [] { FDBServer::deleteAllMsg(kPeer, 1800000000.0); },
         {"clearAllMsgHistory " + peer, "msgHistoryChange " + peer},
         {QStringLiteral("conversation %1 %2").arg(peer).arg(FMConversationUpdate::Reloaded)}},
        {"tags stored", {},
         [] {
             // Although the list holds just t1, the expected change does not name it: storing tags
             // is announced as a reload of the list.
             auto tag = std::make_shared<FMFriendTagModel>();
             tag->groupId = QStringLiteral("t1");
             tag->groupName = QStringLiteral("work");
             FMSQL::sharedInstance()->insertTagList({tag});
         },
         {"friendTagListChange"}, {QStringLiteral("tag  %1").arg(FMTagUpdate::Reloaded)}},
        {"shared files stored", {}, [] { FDBServer::saveSharedFileListToRoom(kRoom, {sharedFile("f1")}, true); },
         {"sharedFileListDidChange " + room},
         {QStringLiteral("sharedFile %1  %2").arg(room).arg(FMSharedFileUpdate::Reloaded)}},
        {"shared file deleted", [] { FDBServer::saveSharedFileListToRoom(kRoom, {sharedFile("f1")}, true); },
         [] { FDBServer::deleteSharedFileFromRoom(kRoom, "f1"); }, {"sharedFileListDidChange " + room},
         {QStringLiteral("sharedFile %1 f1 %2").arg(room).arg(FMSharedFileUpdate::Removed)}},
        {"favourites stored", {}, [] { FDBServer::writeCollectsList(QVariantList{favourite("c1")}); },
         {"collectInfoChange"}, {QStringLiteral("favourite  %1").arg(FMFavouriteUpdate::Reloaded)}},
        {"favourite deleted", [] { FDBServer::writeCollectsList(QVariantList{favourite("c1")}); },
         [] { FDBServer::deleteCollect("c1"); }, {"collectInfoChange c1"},
         {QStringLiteral("favourite c1 %1").arg(FMFavouriteUpdate::Removed)}},
        {"group members deleted",
         [] { FDBServer::writeGroupMemberList(kRoom, QVariantList{QVariantMap{{"userId", "30003"}}}); },
         [] { FDBServer::deleteGroupMember(kRoom, {"30003"}); }, {"groupMemberListChange " + room},
         {QStringLiteral("contact %1 %2").arg(room).arg(FMContactUpdate::Members)}},
        {"group deleted", {}, [] { FMSQL::sharedInstance()->deleteGroupWithRoomId(kRoom); }, {"groupListChange"},
         {QStringLiteral("contact  %1").arg(FMContactUpdate::Reloaded)}},
        {"friend request received", {},
         [] {
             // One request is told to two kinds of typed readers, and the order counts:
             // friendRequest comes first, then the contact.
             JXFriendObject request;
             request.userId = kPeer;
             request.notifyNewRequest();
         },
         {FMNotificationNames::xmppNewRequestNotifaction},
         {QStringLiteral("friendRequest %1 %2").arg(peer).arg(FMFriendRequestUpdate::Received),
          QStringLiteral("contact %1 %2").arg(peer).arg(FMContactUpdate::Changed)}},
        {"avatar replaced", {}, [] { FMStoreChanges::avatarChanged(kPeer); }, {"userProfilePhotoChange " + peer},
         {"avatar " + peer}},
        // The friend set changed: marked so, for the readers that follow the set
        // alone; the row was the conversation's too, and it went.
        {"friend deleted", {}, [] { FMSQL::sharedInstance()->deleteUserWithUserId(kPeer); }, {"friendListDidChange"},
         {QStringLiteral("contact %1 %2").arg(peer).arg(FMContactUpdate::Removed | FMContactUpdate::FriendList),
          QStringLiteral("conversation %1 %2").arg(peer).arg(FMConversationUpdate::Removed)}},
        {"sync task stored", {},
         [] {
             // This write has a named notification but no typed counterpart. The empty typed list
             // is a check too: a typed post here fails the case.
             JXSynTask task;
             task.userId = kPeer;
             task.startSeqNo = QStringLiteral("100");
             task.endSeqNo = QStringLiteral("151");
             task.insert();
         },
         {FMNotificationNames::kUpdateMsgSynTask}, {}},
        // A record's own announcements, and a write of a person's row.
        {"message edited", storeMessage,
         [] {
             // Same id as the message stored by the preparation but with other text, so this edits
             // an existing row. The flag handed to updateAnnouncing is the one expected back in
             // the typed change.
             auto m = incoming("s1", QStringLiteral("edited"));
             m->updateAnnouncing(M::Edited);
         },
         {"messageChange s1"}, {QStringLiteral("message %1 s1 %2").arg(peer).arg(M::Edited)}},
        {"message announced as new", storeMessage, [] { incoming("s1")->notifyNewMsg(); }, {},
         {QStringLiteral("message %1 s1 %2").arg(peer).arg(M::New)}},
        {"receipt announced", storeMessage, [] { incoming("s1")->notifyReceipt(); },
         {FMNotificationNames::xmppReceiptNotifaction}, {QStringLiteral("message %1 s1 %2").arg(peer).arg(M::Sent)}},
        {"contact written", {},
         [] {
             // Written without further arguments, the contact is announced as Changed, even though
             // the preparation stored no such row.
             auto row = std::make_shared<FMUserModel>();
             row->userId = kPeer;
             row->setUserNickname(QStringLiteral("Peer"));
             FMStoreWrites::writeContact(row);
         },
         {"userInfoDidChange"}, {QStringLiteral("contact %1 %2").arg(peer).arg(FMContactUpdate::Changed)}},
        {"lists refreshed", {}, [] { FMStoreWrites::storeLists({}, false); }, {FMNotificationNames::kMessageListRefresh},
         {QStringLiteral("conversation  %1").arg(FMConversationUpdate::Reloaded)}},
    };
}

} // namespace

// Adds nothing to the fixture beyond the suite's name. The tests that loop over cases call its
// SetUp() again themselves, since the framework runs it just once per test.
class StoreWritesPostTypedChanges : public StoreTest {};

// The checks are EXPECT, so one failing case does not hide the ones after it.
TEST_F(StoreWritesPostTypedChanges, EachWritePostsItsNamedNotificationAndItsTypedChange) {
    for (const Case& c : announcingWrites()) {
        SCOPED_TRACE(c.name);
        // The cases reuse the same ids (kPeer, kRoom, "s1", "c1"), so rows left by one would
        // change what the next one writes.
        StoreTest::SetUp(); // the same account, its file emptied
        if (c.prepare) c.prepare();
        // Subscribed only after the preparation, and local to the loop step, so both lists start
        // empty and the subscriptions end before the next reset.
        NamedLog named;
        TypedLog typed;
        c.write();
        // Nothing runs an event loop between the write and this check, so the posts must have
        // arrived by the time the write returns. A change that queued them for later would fail
        // here.
        EXPECT_EQ(named.posts, c.named);
        EXPECT_EQ(typed.posts, c.typed);
    }
}

// The same writes inside a transaction: nothing is told while it is open;
// once it commits, all of it, in order; when it is rolled back, nothing, nor
// does the burst of new messages count what it never stored.
TEST_F(StoreWritesPostTypedChanges, AWriteInATransactionIsToldOnceKeptAndNeverWhenRolledBack) {
    // Each case runs twice from a fresh store, first rolled back and then kept, so neither outcome
    // can lean on the other.
    for (const Case& c : announcingWrites())
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (kept ? ", kept" : ", rolled back"));
            StoreTest::SetUp();
            if (c.prepare) c.prepare();
            // Read after the preparation, whose own writes are kept and might move the count. The
            // burst is a shared object, so the test compares against this value and does not
            // assume zero.
            const qint64 burstBefore = FMNewMsgBurst::shared().unreloadMsgCount();
            NamedLog named;
            TypedLog typed;
            // The lambda's return value settles the transaction: true commits, false rolls back.
            FDBDatabase::shared()->FDB_inTransaction([&] {
                c.write();
                // Checked while the transaction is still open. Looking only afterwards could not
                // tell a post made too early from one made at the commit.
                EXPECT_EQ(named.posts, QStringList()) << "told before its commit";
                EXPECT_EQ(typed.posts, QStringList()) << "told before its commit";
                return kept;
            });
            // A kept write must tell exactly what it tells outside a transaction. "history
            // cleared", for example, gives its two named posts in the same order when kept and an
            // empty list when rolled back.
            EXPECT_EQ(named.posts, kept ? c.named : QStringList());
            EXPECT_EQ(typed.posts, kept ? c.typed : QStringList());
            if (!kept) EXPECT_EQ(FMNewMsgBurst::shared().unreloadMsgCount(), burstBefore);
        }
}

// A write the store refuses (a statement of it fails: here a trigger, as a
// constraint would) tells of nothing: its record never became the row.
TEST_F(StoreWritesPostTypedChanges, AWriteTheStoreRefusedTellsNothing) {
    // Fills both friend fields and group member fields, so the same record can be written to
    // either table.
    const auto row = [](const QString& id) {
        auto r = std::make_shared<FMUserModel>();
        r->userId = id;
        r->roomId = kRoom;
        r->setUserNickname(QStringLiteral("name"));
        r->nickInGroup = QStringLiteral("card");
        r->content = QStringLiteral("last words");
        return r;
    };
    // Every write of the table refused from now on.
    const auto refuse = [](const QString& table) {
        // Covers both statements a write may use. For INSERT on friend the trigger is named
        // "refuse_INSERT_friend"; RAISE(ABORT) makes the statement fail and undoes what it did.
        for (const char* when : {"INSERT", "UPDATE"})
            ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
                QStringLiteral("CREATE TRIGGER \"refuse_%1_%2\" BEFORE %1 ON %3 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .arg(QLatin1String(when), table, FDBTableName::quoted(table))));
    };
    // The row is stored before the triggers exist, since they would refuse it. It is needed
    // because SQLite fires a trigger per affected row: an UPDATE matching no row would succeed
    // without being refused.
    const auto friends = [row, refuse] {
        ASSERT_TRUE(row(kPeer)->FDB_write());
        refuse(QStringLiteral("friend"));
    };
    // Seeding comes first here as well, and CREATE TRIGGER needs the room's member table to exist
    // already.
    const auto members = [row, refuse] {
        ASSERT_TRUE(FDBServer::writeGroupMemberList(kRoom, QList<std::shared_ptr<FMUserModel>>{row("30003")}));
        refuse(FDBTableName::groupMemberTable(kRoom));
    };
    // Unlike Case it lists no expected posts, because a refused write must tell nothing. Every
    // entry has a preparation, so the loop calls it without testing for an empty function.
    struct Refused {
        const char* name;
        std::function<void()> prepare;
        std::function<bool()> write;
    };
    const std::vector<Refused> cases = {
        {"a contact's row changed", friends,
         [row] { return FMStoreWrites::updateContact(row(kPeer), {QStringLiteral("userNickname")}); }},
        {"a contact written", friends,
         [row] { return FMStoreWrites::writeContact(row("30009"), {}, FMContactUpdate::Added, 0, FMStoreWrites::FriendList); }},
        {"a friend's row", friends,
         [row] { return FMStoreWrites::updateFriend(row(kPeer), kPeer, {QStringLiteral("status")}); }},
        {"a conversation row", friends,
         [row] {
             // Prepared with the triggers on friend, like the contact cases: the conversation's
             // columns sit in that same table.
             return FMStoreWrites::updateConversation(*row(kPeer), kPeer, {QStringLiteral("content")},
                                                      FMConversationUpdate::Changed);
         }},
        {"a member", members,
         [row] { return FMStoreWrites::updateMember(*row("30003"), {QStringLiteral("nickInGroup")}, row("g1@muc.quib")); }},
        {"the members", members,
         [row] { return FMStoreWrites::updateMembers(kRoom, {row("30003")}, {QStringLiteral("nickInGroup")}); }},
        {"a shared file",
         [refuse] {
             // The file is stored before the refusal, so the update has a row to hit. The table
             // name is asked of the record itself.
             FDBServer::saveSharedFileListToRoom(kRoom, {sharedFile("f1")}, true);
             refuse(sharedFile("f1")->FDB_tableName());
         },
         [] { return FMStoreWrites::updateSharedFile(*sharedFile("f1"), kRoom, "f1", {}); }},
        {"a message's content",
         [refuse] {
             ASSERT_TRUE(incoming("s1")->insert());
             refuse(FDBTableName::messageTable(kPeer));
         },
         [] { return incoming("s1", QStringLiteral("edited"))->updateAnnouncing(FMMessageUpdate::Edited); }},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset must also remove the previous case's triggers, or the next preparation would
        // be refused while seeding.
        StoreTest::SetUp();
        c.prepare();
        NamedLog named;
        TypedLog typed;
        // The caller has to learn of the refusal from the return value, since no post will tell of
        // it.
        EXPECT_FALSE(c.write());
        EXPECT_EQ(named.posts, QStringList());
        EXPECT_EQ(typed.posts, QStringList());
    }
}

// An answer asked before a write keeps what that write set only when the
// store kept it: a write rolled back holds no answer back.
TEST_F(StoreWritesPostTypedChanges, AnAnswerKeepsOnlyWhatKeptWritesSetSinceItWasAsked) {
    // Used both to seed the row and to write it again, so the accepted write sets remarkName to
    // the value it already has. It must still count: what matters is that the field was written,
    // not that it changed.
    const auto stored = [] {
        auto r = std::make_shared<FMUserModel>();
        r->userId = kPeer;
        r->remarkName = QStringLiteral("remark");
        return r;
    };
    struct Write {
        const char* name;
        std::function<void(quint64 askedAt)> write;
    };
    // The second entry takes its own mark when it runs, which is after askedAt, so it stands for
    // an answer asked later than the one being checked.
    const std::vector<Write> writes = {
        {"an accepted write", [stored](quint64) { FMStoreWrites::updateContact(stored(), {QStringLiteral("remarkName")}); }},
        {"a later answer's write",
         [](quint64) { FMStoreWrites::noteAnswered({{kPeer, {QStringLiteral("remarkName")}}}, FMStoreWrites::askMark()); }},
    };
    for (const Write& w : writes)
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (kept ? ", kept" : ", rolled back"));
            StoreTest::SetUp();
            ASSERT_TRUE(stored()->FDB_write());
            // Taken after seeding and before the transaction, so that only the write under test
            // falls after it.
            const quint64 askedAt = FMStoreWrites::askMark();
            FDBDatabase::shared()->FDB_inTransaction([&] {
                w.write(askedAt);
                return kept;
            });
            const QHash<QString, QStringList> since = FMStoreWrites::writtenSince({kPeer}, askedAt);
            // value() gives an empty list for an id that is absent, so a rolled back write passes
            // whether the contact is missing from the result or present with no fields.
            EXPECT_EQ(since.value(kPeer), kept ? QStringList{QStringLiteral("remarkName")} : QStringList());
        }
}

// A row written with its record hands the record to the contact's readers
// (the group notices show it as written); a write by id hands none.
TEST_F(StoreWritesPostTypedChanges, AContactWrittenWithItsRecordCarriesIt) {
    auto group = std::make_shared<FMUserModel>();
    group->userId = QStringLiteral("g1@muc.quib");
    group->roomId = kRoom;
    QList<FMContactUpdate> seen;
    // Captures seen by reference, and is declared after it so that the subscription ends before
    // the list goes.
    const FMSubscription token = FMChangeHub::shared().contacts().subscribe([&](const FMContactUpdate& u) { seen << u; });
    FMStoreWrites::writeContact(group);
    FMStoreWrites::storeOwnProfile(kMe, {});
    // ASSERT, not EXPECT: the lines below index the list and must not run if a post is missing.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].userId, group->userId);
    // Compares pointers, so the reader must receive the very object that was written, not an equal
    // copy.
    EXPECT_EQ(seen[0].record.value<std::shared_ptr<FMUserModel>>(), group);
    EXPECT_EQ(seen[1].userId, kMe);
    EXPECT_FALSE(seen[1].record.isValid());
}
