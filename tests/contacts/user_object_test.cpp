/*
 * Exercises the contact store against a real database: records are written through the store, the
 * record mappers or plain SQL, then checked through the list queries, the single lookups and the
 * raw rows. The tests count on starting without stored friends, since they compare exact row
 * counts and often take the first row of a query with no filter. Most expectations depend on
 * earlier steps in the same test, so the order of writes matters. Cases that need an account, a
 * clock or a message sender install one first, and rows are read back because a return value alone
 * does not show what was stored.
 */
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "api/FMAPICommand.h"
#include "storage/FMAvatarAddress.h"
#include "storage/FMDisplayNames.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "storage/JXUserPublicKeyObj.h"
#include "foundation/FMNotification.h"
#include "storage/FDBServer.h"
#include "storage/FMSQL.h"
#include "storage/StorageTestSupport.h"
#include "foundation/FMIdentity.h"
#include "foundation/TimeUtil.h"
#include "storage/FDBTableName.h"
#include "storage/FMMessageSender.h"
#include "storage/JXMessageObject.h"
#include "support/ManualClock.h"

#include <QRegularExpression>
#include <QSet>
#include <functional>

using namespace storage_test;

class UserObjectTest : public StorageTest {
protected:
    std::shared_ptr<JXUserObject> users = JXUserObject::sharedInstance();

    // Sets just the id, nickname and status, leaving other fields as a new record has them. The
    // tests about NULL columns depend on this: a field added here would no longer count as unset
    // there.
    static FMUserModel friendRow(const QString& id, int status, const QString& nick = "nick") {
        FMUserModel u;
        u.userId = id;
        u.setUserNickname(nick);
        u.status = status;
        return u;
    }
};

// Insert works on the record it is handed, so the creation time, send time and join number are
// read from u itself without loading the row again.
TEST_F(UserObjectTest, InsertAndUpdateDefaults) {
    FMUserModel u = friendRow("10100", FMFriendStatusFriend);
    u.content = "hello";
    // Taken before the insert so that both stamped times must be equal or later.
    const double before = TimeUtil::now();
    ASSERT_TRUE(users->insert(u));
    EXPECT_GE(u.timeCreate().toDouble(), before);
    EXPECT_GE(u.timeSend(), before);
    EXPECT_EQ(u.joinSeqNo, "0");

    // No preview: no send time, even when one was set.
    FMUserModel quiet = friendRow("10101", FMFriendStatusFriend);
    // This record has no content, unlike the first one with "hello", so the 1234.0 must be gone
    // when the row is read back.
    quiet.setTimeSend(1234.0);
    ASSERT_TRUE(users->insert(quiet));
    auto stored = users->getUserById("10101");
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->hasTimeSend());

    // update keeps the creation time and fills the company.
    auto again = users->getUserById("10100");
    // Kept from the stored row, not from u, so the comparison after the update is between two
    // values that both went through the database.
    const double created = again->timeCreate().toDouble();
    again->companyId = QVariant();
    again->setUserNickname("renamed");
    ASSERT_TRUE(users->update(*again));
    auto after = users->getUserById("10100");
    EXPECT_DOUBLE_EQ(after->timeCreate().toDouble(), created);
    EXPECT_EQ(after->companyId.toInt(), 0);
    EXPECT_EQ(after->userNickname(), "renamed");
    // Two inserts and one update leave two rows: the update changed the row of 10100 and did not
    // add a third.
    EXPECT_EQ(countRows("friend"), 2);
}

