// Groups, member tables, shared files, friend lists, tags and official accounts.

#include "QueriesTestSupport.h"

#include "storage/FMFriendTagModel.h"
#include "storage/FMOfficialAccountsModel.h"
#include "storage/FMSharedFileModel.h"
#include "storage/FDBServer.h"
#include "storage/FDBSharedTables.h"
#include "storage/FMSQL.h"

#include <QJsonDocument>
#include <sqlite3.h>

using namespace queries_test;

namespace {

// The two ids of one group lead to different storage: kRoom names its member table and is stored
// as roomId in its shared files, while kGroupJid is the key of its row among the friends and names
// its message table. Swapping them in a call makes it look at another table.
const QString kRoom = QStringLiteral("5f0c2a9d4e4f1a8b7c6d5e4f");
const QString kGroupJid = QStringLiteral("a1b2c3d4e5f60718293a4b5c");

// Text that does not parse, or is not an object, gives an empty map instead of an error. A typo in
// a literal therefore shows up later, as an entry without an id.
QVariantMap json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).toVariant().toMap();
}

// Keeps the order of the list, so a test that compares the result unsorted also checks the order
// of the query. Each pointer is dereferenced, so the list must hold no null.
QStringList ids(const QList<std::shared_ptr<FMUserModel>>& users) {
    QStringList out;
    for (const auto& u : users) out << u->userId;
    return out;
}

// SQLite calls this just before each commit on the connection it is registered on. It has to
// return 0: any other value turns the commit into a rollback.
int commitCounter(void* counter) {
    ++*static_cast<int*>(counter);
    return 0;
}

class GroupTables : public StorageTest {
protected:
    // Members A(owner), B and C stored through the first mapper.
    void storeMembers() {
        // The tests below lean on what differs here: A is the owner (role 1), and only B has a
        // remark name, which later lists leave out to see whether it survives.
        QVariantList members;
        members << json(R"({"userId": 1001, "nickname": "Ann", "role": 1, "talkTime": 0})")
                << json(R"({"userId": 1002, "nickname": "Bob", "role": 3, "remarkName": "Bobby"})")
                << json(R"({"userId": 1003, "nickname": "Cy", "role": 3})");
        // A failed ASSERT in a helper leaves the helper only; the calling test runs on, so a test
        // that needs the rows checks the count itself.
        ASSERT_TRUE(FDBServer::writeGroupMemberList(kRoom, members));
    }
    // The bare name, as countRows and isExistTable take it. In SQL text it goes through
    // FDBTableName::quoted first.
    QString memberTable() const { return FDBTableName::groupMemberTable(kRoom); }
};

// The list from the server is the whole membership, so one call has to update B, insert D and
// delete A. With a transaction per statement the hook would count at least 3 commits; a single one
// means that a failure halfway cannot leave a half-replaced list.
TEST_F(GroupTables, ReplacingMembersMergesInsertsAndDeletesInOneTransaction) {
    storeMembers();
    ASSERT_EQ(countRows(memberTable()), 3);

    int commits = 0;
    // Registered after storeMembers, so the commits of the setup are not counted.
    sqlite3_commit_hook(db().db(), &commitCounter, &commits);
    QVariantList server;
    // B comes back with a new role and without its names; C unchanged; D is new; A is gone.
    server << json(R"({"userId": 1002, "role": 2})") << json(R"({"userId": 1003, "nickname": "Cy", "role": 3})")
           << json(R"({"userId": 1004, "nickname": "Dee", "role": 3})");
    EXPECT_TRUE(FDBServer::writeGroupMemberList(kRoom, server));
    // The hook holds the address of a local variable and has to go before the test returns. The
    // call in between is checked with EXPECT, not ASSERT, so that a failure still gets here.
    sqlite3_commit_hook(db().db(), nullptr, nullptr);
    EXPECT_EQ(commits, 1);

    const auto members = FDBServer::readGroupMemberList(kRoom);
    EXPECT_EQ(ids(members), (QStringList{"1002", "1003", "1004"}));
    const auto bob = members.first();
    EXPECT_EQ(bob->role, FMGroupRoleAdmin);
    EXPECT_EQ(bob->userNickname(), "Bob"); // omitted by the server: kept
    EXPECT_EQ(bob->remarkName, "Bobby");
    EXPECT_EQ(bob->roomId, kRoom);
    // One member left and one joined, so the count is 3 as before; the ids above are what shows
    // the exchange.
    EXPECT_EQ(countRows(memberTable()), 3);
}

