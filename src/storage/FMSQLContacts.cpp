// Friend, member, tag and official-account tables through the second mapper.

#include "storage/FMSQL.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBRowPlan.h"
#include "storage/FMSQLModelManager.h"
#include "storage/FMSQLTags.h"

#include "storage/FMFriendTagModel.h"
#include "storage/FMOfficialAccountsModel.h"
#include "storage/FMUserModel.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotification.h"
#include "foundation/FMIdentity.h"
#include "storage/FDBLike.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/FMStoreChanges.h"

namespace {

// The table holds friends, groups and the friend-request conversation side by side, told apart by
// userType, isGroup and status. Several statements below spell the name out, so changing this
// constant alone would not move them to another table.
const QString kFriend = QStringLiteral("friend");
const QString kNewFriendChat = QStringLiteral("LOCAL_10001");

QString q(const QString& identifier) {
    return FDBTableName::quoted(identifier);
}

// Rows of table "friend" or a member table as records, each filled as it is read.
FMSQL::Users usersFrom(const QString& sql, const QVariantList& values = {}) {
    // The table has to exist by now; each caller in this code makes sure of it first.
    return FDBRows::read<FMUserModel>(sql, values);
}

// Takes over the cursor, steps it to the end and closes it. A null cursor, as fm_searchAll() gives
// when the table cannot be made, becomes an empty list. Each row is decoded against T's
// meta-object before the model is filled from it.
template <class T>
QList<std::shared_ptr<T>> modelsFrom(std::unique_ptr<FDBResultSet> rs) {
    QList<std::shared_ptr<T>> out;
    if (!rs) return out;
    while (rs->next()) {
        auto model = std::make_shared<T>();
        model->setFromJSON(FDBModel::FDB_decodeRow(&T::staticMetaObject, rs->resultDictionary()));
        out << model;
    }
    rs->close();
    return out;
}

} // namespace

// --- friends ------------------------------------------------------------------------

FMSQL::Users FMSQL::doFetch(const QString& sql, const QVariantList& values) {
    // This is static, so it goes through the singleton. The connection and the table are made sure
    // of before the query, and a failure of either gives an empty list, which looks the same as no
    // matching rows.
    auto self = sharedInstance();
    if (!self->fm_openDB() || !self->fm_createTable(&FMUserModel::staticMetaObject, false)) return {};
    return usersFrom(sql, values);
}

FMSQL::Users FMSQL::fetchNotSystemFriends() {
    // The account's own row is left out by binding its userId. With status fixed at 2, the order
    // comes down to timeCreate, newest first.
    return doFetch(QStringLiteral("SELECT * FROM friend WHERE userType=0 AND isGroup=0 AND status=2 AND userId!=? "
                                  "ORDER BY status DESC, timeCreate DESC"),
                   {FMAccount::get().userId()});
}

FMSQL::Users FMSQL::fetchAllFriendsIncludeStranger() {
    // Status 2 lists before status 1, and timeCreate orders the rows within each. The account's
    // own row is not filtered out here.
    return doFetch(QStringLiteral("SELECT * FROM friend WHERE userType=0 AND (status=1 OR status=2) AND isGroup=0 "
                                  "ORDER BY status DESC, timeCreate DESC"));
}

FMSQL::Users FMSQL::fetchBlackListFriends() {
    // There is no userType condition, so a blacklisted contact of any type is listed.
    return doFetch(QStringLiteral(
        "select * from friend where status=-1 and isGroup=0 order by status desc, timeCreate desc"));
}

FMSQL::Users FMSQL::fetchAllFriendsOrNotFromLocal() {
    // Descending status puts 2 first, then 1, then -1. Rows with another status, such as 0, are
    // left out.
    return doFetch(QStringLiteral("select * from friend where (status=-1 or status=1 or status=2) and isGroup=0 "
                                  "order by status desc, timeCreate desc"));
}

FMSQL::Users FMSQL::fetchSearchFriendsWhereLike(const QString& text) {
    // The C++ literal gives SQLite a single backslash as the escape character, and the pattern has
    // to escape with the same one. A search for 50% needs the pattern %50\%%, where only the outer
    // signs are wildcards.
    return doFetch(QStringLiteral("select * from friend where status=2 and isGroup=0 and userNickname like ? "
                                  "ESCAPE '\\' order by status desc, timeCreate desc"),
                   {FDBLike::containsPattern(text)});
}

FMSQL::Users FMSQL::searchFriendsWithHideChat() {
    // Rows with userType 10 are taken whatever their status, while those with userType 0 need
    // status 2. The parentheses matter: AND binds tighter than OR, so without the outer pair
    // hideChatSwitch would be tested for userType 10 only.
    return doFetch(QStringLiteral("SELECT * FROM friend WHERE ((userType=0 AND status=2) OR userType=10) AND "
                                  "hideChatSwitch=1 ORDER BY status DESC, timeCreate DESC"));
}