// Shows which ids may be deleted. Among the short numeric ids the boundary lies between 10099,
// which stays, and 10100, which goes. Longer ids can be deleted too: a 32-digit hexadecimal one,
// and a 16-digit one whose value is beyond a 32-bit integer.
TEST_F(UserObjectTest, DeleteGuardKeepsFixedEntries) {
    struct Case { QString id; bool deleted; };
    const Case cases[] = {
        {"LOCAL_10001", false}, {"10000", false}, {"1100", false}, {"10099", false},
        {"10100", true}, {"abcdef0123456789abcdef0123456789", true}, {"0123456789012345", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        FMUserModel u = friendRow(c.id, FMFriendStatusFriend);
        ASSERT_TRUE(users->insert(u));
        // The return value and the table must agree. A refused delete returns false and the user
        // is still found; an accepted one returns true and the user is gone.
        EXPECT_EQ(users->remove(u), c.deleted);
        EXPECT_EQ(users->haveTheUser(u), !c.deleted);
    }
}

TEST_F(UserObjectTest, RemarkAndDescriptionEmptyStoresNull) {
    FMUserModel u = friendRow("10200", FMFriendStatusFriend);
    u.remarkName = "R";
    u.userDescription = "D";
    ASSERT_TRUE(users->insert(u));
    // The remark was stored as "R", so the NULL found below can only come from updateRemarkAndDes
    // writing the emptied text.
    u.remarkName.clear();
    u.userDescription = "new description";
    ASSERT_TRUE(users->updateRemarkAndDes(u));
    // No WHERE is needed because this test stores a single row. The raw query is used since it
    // tells a NULL column, which comes back as an invalid QVariant, from an empty text.
    const auto rows = FDBDatabase::shared()->FDB_executeQuery("SELECT remarkName, userDescription FROM friend");
    EXPECT_FALSE(rows->first()["remarkName"].isValid());
    EXPECT_EQ(users->getUserById("10200")->userDescription, "new description");

    // Names and values pair up by position: "first" goes to userDescription and the invalid
    // QVariant to notice. A value without content is accepted and does not make the update fail.
    ASSERT_TRUE(users->updateUserWithKeyNames(u, {"userDescription", "notice"}, {"first", QVariant()}));
    EXPECT_EQ(users->getUserById("10200")->userDescription, "first");
    // A column name becomes part of the SQL text and cannot be bound like a value, so an unknown
    // name containing a quote has to be refused.
    EXPECT_FALSE(users->updateUserWithKeyNames(u, {"noSuchColumn\"=1 --"}, {"x"}));
    // With no columns there is nothing to set, and the answer is false, not a success that did
    // nothing.
    EXPECT_FALSE(users->updateUserWithKeyNames(u, {}, {}));
}

TEST_F(UserObjectTest, SystemRowsCreatedOnceNamesRenewed) {
    users->createSystemFriend();
    // Overwrites the nickname in all rows, so the second call has to restore the names while
    // finding its rows already there.
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate("UPDATE friend SET userNickname='stale'"));
    users->createSystemFriend();
    // Still three after two calls: 10000, LOCAL_10001 and LOCAL_10005. A second insert of each
    // would have given six.
    EXPECT_EQ(countRows("friend"), 3);
    auto team = users->getUserById("10000");
    ASSERT_TRUE(team);
    EXPECT_EQ(team->userNickname(), JXConstant::sharedInstance()->LocalizedWithStr("奎布团队"));
    EXPECT_NE(team->userNickname(), "stale");
    EXPECT_EQ(team->status, FMFriendStatusFriend);
    EXPECT_EQ(team->userType(), FMUserTypeService);
    auto requests = users->getUserById("LOCAL_10001");
    EXPECT_EQ(requests->status, FMFriendStatusSystem);
    EXPECT_EQ(requests->userType(), FMUserTypeLocal);
    EXPECT_TRUE(users->getUserById("LOCAL_10005"));
}