TEST_F(GroupTables, ReplacingWritesOnlyChangedMembersAndAnIdListedTwiceEndsWithItsLastEntry) {
    storeMembers();
    int changes = 0;
    // SQLite calls the update hook once for each row inserted, updated or deleted, whichever
    // ordinary table it is in, so the total also shows that nothing else was written. The lambda
    // captures nothing, since only then does it convert to the C function pointer; the counter
    // travels as the void pointer.
    sqlite3_update_hook(
        db().db(), [](void* n, int, const char*, const char*, sqlite3_int64) { ++*static_cast<int*>(n); }, &changes);
    QVariantList server;
    // A unchanged, B renamed twice in one list, C gone.
    server << json(R"({"userId": 1001, "nickname": "Ann", "role": 1, "talkTime": 0})")
           << json(R"({"userId": 1002, "nickname": "Bert"})") << json(R"({"userId": 1002, "nickname": "Ben"})");
    EXPECT_TRUE(FDBServer::writeGroupMemberList(kRoom, server));
    sqlite3_update_hook(db().db(), nullptr, nullptr);
    EXPECT_EQ(changes, 3); // B twice and C's delete; A's row is left alone

    const auto members = FDBServer::readGroupMemberList(kRoom);
    ASSERT_EQ(ids(members), (QStringList{"1001", "1002"}));
    EXPECT_EQ(members[0]->role, FMGroupRoleOwner);
    EXPECT_EQ(members[1]->userNickname(), "Ben");
    // Neither of B's two entries carries a remark name, so the stored one outlives both updates.
    EXPECT_EQ(members[1]->remarkName, "Bobby");
}

// An empty list is not read as "everyone has left", unlike the complete list of shared files
// further down. The call returns true here all the same, so true does not mean that rows were
// written.
TEST_F(GroupTables, EmptyOrUnusableMemberListsChangeNothing) {
    storeMembers();
    EXPECT_TRUE(FDBServer::writeGroupMemberList(kRoom, QVariantList{}));
    EXPECT_TRUE(FDBServer::writeGroupMemberList(QString(), QVariantList{json(R"({"userId": 1})")}));
    EXPECT_TRUE(FDBServer::writeGroupMemberList(QStringLiteral("bad'room"), QVariantList{json(R"({"userId": 1})")}));
    // Entries without an id cannot be keyed: skipped, and nobody is lost for them.
    EXPECT_TRUE(FDBServer::writeGroupMemberList(
        kRoom, QVariantList{json(R"({"userId": 1001})"), json(R"({"userId": 1002})"), json(R"({"userId": 1003})"),
                            json(R"({"nickname": "nobody"})"), QVariant(42)}));
    EXPECT_EQ(countRows(memberTable()), 3);
}

// The members go in out of order and come back by ascending role: 1001 (1), 1003 (2), 1002 and
// 1004 (both 3), 1005 (4). The two with equal roles were also sent in the order of their ids, so
// the test does not settle what breaks a tie.
TEST_F(GroupTables, MembersReadByRoleWithFriendRemarks) {
    QVariantList members;
    members << json(R"({"userId": "1005", "role": 4})") << json(R"({"userId": "1002", "role": 3})")
            << json(R"({"userId": "1003", "role": 2})") << json(R"({"userId": "1001", "role": 1})")
            << json(R"({"userId": "1004", "role": 3})");
    FDBServer::writeGroupMemberList(kRoom, members);
    FMUserModel remarked = friendRow("1004", "Dee");
    remarked.remarkName = "My Dee";
    remarked.FDB_write();
    friendRow("1002", "Bob").FDB_write(); // no remark: the member keeps its own

    const auto list = FDBServer::readGroupMemberList(kRoom);
    EXPECT_EQ(ids(list), (QStringList{"1001", "1003", "1002", "1004", "1005"}));
    // The member entry had no remark; this one comes from the friend row with the same userId,
    // joined in while reading.
    EXPECT_EQ(list[3]->remarkName, "My Dee");
    EXPECT_TRUE(list[2]->remarkName.isEmpty());
    // The remark is not written back into the member table.
    EXPECT_FALSE(scalar(QStringLiteral("SELECT remarkName FROM %1 WHERE userId='1004'")
                            .arg(FDBTableName::quoted(memberTable())))
                     .isValid());
}