FMSQL::Users FMSQL::fetchSystemFriends() {
    return doFetch(QStringLiteral(
        "SELECT * FROM friend WHERE userType=6 AND isGroup=0 ORDER BY status DESC, timeCreate DESC"));
}

FMSQL::Users FMSQL::fetchFriendsListFromFMUserModel() {
    if (!fm_createTable(&FMUserModel::staticMetaObject, false)) return {};
    // No filter and no ORDER BY: groups and blacklisted rows come too, in whatever order SQLite
    // reads them.
    return usersFrom(QStringLiteral("SELECT * FROM %1").arg(q(FMSQLModelManager::getTableName(&FMUserModel::staticMetaObject))));
}

// Each entry is an upsert of its own, null entries are skipped, and one that fails does not stop
// the rest. Rows missing from the list stay in the table.
void FMSQL::insertFriendList(const Users& list) {
    for (const auto& user : list)
        if (user) fm_insert(*user, QStringLiteral("userId"), false);
}

void FMSQL::deleteUserWithUserId(const QString& userId) {
    if (userId.isEmpty()) return;
    // The check keeps a deletion from running against a table that has not been made yet.
    if (FDBModel::tableExists(kFriend)) fm_executeUpdate(QStringLiteral("DELETE FROM friend WHERE userId = ?"), {userId});
    // The first mapper's delete of the same row (it finds nothing by now).
    FMUserModel user;
    // Only the key is filled in, as the record serves just to name the row to delete.
    user.userId = userId;
    user.FDB_delete();
    // Both notices go out after the deletes, so a listener that reads the table again no longer
    // finds the row.
    FMStoreChanges::friendListChanged(userId, FMContactUpdate::Removed);
    // The row was the conversation's as well: a chat showing it covers itself.
    FMChangeHub::postConversation(userId, FMConversationUpdate::Removed);
}

bool FMSQL::addBlackListUserID(const QString& userId) {
    if (userId.isEmpty() || !fm_createTable(&FMUserModel::staticMetaObject, false)) return false;
    // Changes only a row that is there: an unknown userId is not inserted. Afterwards
    // fetchBlackListFriends() lists the row, provided isGroup is 0.
    return fm_executeUpdate(QStringLiteral("update %1 set status=-1 where userId=?").arg(q(kFriend)), {userId});
}

std::shared_ptr<FMUserModel> FMSQL::fetchGroupInfo(const QString& userId) {
    if (userId.isEmpty()) return nullptr;
    // The lookup goes by userId alone and does not test isGroup, so the id of a friend returns
    // that friend's row.
    const Users rows = doFetch(QStringLiteral("SELECT * FROM friend WHERE userId = ?"), {userId});
    return rows.isEmpty() ? nullptr : rows.first();
}

// Groups share the table and the userId key with friends, so the same upsert serves both.
void FMSQL::insertGroupList(const Users& list) {
    insertFriendList(list);
}

void FMSQL::addGroup(const FMUserModel& group) {
    fm_insert(group, QStringLiteral("userId"), false);
}

bool FMSQL::updateGroup(const FMUserModel& group) {
    const QVariant key = keyTextOf(group, QStringLiteral("userId"));
    // Without a userId the update would have no row to aim at, so it is refused before any SQL is
    // built.
    if (!key.isValid()) return false;
    return fm_update(group, QStringLiteral("userId"), key, false);
}

// --- group members ----------------------------------------------------------------

FMSQL::Users FMSQL::fetchGroupMemberList(const QString& roomId) {
    const QString table = FDBTableName::groupMemberTable(roomId);
    // An empty name means that the room has no member table to read, and no table is created for
    // it.
    if (table.isEmpty() || !createTableWithTableName(table, &FMUserModel::staticMetaObject)) return {};
    return usersFrom(QStringLiteral("SELECT * FROM %1").arg(q(table)));
}

void FMSQL::insertGroupMemberList(const Users& list, const QString& roomId) {
    const QString table = FDBTableName::groupMemberTable(roomId);
    if (table.isEmpty() || !createTableWithTableName(table, &FMUserModel::staticMetaObject)) return;
    // The table is made sure of once for the whole list.
    const QString key = QStringLiteral("userId");
    for (const auto& member : list) {
        if (!member) continue;
        const QVariant keyValue = keyTextOf(*member, key);
        // Calls upsert() directly because insertIntoTable() would make sure of the table again for
        // each member. A member without a userId is skipped and the rest still go in.
        if (keyValue.isValid()) upsert(table, *member, key, keyValue);
    }
}

std::shared_ptr<FMUserModel> FMSQL::fetchMemberInfo(const QString& userId, const QString& roomId) {
    const QString table = FDBTableName::groupMemberTable(roomId);
    // The arguments are checked before the table is made, so an empty userId does not create a
    // member table.
    if (table.isEmpty() || userId.isEmpty() || !createTableWithTableName(table, &FMUserModel::staticMetaObject))
        return nullptr;
    const Users rows = usersFrom(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(q(table), q(QStringLiteral("userId"))), {userId});
    return rows.isEmpty() ? nullptr : rows.first();
}