TEST_F(UserObjectTest, ListQueriesAndTheirEmptyAnswer) {
    EXPECT_FALSE(users->fetchAllFriendsFromLocal().has_value()); // nothing matched: none, not []
    // The account has to be set before insertFriend runs, because that call leaves out the row
    // whose id is the signed-in user's.
    signIn(userId);
    FMUserModel me = friendRow(userId, FMFriendStatusFriend);
    users->insertFriend(me); // my own row is never written
    EXPECT_EQ(countRows("friend"), 0);

    // The first element fixes the tuple type and the braces after it convert to that type. The
    // statuses decide the counts below: 2 is a mutual friend, 1 a one-way one and -1 a blacklisted
    // one.
    for (auto [id, status, nick] : {std::tuple{"10301", 2, "Ann"}, {"10302", 1, "Bob's"}, {"10303", -1, "Cy"},
                                    {"10304", 2, "Dee"}}) {
        FMUserModel u = friendRow(id, status, nick);
        users->insertFriend(u);
    }
    // Ann and Dee have status 2, which gives two. The next query also takes the one-way 10302,
    // which gives three, and neither returns the blacklisted 10303.
    EXPECT_EQ(users->fetchAllFriendsFromLocal()->size(), 2);
    EXPECT_EQ(users->fetchAllFriendsOrNotFromLocal()->size(), 3);
    EXPECT_EQ(users->fetchNormalFriendListFromLocal()->size(), 2);
    EXPECT_EQ(users->fetchAllBlackFromLocal()->first()->userId, "10303");
    // The blacklist lookup: whole ids, any one of those asked.
    for (const auto& [ids, black] : {std::pair{QStringList{"10303"}, true}, {QStringList{"10301", "10303"}, true},
                                     {QStringList{"10301", "10304"}, false}, {QStringList{"1030"}, false},
                                     {QStringList{"10303 OR 1=1"}, false}, {QStringList{}, false}})
        EXPECT_EQ(users->hasBlackListed(ids), black) << ids.join(',').toStdString();
    // A search text is a value, quotes included.
    EXPECT_FALSE(users->fetchFriendsFromLocalWhereLike("b's").has_value()); // "Bob's" is one-way
    EXPECT_EQ(users->fetchAllFriendsOrNotFromLocal()->size(), 3);
    // The text may match anywhere in the name: "ee" finds "Dee". The blacklist search below treats
    // its quote and OR as plain text and so finds nothing.
    EXPECT_EQ(users->fetchFriendsFromLocalWhereLike("ee")->first()->userId, "10304");
    EXPECT_FALSE(users->fetchBlackFromLocalWhereLike("' OR 1=1 --").has_value());
    EXPECT_EQ(JXUserObject::getUserNameWithUserId("10304"), "Dee");
    // The whole string is compared as an id, so it matches no row even though it starts with a
    // stored one. No match gives a null string.
    EXPECT_TRUE(JXUserObject::getUserNameWithUserId("10304 OR 1=1").isNull());

    FMUserModel room = friendRow("abcdef0123456789abcdef0123456789", 0, "Team");
    room.roomId = "r-77"; // a group: its jid and its server id
    room.maxSeqNo = 77;
    ASSERT_TRUE(users->insertRoom(room));
    const auto rooms = users->fetchAllRoomsFromLocalInJionAllRoom();
    ASSERT_TRUE(rooms.has_value());
    // The people stored above are in the same table, so finding the group first shows that they
    // are not returned as rooms.
    EXPECT_EQ(rooms->first()->userId, room.userId);
    EXPECT_EQ(rooms->first()->maxSeqNo, 77);
    // The test sets no user type on the record; it must still read back as a group.
    EXPECT_EQ(users->getUserById(room.userId)->userType(), FMUserTypeGroup);
}

// Both lookups answer from memory until the table changes: whichever writer
// changes it, and however, the next answer follows.
TEST_F(UserObjectTest, BlacklistAndStoredLookupsFollowEveryChangeOfTheTable) {
    const QString id = QStringLiteral("10401");
    auto db = FDBDatabase::shared();
    // Binds the id to the single placeholder in each statement. These writes bypass the contact
    // store, so its remembered answers must be dropped by something that watches the table and not
    // by its own methods.
    auto run = [&db](const QString& sql) { return db->FDB_executeUpdate(sql, {QStringLiteral("10401")}); };
    FMUserModel asked = friendRow(id, FMFriendStatusFriend);
    // change returns whether the write itself worked; black and stored are the answers expected
    // once it is done.
    struct Step { const char* what; std::function<bool()> change; bool black; bool stored; };
    // The steps build on each other and cannot be reordered. For example, after the second row is
    // added the user has one row at -1 and one at 2 and still counts as blacklisted, since one
    // negative row is enough. Deleting the negative row then lifts the blacklisting while the user
    // stays stored, and deleting the rest clears both answers.
    const QList<Step> steps = {
        {"nothing stored", [] { return true; }, false, false},
        {"stored blacklisted by the store",
         [&] { FMUserModel u = friendRow(id, -1); return users->insert(u); }, true, true},
        {"lifted by a plain update", [&] { return run("update friend set status=2 where userId=?"); }, false, true},
        {"blacklisted by the list's writer", [&] { return FMSQL::sharedInstance()->addBlackListUserID(id); }, true, true},
        {"lifted and asked in a level rolled back",
         [&] {
             // Asking inside the transaction must give the new answer, not blacklisted, which the
             // store might then remember. Returning false rolls the update back, so the status is
             // -1 again and the remembered answer has to go with it. The step reports the answer
             // seen inside, since the transaction itself is meant to fail.
             bool liftedInside = false;
             db->FDB_inTransaction([&] {
                 liftedInside = run("update friend set status=2 where userId=?") && !users->hasBlackListed({id});
                 return false;
             });
             return liftedInside;
         },
         true, true},
        {"a second row, not blacklisted",
         [&] { return run("insert into friend (userId, status) values (?, 2)"); }, true, true},
        {"the blacklisted row deleted", [&] { return run("delete from friend where userId=? and status<0"); }, false, true},
        {"every row deleted", [&] { return run("delete from friend where userId=?"); }, false, false},
        {"stored again, then the table dropped",
         [&] { FMUserModel u = friendRow(id, -1); return users->insert(u) && users->hasBlackListed({id}) &&
                                                        db->deleteTable(QStringLiteral("friend")); },
         false, false},
        {"blacklisted, then another account",
         [&] { FMUserModel u = friendRow(id, -1); if (!users->insert(u) || !users->hasBlackListed({id})) return false;
               // The row stays in the previous account's database. An answer remembered across the
               // switch would report it for an account that never stored it.
               signIn(useFreshAccount()); return true; },
         false, false},
    };
    for (const Step& step : steps) {
        // Asked before the change, so a kept answer would be the old one.
        users->hasBlackListed({id});
        users->haveTheUser(asked);
        ASSERT_TRUE(step.change()) << step.what;
        // Asks with a second id that is never stored, so the list differs from the one asked
        // before the change. The result must depend on 10401 alone.
        EXPECT_EQ(users->hasBlackListed({QStringLiteral("10400"), id}), step.black) << step.what;
        EXPECT_EQ(users->haveTheUser(asked), step.stored) << step.what;
    }
}