// The order of the calls matters. The second mapper's read makes the member table, so whatever
// expects it to be absent has to run before that.
TEST_F(GroupTables, ReadersNeverCreateTablesButTheSecondMapperDoes) {
    EXPECT_TRUE(FDBServer::readGroupMemberList(kRoom).isEmpty());
    EXPECT_FALSE(db().isExistTable(memberTable()));
    EXPECT_TRUE(FDBServer::fetchSharedFileListFromRoom(kRoom).isEmpty());
    // A default model names neither a user nor a room, so there is no row to update and the call
    // reports false.
    EXPECT_FALSE(FDBServer::updateMemberInfo(FMUserModel(), {"role"}));
    EXPECT_FALSE(FDBServer::deleteGroupMember(kRoom, {"1001"}));

    EXPECT_TRUE(FMSQL::sharedInstance()->fetchGroupMemberList(kRoom).isEmpty());
    EXPECT_TRUE(db().isExistTable(memberTable()));
}

// Both mappers write to the same table, keyed by userId. The test alternates between them, and a
// mapper that added its own row for 1001 would push the count above 2.
TEST_F(GroupTables, BothMappersShareOneMemberRowPerUser) {
    auto sql = FMSQL::sharedInstance();
    auto first = std::make_shared<FMUserModel>();
    first->userId = "1001";
    first->setUserNickname("Ann");
    first->role = FMGroupRoleMember;
    sql->insertGroupMemberList({first}, kRoom); // second mapper creates the table

    FMUserModel change;
    change.userId = "1001";
    change.roomId = kRoom;
    change.role = FMGroupRoleOwner;
    change.isFollowMemberForNoPush = true;
    // The second argument names the columns to write. The nickname is empty in `change` but not
    // listed, so it is no part of this update.
    EXPECT_TRUE(FDBServer::updateMemberInfo(change, {"role", "isFollowMemberForNoPush"}));
    FMUserModel added;
    added.userId = "1002";
    added.roomId = kRoom;
    added.role = FMGroupRoleMember;
    EXPECT_TRUE(FDBServer::updateMemberInfo(added, {"role"})); // no row yet: inserted whole
    sql->insertGroupMemberList({first}, kRoom);                 // upsert, not a second row

    // One row for 1001 after three writes and one for 1002 make 2.
    EXPECT_EQ(countRows(memberTable()), 2);
    const auto ann = sql->fetchMemberInfo("1001", kRoom);
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->userNickname(), "Ann");
    // The role went from member to owner through the first mapper and back to member when the
    // unchanged `first` was saved again: saving a whole record undoes a change it does not know
    // of.
    EXPECT_EQ(ann->role, FMGroupRoleMember); // the second mapper wrote the whole record again
    EXPECT_EQ(sql->fetchGroupMemberList(kRoom).size(), 2);

    // A plain INSERT that bypasses both mappers, so only a constraint of the table itself can keep
    // the second 1001 out.
    db().FDB_executeQuery(
        QStringLiteral("INSERT INTO %1 (userId) VALUES ('1001')").arg(FDBTableName::quoted(memberTable())));
    EXPECT_EQ(countRows(memberTable()), 2) << "userId is unique in a member table";
}

TEST_F(GroupTables, DeletingMembersAnnouncesTheRoom) {
    storeMembers();
    // Subscribed after the members are stored, so that it records the deletion alone.
    SubjectRecorder changes(FMNotification::sharedInstance()->groupMemberListChangeNotify());
    EXPECT_TRUE(FDBServer::deleteGroupMember(kRoom, {"1002", "1003"}));
    EXPECT_EQ(ids(FDBServer::readGroupMemberList(kRoom)), (QStringList{"1001"}));
    // Two members go in one call and the room is announced once, not once for each of them.
    EXPECT_EQ(changes.values, (QVariantList{kRoom}));
}