// Clears the member rows but keeps their table, where deleteGroupFromAllSQL() drops it. The notice
// goes out for any non-empty roomId, even when nothing was stored for it.
void FMSQL::deleteGroupWithRoomId(const QString& roomId) {
    if (roomId.isEmpty()) return;
    if (FDBModel::tableExists(kFriend)) fm_executeUpdate(QStringLiteral("DELETE FROM friend WHERE roomId = ?"), {roomId});
    const QString members = FDBTableName::groupMemberTable(roomId);
    if (!members.isEmpty() && FDBModel::tableExists(members)) deleteAll(members);
    FMStoreChanges::groupListChanged();
}

void FMSQL::deleteGroupFromAllSQL(const QString& roomId) {
    const QString members = FDBTableName::groupMemberTable(roomId);
    // Dropping the members comes first: if it fails, the group's rows in the friend table remain
    // and the group can still be found. No change notice is posted here.
    if (members.isEmpty() || !deleteTable(members)) return;
    deleteFromTable(kFriend, QStringLiteral("roomId"), roomId);
}

// --- friend requests ----------------------------------------------------------------

qint64 FMSQL::fetchNewFriendUnReadNum() {
    // A missing table, a failed query and a missing row all count as nothing unread.
    if (!FDBModel::tableExists(kFriend)) return 0;
    auto rs = fm_executeQuery(QStringLiteral("SELECT unReadMsgs FROM friend WHERE userId=?"), {kNewFriendChat});
    if (!rs || !rs->next()) return 0;
    const qint64 count = rs->longLongIntForColumn(QStringLiteral("unReadMsgs"));
    rs->close();
    return count;
}

void FMSQL::cleanNewFriendUnReadNum() {
    if (!FDBModel::tableExists(kFriend)) return;
    fm_executeUpdate(QStringLiteral("UPDATE friend SET unReadMsgs=0 WHERE userId=?"), {kNewFriendChat});
}

// --- tags -------------------------------------------------------------------------------

QList<std::shared_ptr<FMFriendTagModel>> FMSQL::fetchTagList() {
    return modelsFrom<FMFriendTagModel>(fm_searchAll(&FMFriendTagModel::staticMetaObject, false));
}

// Adds and updates tags but leaves those not in the list, unlike replaceTagList(). The notice
// follows the writes and carries the list as given; an empty list posts none.
void FMSQL::insertTagList(const QList<std::shared_ptr<FMFriendTagModel>>& list) {
    for (const auto& tag : list)
        if (tag) fm_insert(*tag, QStringLiteral("groupId"), false);
    if (!list.isEmpty()) FMStoreChanges::tagsChanged(QVariant::fromValue(list));
}

void FMSQLTags::replaceTagList(const QList<std::shared_ptr<FMFriendTagModel>>& list) {
    const auto sql = FMSQL::sharedInstance();
    const QString table = FMSQLModelManager::getTableName(&FMFriendTagModel::staticMetaObject);
    // Clearing and refilling share one transaction, and the first step that fails returns false
    // and ends the work. A missing table is not cleared; the first insert makes it. An empty list
    // just empties the table.
    FDBDatabase::shared()->FDB_inTransaction([&] {
        if (sql->isExistTable(table) && !sql->deleteAll(table)) return false;
        for (const auto& tag : list)
            if (tag && !sql->fm_insert(*tag, QStringLiteral("groupId"), false)) return false;
        return true;
    });
    FMStoreChanges::tagsChanged(QVariant::fromValue(list));
}

// Like updateTag() and deleteTag(), this posts no change notice, whereas the list functions above
// do.
void FMSQL::addTag(const FMFriendTagModel& tag) {
    fm_insert(tag, QStringLiteral("groupId"), false);
}

bool FMSQL::updateTag(const FMFriendTagModel& tag) {
    const QVariant key = keyTextOf(tag, QStringLiteral("groupId"));
    if (!key.isValid()) return false;
    return fm_update(tag, QStringLiteral("groupId"), key, false);
}

bool FMSQL::deleteTag(const QString& groupId) {
    if (groupId.isEmpty()) return false;
    return fm_delete(&FMFriendTagModel::staticMetaObject, QStringLiteral("groupId"), groupId, false);
}

// --- official accounts --------------------------------------------------------------

void FMSQL::saveOfficialAccountsList(const QList<std::shared_ptr<FMOfficialAccountsModel>>& list) {
    // Upserts only: an account dropped from the list keeps its stored row and is still returned by
    // fetchOfficialAccountsList().
    for (const auto& account : list)
        if (account) fm_insert(*account, QStringLiteral("mpId"), false);
}

QList<std::shared_ptr<FMOfficialAccountsModel>> FMSQL::fetchOfficialAccountsList() {
    return modelsFrom<FMOfficialAccountsModel>(fm_searchAll(&FMOfficialAccountsModel::staticMetaObject, false));
}