// Friends reach table "friend" through the store and either mapper; the
// company is the text '0' the record writes or the integer 0 older versions
// wrote (a row of an existing database may hold either). Every friend list
// finds them all; only a real company id puts a row in the company list.
TEST_F(UserObjectTest, FriendsOfEitherRecordAppearInTheLists) {
    QSettings().setValue("myUserId", userId);
    // The first case inserts with plain SQL, which needs the table to exist before any store
    // method has written to it.
    users->checkTableCreatedInDb();
    auto model = [](const QString& id, const QVariant& company) {
        auto m = FMUserModel::yy_modelWithDictionary<FMUserModel>(
            {{"userId", id}, {"nickname", "n" + id}, {"status", 2}, {"companyId", company}});
        return m;
    };
    // Each case names the writer and the one kind of list its row belongs in. The two flags are
    // opposites: a row with company 0 is a friend, and one with company 7 or "5" is a company
    // entry.
    struct Case { QString id; std::function<bool()> write; bool friendList; bool companyList; };
    const Case cases[] = {
        {"10801", [] {
             // As older versions wrote it: the integer 0.
             return FDBDatabase::shared()->FDB_executeUpdate(
                 "INSERT INTO friend (userId, userNickname, status, companyId, isGroup, userType) "
                 "VALUES ('10801', 'older', 2, 0, 0, 0)");
         }, true, false},
        {"10807", [&] { FMUserModel u = friendRow("10807", FMFriendStatusFriend); return users->update(u); }, true, false},
        {"10802", [&] { return model("10802", 0)->FDB_write(); }, true, false},
        {"10803", [&] { return FMSQL::sharedInstance()->fm_insert(*model("10803", "0"), "userId"); }, true, false},
        {"10804", [] {
             return FDBDatabase::shared()->FDB_executeUpdate(
                 "INSERT INTO friend (userId, userNickname, status, companyId, isGroup, userType) "
                 "VALUES ('10804', 'old', 2, '0', 0, 0)");
         }, true, false},
        {"10805", [&] { return model("10805", 7)->FDB_write(); }, false, true},
        {"10806", [&] {
             FMUserModel u = friendRow("10806", FMFriendStatusFriend);
             u.companyId = "5";
             return users->update(u);
         }, false, true},
    };
    // All rows are written before any list is read, so every list has to pick its own from the
    // full mix.
    for (const Case& c : cases) ASSERT_TRUE(c.write()) << c.id.toStdString();

    // Turns an empty answer into an empty set, so a query that finds nothing fails the individual
    // checks below and is not dereferenced.
    auto ids = [](const std::optional<QList<std::shared_ptr<FMUserModel>>>& rows) {
        QSet<QString> out;
        if (rows) for (const auto& r : *rows) out.insert(r->userId);
        return out;
    };
    const QSet<QString> friends = ids(users->fetchAllFriendsFromLocal());
    const QSet<QString> friendsOrNot = ids(users->fetchAllFriendsOrNotFromLocal());
    const QSet<QString> allUsers = ids(users->fetchAllUserFromLocal());
    const QSet<QString> liked = ids(users->fetchFriendsFromLocalWhereLike(""));
    const QSet<QString> companies = ids(users->fetchAllCompanyFromLocal());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(friends.contains(c.id), c.friendList);
        EXPECT_EQ(friendsOrNot.contains(c.id), c.friendList);
        EXPECT_EQ(allUsers.contains(c.id), c.friendList);
        EXPECT_EQ(liked.contains(c.id), c.friendList);
        EXPECT_EQ(companies.contains(c.id), c.companyList);
    }

    // A group written by the newer record is among the rooms.
    auto group = FMUserModel::yy_modelWithDictionary<FMUserModel>(
        {{"userId", "abcdef0123456789abcdef0123456789"}, {"roomId", "r-1"}, {"name", "G"}, {"companyId", 0}});
    ASSERT_TRUE(group->FDB_write());
    const auto rooms = users->fetchAllRoomsFromLocal();
    ASSERT_TRUE(rooms.has_value());
    // The seven rows written above are in the same table, so a size of one also shows that none of
    // them passes for a group.
    EXPECT_EQ(rooms->size(), 1);
}