// Each row that must not be listed misses one condition: one group has been left, one is hidden,
// and the last row is a person and not a group.
TEST_F(GroupTables, GroupListHoldsJoinedVisibleGroups) {
    groupRow(kGroupJid, kRoom, "joined").FDB_write();
    FMUserModel left = groupRow("b1b2c3d4e5f60718293a4b5c", "r2", "left");
    left.groupStatus = FMGroupStatusNotMember;
    left.FDB_write();
    FMUserModel hidden = groupRow("c1b2c3d4e5f60718293a4b5c", "r3", "hidden");
    hidden.setHideChatSwitch(true);
    hidden.FDB_write();
    friendRow("1001", "Ann").FDB_write();
    EXPECT_EQ(ids(FDBServer::fetchGroupList()), (QStringList{kGroupJid}));
}

TEST_F(GroupTables, SharedFilesSyncKeepsUploadsInProgress) {
    // `uploading` sets isPrepareUpload, the mark that lets a row survive a sync that does not name
    // it.
    auto file = [](const QString& id, double time, bool uploading = false) {
        auto f = std::make_shared<FMSharedFileModel>();
        f->shareId = id;
        f->roomId = kRoom;
        f->name = id + ".txt";
        f->time = time;
        f->isPrepareUpload = uploading;
        return f;
    };
    // The second list names neither X nor Y. X goes because a complete list stands for all files
    // of the room; Y stays because it is still being uploaded.
    FDBServer::saveSharedFileListToRoom(kRoom, {file("X", 100), file("Y", 200, true)});
    EXPECT_TRUE(FDBServer::saveSharedFileListToRoom(kRoom, {file("Z", 300)}));

    QStringList listed;
    for (const auto& f : FDBServer::fetchSharedFileListFromRoom(kRoom)) listed << f->shareId;
    EXPECT_EQ(listed, (QStringList{"Z", "Y"})); // newest first, X gone, the upload kept

    // Share ids are bound: a quote is just a character.
    FDBServer::saveSharedFileListToRoom(kRoom, {file("Z", 300), file("it's", 50)});
    const auto quoted = FDBServer::fetchSharedFileFromRoom(kRoom, "it's");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->name, "it's.txt");
    // A file that is not found, like an empty room id, gives a null pointer.
    EXPECT_FALSE(FDBServer::fetchSharedFileFromRoom(kRoom, "nope"));
    EXPECT_FALSE(FDBServer::fetchSharedFileFromRoom("", "Z"));
    EXPECT_TRUE(FDBServer::deleteSharedFileFromRoom(kRoom, "it's"));
    EXPECT_FALSE(FDBServer::fetchSharedFileFromRoom(kRoom, "it's"));
    EXPECT_FALSE(FDBServer::deleteSharedFileFromRoom("otherRoom", "Z"));
    EXPECT_TRUE(FDBServer::saveSharedFileListToRoom(kRoom, {}, false)); // a page of several: nothing done
    // Z and Y are left, as "it's" was deleted above. Had the empty page been taken for the
    // complete list, Z would have gone too and the size would be 1.
    EXPECT_EQ(FDBServer::fetchSharedFileListFromRoom(kRoom).size(), 2);
    // The complete list is empty: only the upload in progress stays.
    EXPECT_TRUE(FDBServer::saveSharedFileListToRoom(kRoom, {}));
    listed.clear();
    for (const auto& f : FDBServer::fetchSharedFileListFromRoom(kRoom)) listed << f->shareId;
    EXPECT_EQ(listed, (QStringList{"Y"}));
}