// A number the record was never given stays NULL in its row (the same
// storage types as always otherwise: a missing company is the integer 0),
// an update leaves the stored value of such a field alone, and a request
// built from the record leaves the field out.
TEST_F(UserObjectTest, UnsetFieldsStayNullInTheRowAndOutOfTheRequest) {
    // Columns that friendRow leaves unset. Cases that set one take it off this list, and cases
    // that lose another add it.
    const QStringList unset = {"type", "timeSend", "sex", "subUserType", "level", "vip", "fansCount", "attCount",
                               "isBeenBlack", "isSecretGroup"};
    struct Case {
        QString id;
        // Takes the record by reference so a case can change or refill it before choosing insert,
        // insertFriend or update.
        std::function<bool(FMUserModel&)> write;
        QStringList nullColumns;
        QMap<QString, QString> storedTypes; // column -> typeof()
    };
    // In the case with content, the pattern keeps every name except exactly timeSend, leaving nine
    // of the ten, because a preview gives the row a send time. The profile case adds status to the
    // NULL columns: its dictionary has none, and the status set by friendRow must not survive the
    // load.
    const Case cases[] = {
        {"10901", [&](FMUserModel& u) { return users->insert(u); }, unset,
         {{"companyId", "integer"}, {"status", "integer"}, {"timeCreate", "real"}}},
        {"10902", [&](FMUserModel& u) { users->insertFriend(u); return true; }, unset,
         {{"companyId", "integer"}, {"status", "integer"}}},
        {"10903", [&](FMUserModel& u) { return users->update(u); }, unset,
         {{"companyId", "integer"}, {"status", "integer"}}},
        {"10904", [&](FMUserModel& u) { u.content = "hi"; return users->insert(u); },
         QStringList(unset).filter(QRegularExpression("^(?!timeSend$)")),
         {{"companyId", "integer"}, {"timeSend", "real"}}},
        // A profile without the friendship: no relation, no type, no time.
        {"10905", [&](FMUserModel& u) {
             u.getDataFromDict({{"userId", u.userId}, {"nickname", "P"}});
             return users->insert(u);
         }, QStringList(unset) << "status", {{"companyId", "integer"}}},
        // The server's list row: its company text read as a number, as always.
        {"10906", [&](FMUserModel& u) {
             u.getDataFromDictSmall({{"toUserId", u.userId}, {"toNickname", "S"}, {"status", 2}, {"companyId", "0"}});
             return users->insert(u);
         }, unset, {{"companyId", "integer"}, {"status", "integer"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        FMUserModel u = friendRow(c.id, FMFriendStatusFriend);
        ASSERT_TRUE(c.write(u));
        const auto rows = FDBDatabase::shared()->FDB_executeQuery("SELECT * FROM friend WHERE userId=?", {c.id});
        // Each writer must leave exactly one row. The pointer is tested first so that a failed
        // query ends the test and is not dereferenced.
        ASSERT_TRUE(rows && rows->size() == 1);
        for (const QString& column : c.nullColumns)
            EXPECT_FALSE(rows->first().value(column).isValid()) << column.toStdString();
        // Asks SQLite for the storage type, since a QVariant converts freely and would hide a
        // number stored as text. The column name is put into the statement because a bound
        // parameter would be taken as a value.
        for (auto it = c.storedTypes.cbegin(); it != c.storedTypes.cend(); ++it) {
            const auto type = FDBDatabase::shared()->FDB_executeQuery(
                QStringLiteral("SELECT typeof(%1) AS t FROM friend WHERE userId=?").arg(it.key()), {c.id});
            EXPECT_EQ(type->first().value("t").toString(), it.value()) << it.key().toStdString();
        }
        // Read back, the fields are absent again, and so are their keys in a
        // request (the company is sent as 0, as it always was).
        const auto back = users->getUserById(c.id);
        ASSERT_TRUE(back);
        EXPECT_FALSE(back->sex.isPresent());
        EXPECT_FALSE(back->type.isPresent());
        const QVariantMap request = FMAPIServer::getRegisterParamWithUser(*back, "1234");
        // A key that is not in the map yields an invalid QVariant, so this shows the field was
        // left out and not sent as 0.
        EXPECT_FALSE(request.value("sex").isValid());
        EXPECT_EQ(request.value("companyId"), QVariant(0));
    }

    // An update by a record that lacks a field keeps what the row holds.
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        "UPDATE friend SET sex=1, type=5, level=3, status=2 WHERE userId='10903'"));
    FMUserModel partial = friendRow("10903", FMFriendStatusFriend);
    // The dictionary carries only the id and the nickname. The status must therefore come from the
    // row afterwards, along with the sex, type and level set by the statement above.
    partial.getDataFromDictSmall({{"toUserId", "10903"}, {"toNickname", "renamed"}});
    ASSERT_TRUE(users->update(partial));
    const auto kept = FDBDatabase::shared()->FDB_executeQuery(
        "SELECT sex, type, level, status, userNickname FROM friend WHERE userId='10903'");
    EXPECT_EQ(kept->first().value("sex").toInt(), 1);
    EXPECT_EQ(kept->first().value("type").toInt(), 5);
    EXPECT_EQ(kept->first().value("level").toInt(), 3);
    EXPECT_EQ(kept->first().value("status").toInt(), 2);
    EXPECT_EQ(kept->first().value("userNickname").toString(), "renamed");

    // A value given, 0 included, is written and sent.
    FMUserModel given = friendRow("10907", FMFriendStatusFriend);
    // Zero is a real value here, so being present has to be tracked apart from the number.
    given.sex = 0;
    given.type = 0;
    ASSERT_TRUE(users->insert(given));
    const auto zero = FDBDatabase::shared()->FDB_executeQuery("SELECT sex, type FROM friend WHERE userId='10907'");
    for (const char* column : {"sex", "type"}) {
        // Validity is checked first because toInt() gives 0 for a NULL as well.
        EXPECT_TRUE(zero->first().value(column).isValid()) << column;
        EXPECT_EQ(zero->first().value(column).toInt(), 0) << column;
    }
    EXPECT_EQ(FMAPIServer::getRegisterParamWithUser(given, "1").value("sex"), QVariant(0));
}

TEST_F(UserObjectTest, ShowToMsgListWritesPreviewAndTimeOnly) {
    FMUserModel u = friendRow("10400", FMFriendStatusFriend);
    u.remarkName = "keep";
    ASSERT_TRUE(users->insert(u));
    // Only the id and a remark are set. If the whole record were written, the remark would replace
    // "keep" and the status and nickname would be lost.
    FMUserModel shown;
    shown.userId = "10400";
    shown.remarkName = "ignored";
    users->showToMsgList(shown);
    auto back = users->getUserById("10400");
    // The preview becomes a single space and not an empty text. Elsewhere in these tests a record
    // stored without a preview loses its send time, and this one must have one.
    EXPECT_EQ(back->content, " ");
    EXPECT_TRUE(back->hasTimeSend());
    EXPECT_EQ(back->remarkName, "keep");
}

TEST_F(UserObjectTest, DeletingAUserClearsTheirConversation) {
    FMUserModel u = friendRow("10500", FMFriendStatusFriend);
    u.content = "last words";
    u.unReadMsgs = 4;
    ASSERT_TRUE(users->insert(u));
    const QString table = FDBTableName::messageTable("10500");
    // Creates just the columns this test needs. The name goes through quoted() because it is an
    // identifier and cannot be bound.
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        "CREATE TABLE " + FDBTableName::quoted(table) + " (messageId, timeSend, isDelete DEFAULT 0)"));
    FDBDatabase::shared()->FDB_executeUpdate("INSERT INTO " + FDBTableName::quoted(table) + " VALUES ('m1', 100, 0)");

    // Both listeners append to one list, which records the order of the notices as well as their
    // payloads.
    QStringList heard;
    FMSubscription a = FMNotification::sharedInstance()->clearAllMsgHistoryNotify().subscribe(
        [&](const QVariant& v) { heard << "clear:" + v.toString(); });
    FMSubscription b = FMNotification::sharedInstance()->msgHistoryChangeNotify().subscribe(
        [&](const QVariant& v) { heard << "history:" + v.toString(); });

    // Clearing keeps the row, blanks its preview and unread count.
    EXPECT_TRUE(FDBServer::deleteAllMsg("10500", 0));
    auto row = FDBModel::FDB_read<FMUserModel>("10500");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->content, " ");
    EXPECT_EQ(row->unReadMsgs, 0);
    // One call gives one notice of each kind, the clearing first, and both carry the plain user
    // id.
    EXPECT_EQ(heard, QStringList({"clear:10500", "history:10500"}));

    // Removes the contact row but keeps the message row, which is only marked: the query below
    // still finds it, with isDelete at 1.
    JXUserObject::deleteUserAndMsg("10500");
    EXPECT_FALSE(users->getUserById("10500"));
    const auto msgs = FDBDatabase::shared()->FDB_executeQuery("SELECT isDelete FROM " + FDBTableName::quoted(table));
    EXPECT_EQ(msgs->first()["isDelete"].toInt(), 1);

    // A hostile id changes nothing.
    FMUserModel other = friendRow("10501", FMFriendStatusFriend);
    ASSERT_TRUE(users->insert(other));
    // The id is used to form a table name, so one with a quote in it is refused. An empty id is
    // refused too, and neither call touches the friend table.
    EXPECT_FALSE(FDBServer::deleteAllMsg("x\"; DROP TABLE friend; --", 0));
    EXPECT_FALSE(FDBServer::deleteAllMsg("", 0));
    EXPECT_TRUE(FDBDatabase::shared()->isExistTable("friend"));
    // Only 10501 remains, as 10500 was deleted above.
    EXPECT_EQ(countRows("friend"), 1);
}