// Needs both ids: the jid leads to the group's row and its messages, the room id to its members.
// With either one empty the call returns false.
TEST_F(GroupTables, DeletingAGroupRemovesRowMembersAndMessageContent) {
    groupRow(kGroupJid, kRoom, "team").FDB_write();
    storeMembers();
    const QString messages = FDBTableName::messageTable(kGroupJid);
    // The message table is made by hand, with these columns only. SQLite refuses a statement that
    // names a column a table lacks, so the clearing has to manage with this set.
    db().FDB_executeUpdate(QStringLiteral("CREATE TABLE %1 (messageNo INTEGER PRIMARY KEY, messageId, content, "
                                          "fileName, fileMD5, objectId, signature, location_x, location_y, fileSize, "
                                          "timeLen, isDelete)")
                               .arg(FDBTableName::quoted(messages)));
    db().FDB_executeUpdate(QStringLiteral("INSERT INTO %1 (messageId, content, fileName, isDelete) VALUES "
                                          "('m1', 'secret plan', '/tmp/plan.pdf', 0)")
                               .arg(FDBTableName::quoted(messages)));

    SubjectRecorder friends(FMNotification::sharedInstance()->friendListDidChangeSubject());
    SubjectRecorder groups(FMNotification::sharedInstance()->groupListChangeNotify());
    EXPECT_TRUE(FDBServer::deleteGroupAndMsgs(kGroupJid, kRoom));

    EXPECT_FALSE(FDBModel::FDB_read<FMUserModel>(kGroupJid));
    EXPECT_EQ(countRows(memberTable()), 0);
    const auto row = db().FDB_executeQuery(QStringLiteral("SELECT * FROM %1").arg(FDBTableName::quoted(messages)));
    ASSERT_EQ(row->size(), 1); // the row stays: its id still blocks a re-delivered copy
    EXPECT_EQ(row->first().value("isDelete").toInt(), 1);
    // Cleared columns are NULL, not empty strings, which is why the checks ask for an invalid
    // QVariant.
    EXPECT_FALSE(row->first().value("content").isValid());
    EXPECT_FALSE(row->first().value("fileName").isValid());
    // Both subjects fire once for the whole deletion, however many rows it touches.
    EXPECT_EQ(friends.values.size(), 1);
    EXPECT_EQ(groups.values.size(), 1);

    EXPECT_FALSE(FDBServer::deleteGroupAndMsgs("", kRoom));
    EXPECT_FALSE(FDBServer::deleteGroupAndMsgs(kGroupJid, ""));
}

// --- second mapper: friends, groups, requests ------------------------------------------

class FriendTables : public StorageTest {};

// The search finds a text anywhere in the nickname, ignoring case: "ann" finds Ann and joANNa.
// Anne, Annie and Annex match as well, but are left out as a one-way contact, a blocked user and a
// group.
TEST_F(FriendTables, SearchMatchesNicknamesOfFriendsOnlyWithWildcardsTakenLiterally) {
    friendRow("1", "Ann").FDB_write();
    friendRow("2", "joANNa").FDB_write();
    friendRow("3", "Bob").FDB_write();
    friendRow("4", "Anne", FMFriendStatusOneWay).FDB_write();
    friendRow("5", "Annie", FMFriendStatusBlack).FDB_write();
    groupRow("a1b2c3d4e5f60718293a4b5c", kRoom, "Annex").FDB_write();
    friendRow("6", "100% sure").FDB_write();
    friendRow("7", "snake_case").FDB_write();
    friendRow("8", "O'Brien").FDB_write();
    friendRow("9", "back\\slash").FDB_write();

    auto sql = FMSQL::sharedInstance();
    // Taken as wildcards, "%" and "_" would each match every nickname here, so finding a single
    // row shows that they are escaped. The quote and the injected condition have to stay plain
    // text too. An empty text matches all seven plain friends.
    const struct {
        const char* text;
        QStringList found;
    } cases[] = {
        {"ann", {"1", "2"}}, {"%", {"6"}},      {"_", {"7"}},         {"'", {"8"}},
        {"\\", {"9"}},       {"0% s", {"6"}},   {"' OR 1=1 --", {}},  {"", {"1", "2", "3", "6", "7", "8", "9"}},
    };
    for (const auto& c : cases) {
        QStringList found = ids(sql->fetchSearchFriendsWhereLike(QString::fromUtf8(c.text)));
        // The order of the results is not checked, so it is evened out before comparing.
        found.sort();
        EXPECT_EQ(found, c.found) << c.text;
    }
}

// Six rows, each of another kind, go through each list, so that every expectation shows which
// kinds a query lets in.
TEST_F(FriendTables, ListsByStatusAndKind) {
    // The queries learn from the sign-in which row is the user's own; the first list below has to
    // leave it out.
    signIn(userId);
    friendRow(userId, "me").FDB_write();
    friendRow("1", "friend").FDB_write();
    friendRow("2", "one way", FMFriendStatusOneWay).FDB_write();
    friendRow("3", "blocked", FMFriendStatusBlack).FDB_write();
    FMUserModel service = friendRow("10000", "service");
    service.setUserType(FMUserTypeService);
    service.FDB_write();
    FMUserModel hidden = friendRow("4", "hidden");
    hidden.setHideChatSwitch(true);
    hidden.FDB_write();

    auto sql = FMSQL::sharedInstance();
    // Sorts as text, so "10000" comes between "1" and "2", and userId has to sort after "4" for
    // the expected lists to hold.
    auto sorted = [](QStringList l) { l.sort(); return l; };
    // Hiding a chat does not end the friendship: 4 is still listed, while the one-way, blocked and
    // service rows and the user's own are not.
    EXPECT_EQ(sorted(ids(sql->fetchNotSystemFriends())), (QStringList{"1", "4"}));
    // Adds the one-way contact and the user's own row; the blocked and the service row stay out.
    EXPECT_EQ(sorted(ids(FMSQL::fetchAllFriendsIncludeStranger())), (QStringList{"1", "2", "4", userId}));
    EXPECT_EQ(ids(sql->fetchBlackListFriends()), (QStringList{"3"}));
    EXPECT_EQ(sorted(ids(sql->fetchAllFriendsOrNotFromLocal())), (QStringList{"1", "10000", "2", "3", "4", userId}));
    EXPECT_EQ(ids(FMSQL::searchFriendsWithHideChat()), (QStringList{"4"}));
    EXPECT_EQ(ids(sql->fetchSystemFriends()), (QStringList{"10000"}));
    EXPECT_EQ(sql->fetchFriendsListFromFMUserModel().size(), 6);
    // Runs last because it changes the status of 1, which the lists above expect to be an ordinary
    // friend.
    EXPECT_TRUE(sql->addBlackListUserID("1"));
    EXPECT_EQ(sorted(ids(sql->fetchBlackListFriends())), (QStringList{"1", "3"}));
}

TEST_F(FriendTables, DeletingAUserRemovesTheRowWhicheverMapperWroteIt) {
    auto sql = FMSQL::sharedInstance();
    auto a = std::make_shared<FMUserModel>(friendRow("1", "by second mapper"));
    // The null entry has to be skipped without losing the one before it.
    sql->insertFriendList({a, nullptr});
    friendRow("2", "by first mapper").FDB_write();
    sql->deleteUserWithUserId("1");
    sql->deleteUserWithUserId("2");
    sql->deleteUserWithUserId("");
    // One count covers both rows, as the two mappers store friends in the same table.
    EXPECT_EQ(countRows("friend"), 0);
}

TEST_F(FriendTables, GroupRowsAndMembersGoWithTheGroup) {
    auto sql = FMSQL::sharedInstance();
    sql->addGroup(groupRow(kGroupJid, kRoom, "team"));
    auto member = std::make_shared<FMUserModel>(friendRow("1001", "Ann"));
    sql->insertGroupMemberList({member}, kRoom);
    // Makes sure the group is there to begin with; otherwise its absence after the deletion would
    // prove nothing.
    ASSERT_TRUE(sql->fetchGroupInfo(kGroupJid));

    SubjectRecorder groups(FMNotification::sharedInstance()->groupListChangeNotify());
    // The row's own key is kGroupJid, so it has to be found by its roomId.
    sql->deleteGroupWithRoomId(kRoom);
    EXPECT_FALSE(sql->fetchGroupInfo(kGroupJid));
    EXPECT_EQ(countRows(FDBTableName::groupMemberTable(kRoom)), 0);
    EXPECT_EQ(groups.values.size(), 1);

    sql->addGroup(groupRow(kGroupJid, kRoom, "team"));
    sql->deleteGroupFromAllSQL("otherRoom"); // no member table: the row stays
    EXPECT_TRUE(sql->fetchGroupInfo(kGroupJid));
    sql->deleteGroupFromAllSQL(kRoom);
    // This deletion removes the member table itself, where the check on deleteGroupWithRoomId asks
    // only that no member rows remain.
    EXPECT_FALSE(db().isExistTable(FDBTableName::groupMemberTable(kRoom)));
    EXPECT_FALSE(sql->fetchGroupInfo(kGroupJid));
}