TEST_F(UserObjectTest, FillingFromRowsAndDictionaries) {
    FMUserModel target;
    target.setUserNickname("before");
    // Without an id the dictionary is ignored as a whole, so the nickname is not taken over
    // either.
    JXUserBaseObj::userFromDictionary(target, {{"nickname", "after"}}); // no "userId"
    EXPECT_EQ(target.userNickname(), "before");
    // The id arrives as a number and is kept as the text "10086".
    JXUserBaseObj::userFromDictionary(target, {{"userId", 10086}, {"nickname", "after"}});
    EXPECT_EQ(target.userId, "10086");
    EXPECT_EQ(target.userNickname(), "after");

    FMUserModel model;
    model.userId = "10600";
    model.remarkName = "from model";
    FMUserModel copy;
    copy.loadFromObject(model);
    EXPECT_EQ(copy.userId, "10600");
    EXPECT_EQ(copy.remarkName, "from model");

    // The avatar: the address built for the id at each read (the one record
    // keeps no copy of its own), the display names' first.
    FMUserModel head;
    head.userId = "10700";
    head.setUserHead("http://stored/x.jpg");
    // The address set just above is not returned; the result is the one built from the id.
    EXPECT_EQ(head.userHead(), FMAvatarAddress::userHeadImgUrl("10700", false));
    struct Heads : FMDisplayNames {
        QString userHeadUrl(const QString& id, bool) const override { return "http://built/" + id; }
    } heads;
    FMUserModel built;
    built.userId = "10701";
    {
        // The inner braces limit how long the wiring lasts. The same record then gives a different
        // address on its next read, which shows that nothing was remembered.
        FMScopedWiring<FMDisplayNames> headsGuard(&heads);
        EXPECT_EQ(built.userHead(), "http://built/10701");
    }
    EXPECT_EQ(built.userHead(), FMAvatarAddress::userHeadImgUrl("10701", false));
}