TEST_F(FriendTables, FriendRequestUnreadFlag) {
    auto sql = FMSQL::sharedInstance();
    EXPECT_EQ(sql->fetchNewFriendUnReadNum(), 0);
    // The unread number is the unReadMsgs of the friend row with this id. Without such a row it
    // reads 0, as checked above, and cleaning sets it back to 0.
    FMUserModel requests = friendRow("LOCAL_10001", "requests");
    requests.unReadMsgs = 1;
    requests.FDB_write();
    EXPECT_EQ(sql->fetchNewFriendUnReadNum(), 1);
    sql->cleanNewFriendUnReadNum();
    EXPECT_EQ(sql->fetchNewFriendUnReadNum(), 0);
}

TEST_F(FriendTables, TagsAreUpsertedByIdWithTheirMemberListJoined) {
    auto tag = FMModel::modelWithJSON<FMFriendTagModel>(
        json(R"({"groupId": "t1", "groupName": "Work", "userId": 42, "createTime": 1700000000123,
                 "userIdList": [1001, "1002", null, {"x": 1}, true]})"));
    // The array is flattened to text joined by commas: numbers and strings are kept as they read,
    // true becomes 1, and null and the nested object are dropped.
    EXPECT_EQ(tag->userIdList, "1001,1002,1");
    EXPECT_EQ(tag->userId, "42");
    // The value does not fit in 32 bits, so the field, the column and the way back all have to
    // carry 64.
    EXPECT_EQ(tag->createTime, 1700000000123LL);
    auto other = std::make_shared<FMFriendTagModel>();
    other->groupId = "t2";
    other->groupName = "Family";
    other->userIdList = "7,8";

    auto sql = FMSQL::sharedInstance();
    sql->insertTagList({tag, other});
    FMFriendTagModel renamed = *tag;
    renamed.groupName = "Office";
    // Unlike a member list, a tag list is not taken as complete: it updates or adds what it names
    // and deletes nothing.
    sql->insertTagList({std::make_shared<FMFriendTagModel>(renamed)}); // t2 stays
    FMFriendTagModel added;
    added.groupId = "t3";
    added.groupName = "Gym";
    sql->addTag(added);

    const auto tags = sql->fetchTagList();
    ASSERT_EQ(tags.size(), 3);
    EXPECT_EQ(tags[0]->groupName, "Office");
    // userIds() splits the joined text again, so the dropped entries leave no empty ids behind.
    EXPECT_EQ(tags[0]->userIds(), (QStringList{"1001", "1002", "1"}));
    EXPECT_EQ(tags[0]->createTime, 1700000000123LL);
    EXPECT_EQ(tags[1]->groupName, "Family");
    EXPECT_EQ(storage_test::tableColumns("FMFriendTagModel"),
              (QStringList{"_id", "groupId", "groupName", "userId", "userIdList", "createTime"}));
    EXPECT_TRUE(sql->deleteTag("t2"));
    EXPECT_EQ(sql->fetchTagList().size(), 2);
}

// Saving a list updates the accounts it names by mpId and keeps the others: the second call holds
// only mp1, yet mp2 stays.
TEST_F(FriendTables, OfficialAccountsAreUpsertedByIdAndKept) {
    auto account = FMModel::modelWithJSON<FMOfficialAccountsModel>(
        json(R"({"mpId": "mp1", "name": "News", "articleCount": 12, "followStatus": 1, "intr": "daily"})"));
    // The JSON has numbers where the model keeps text, so 12 is stored as "12" and followStatus 1
    // as "1".
    EXPECT_EQ(account->articleCount, "12");
    auto second = std::make_shared<FMOfficialAccountsModel>();
    second->mpId = "mp2";
    second->name = "Sport";
    auto sql = FMSQL::sharedInstance();
    sql->saveOfficialAccountsList({account, second});
    account->name = "World News";
    sql->saveOfficialAccountsList({account});

    const auto stored = sql->fetchOfficialAccountsList();
    // Three saves of two ids leave 2 rows; an insert without the match on mpId would leave 3.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0]->name, "World News");
    EXPECT_EQ(stored[0]->followStatus, "1");
    EXPECT_EQ(stored[0]->intr, "daily");
    EXPECT_EQ(stored[1]->mpId, "mp2");
}

} // namespace