class PublicKeyTest : public StorageTest {};

TEST_F(PublicKeyTest, HistoryNewestFirstPerUser) {
    auto store = JXUserPublicKeyObj::sharedManager();
    EXPECT_TRUE(store->fetchPublicKeyWithUserId("10086").isEmpty());
    auto add = [](const QString& user, const QString& key, qint64 secs) {
        JXUserPublicKeyObj k;
        k.userId = user;
        k.publicKey = key;
        k.keyCreateTime = QDateTime::fromSecsSinceEpoch(secs);
        return k.insert();
    };
    ASSERT_TRUE(add("10086", "old", 100));
    ASSERT_TRUE(add("10086", "new", 200));
    // Identical entries are both kept, so three keys are expected for this user and not two.
    ASSERT_TRUE(add("10086", "new", 200)); // stored twice
    ASSERT_TRUE(add("20000", "other", 150));
    const auto keys = store->fetchPublicKeyWithUserId("10086");
    ASSERT_EQ(keys.size(), 3);
    // By time the order is 200, 200, 100, which puts "old" at index 2.
    EXPECT_EQ(keys[0].publicKey, "new");
    EXPECT_EQ(keys[2].publicKey, "old");
    EXPECT_EQ(keys[2].keyCreateTime.toSecsSinceEpoch(), 100);
    EXPECT_TRUE(store->deletePublicKeyWIthUserId("10086"));
    EXPECT_TRUE(store->fetchPublicKeyWithUserId("10086").isEmpty());
    // Deleting one user's keys leaves the other user's in place.
    EXPECT_EQ(store->fetchPublicKeyWithUserId("20000").size(), 1);
}

// A message to the record's user goes out over the IM session, from the
// signed-in account, carrying the record's avatar; it is not stored.
TEST_F(UserObjectTest, SendingToTheUserGoesOverTheSessionOnly) {
    struct Account : FMIdentity {
        QString userId() const override { return QStringLiteral("10001"); }
        QString nickname() const override { return QStringLiteral("Me"); }
    } account;
    struct Sent { std::shared_ptr<JXMessageObject> msg; QString room; };
    // Records each message in place of a network send, so the test can look at exactly what was
    // handed over.
    struct Sender : FMMessageSender {
        QList<Sent> sent;
        void sendMessage(const std::shared_ptr<JXMessageObject>& msg, const QString& room) override {
            sent.append({msg, room});
        }
    } sender;
    // Declared after account and sender so that the wiring is undone before the objects it points
    // to are destroyed.
    FMScopedWiring<FMIdentity> wiredAccount(&account);
    FMScopedWiring<FMMessageSender> wiredSender(&sender);
    // Fixes the time for the whole test and restores the normal clock when it goes out of scope,
    // even if an assertion ends the test early. The .25 has an exact double form.
    struct Clock {
        Clock() { quibtest::setWallTime([] { return 1700000200.25; }); }
        ~Clock() { quibtest::setWallTime(nullptr); }
    } fixedClock;

    struct Case { QString userId; QString nickname; QString storedHead; int type; QString content; QString fileName; };
    // fileName is the expected avatar: an ordinary user's stored address is carried along, while
    // 10000 gets a fixed name and not an address.
    const Case cases[] = {
        {"10100", "Ann", "http://stored/a.jpg", 1, "hello", "http://stored/a.jpg"},
        {"10000", "Team", "", 502, "nice to meet you", "system_user_service"},
    };
    static const QRegularExpression newId(QStringLiteral("^[0-9a-f]{32}$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userId.toStdString());
        sender.sent.clear();
        FMUserModel user = friendRow(c.userId, FMFriendStatusFriend, c.nickname);
        user.setUserHead(c.storedHead);
        const QString id = JXUserBaseObj::doSendMsg(user, c.type, c.content);
        // Stops here if nothing was sent, because the next line takes the first entry.
        ASSERT_EQ(sender.sent.size(), 1);
        const auto& m = sender.sent.first().msg;
        EXPECT_TRUE(sender.sent.first().room.isEmpty());
        EXPECT_EQ(m->messageId, id);
        EXPECT_TRUE(newId.match(id).hasMatch()) << id.toStdString();
        EXPECT_EQ(m->fromUserId(), "10001");
        EXPECT_EQ(m->fromUserName, "Me");
        EXPECT_EQ(m->toUserId(), c.userId);
        EXPECT_EQ(m->toUserName, c.nickname);
        EXPECT_EQ(m->content, c.content);
        EXPECT_EQ(m->fileName(), c.fileName);
        EXPECT_EQ(m->typeValue(), c.type);
        EXPECT_EQ(m->isSend.toInt(), 0);
        EXPECT_DOUBLE_EQ(m->timeSend.toDouble(), 1700000200.25);
        // Accepts anything up to zero, so a negative count also passes; what matters is that no
        // message row exists for this user.
        EXPECT_LE(countRows(FDBTableName::messageTable(c.userId)), 0); // not stored
    }
    // Two sends are two messages.
    FMUserModel user = friendRow("10101", FMFriendStatusFriend);
    // The clock stands still here, so both messages carry the same time and their ids must differ
    // by some other means.
    EXPECT_NE(JXUserBaseObj::doSendMsg(user, 1, "a"), JXUserBaseObj::doSendMsg(user, 1, "b"));
}
