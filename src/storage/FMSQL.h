#pragma once

#include "foundation/FMSingleton.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBModel.h"
#include "storage/FDBResultSet.h"
#include "storage/FMSQLModelManager.h"

#include <QList>
#include <QStringList>
#include <memory>
#include <type_traits>

// Second model-to-table mapper: stores any FMModel by a key column its class
// names (see FMSQLModelManager for the hooks), as an upsert: the key value is
// looked up, then the row found is updated or a new one inserted. Tables get
// an integer row number "_id". Runs on the account connection of FDBDatabase;
// every value is bound. Queries answer open cursors the caller steps.
//
// "Model class" arguments are meta-objects (&Class::staticMetaObject).
class FMFriendTagModel;
class FMOfficialAccountsModel;
class FMUserModel;

class FMSQL : public FMSingleton {
    Q_GADGET
    FM_SINGLETON(FMSQL)
public:
    sqlite3* fm_openDB();
    std::unique_ptr<FDBResultSet> fm_executeQuery(const QString& sql, const QVariantList& values = {});
    bool fm_executeUpdate(const QString& sql, const QVariantList& values = {});
    bool fm_executeUpdate(const FMSQLStatement& statement) { return fm_executeUpdate(statement.sql, statement.values); }

    bool isExistTable(const QString& tableName);
    // With autoCloseDB the shared connection is closed afterwards (the next
    // statement of any caller opens it again).
    bool fm_isExistTable(const QMetaObject* cls, bool autoCloseDB);
    bool createTableWithTableName(const QString& tableName, const QMetaObject* cls);
    bool fm_createTable(const QMetaObject* cls, bool autoCloseDB = false);
    // Drops the table; it is forgotten by the "made sure of" record.
    bool deleteTable(const QString& tableName);
    bool deleteAll(const QString& tableName);

    std::unique_ptr<FDBResultSet> searchAllFromTable(const QString& tableName);
    std::unique_ptr<FDBResultSet> searchFromTable(const QString& tableName, const QString& keyName,
                                                  const QVariant& keyValue);
    std::unique_ptr<FDBResultSet> fm_search(const QMetaObject* cls, const QString& keyName, const QVariant& keyValue,
                                            bool autoCloseDB = false);
    std::unique_ptr<FDBResultSet> fm_searchAll(const QMetaObject* cls, bool autoCloseDB = false);

    // Upsert of every mapped column into the class's table / a named table.
    bool fm_insert(const FMModel& model, const QString& keyName, bool autoCloseDB = false);
    bool insertIntoTable(const QString& tableName, const FMModel& model, const QString& keyName);
    // Insert of the named columns only.
    bool fm_insert(const FMModel& model, const QStringList& insertKeys);
    // Upsert of the named columns (keyed by the class's key).
    bool writeModel(const FMModel& model, const QStringList& keyValues);
    bool updateIntoTable(const QString& tableName, const FMModel& model, const QString& keyName,
                         const QVariant& keyValue);
    bool fm_update(const FMModel& model, const QString& keyName, const QVariant& keyValue, bool autoCloseDB = false);
    bool fm_update(const FMModel& model, const QString& keyName, const QVariant& keyValue,
                   const QStringList& updateKeys, bool autoCloseDB = false);
    bool fm_delete(const QMetaObject* cls, const QString& keyName, const QVariant& keyValue, bool autoCloseDB = false);
    bool deleteFromTable(const QString& tableName, const QString& keyName, const QVariant& keyValue);

    // Persistence by key for every model (an FDBModel answers with its own
    // mapper).
    static bool FDB_update(FMModel& model);
    static bool FDB_writeWithKeys(FMModel& model, const QStringList& keys);
    template <class T>
    static std::shared_ptr<T> FDB_read(const QVariant& keyValue) {
        const QList<std::shared_ptr<T>> list = FMSQL_readFromTable<T>(
            FMSQLModelManager::getTableName(&T::staticMetaObject), FMSQLModelManager::getKeyName(&T::staticMetaObject),
            keyValue);
        return list.isEmpty() ? nullptr : list.first();
    }
    // Rows whose column equals the value (bound unchanged), as records of T;
    // an empty list on any failure.
    template <class T>
    static QList<std::shared_ptr<T>> FMSQL_readFromTable(const QString& tableName, const QString& keyName,
                                                        const QVariant& keyValue);

    // The model's key value as text ("none" for a missing or empty one).
    static QVariant keyTextOf(const FMModel& model, const QString& keyName);

    // --- friends, members, tags and official accounts (FMSQLContacts.cpp) ---
    // Lists of table "friend" are FMUserModel records, ordered by status then
    // newest first; values are bound, never written into the statement.
    using Users = QList<std::shared_ptr<FMUserModel>>;
    // Rows of a query over "friend" (made sure of first) as records.
    static Users doFetch(const QString& sql, const QVariantList& values = {});
    Users fetchNotSystemFriends();             // friends, not myself
    static Users fetchAllFriendsIncludeStranger(); // friends and one-way users
    Users fetchBlackListFriends();
    Users fetchAllFriendsOrNotFromLocal();     // blacklisted, one-way and friends
    // Friends whose nickname contains the text (any case of ASCII letters);
    // "%" and "_" in the text match only themselves.
    Users fetchSearchFriendsWhereLike(const QString& text);
    static Users searchFriendsWithHideChat();  // the hidden conversations
    Users fetchSystemFriends();
    Users fetchFriendsListFromFMUserModel();   // every row of "friend"
    void insertFriendList(const Users& list);  // upserts by userId
    // Deletes the row (through both mappers); the messages stay.
    void deleteUserWithUserId(const QString& userId);
    bool addBlackListUserID(const QString& userId);
    std::shared_ptr<FMUserModel> fetchGroupInfo(const QString& userId);
    void insertGroupList(const Users& list);
    void addGroup(const FMUserModel& group);
    bool updateGroup(const FMUserModel& group);

    // Members of a group (the member table made when missing, table order).
    Users fetchGroupMemberList(const QString& roomId);
    // Upserts by userId; members not in the list stay.
    void insertGroupMemberList(const Users& list, const QString& roomId);
    std::shared_ptr<FMUserModel> fetchMemberInfo(const QString& userId, const QString& roomId);
    // The group's rows of "friend" and its members go; groupListChangeNotify.
    void deleteGroupWithRoomId(const QString& roomId);
    // Drops the member table; only then deletes the group's rows of "friend".
    void deleteGroupFromAllSQL(const QString& roomId);

    // The unread flag of the friend-request conversation "LOCAL_10001".
    qint64 fetchNewFriendUnReadNum();
    void cleanNewFriendUnReadNum();

    QList<std::shared_ptr<FMFriendTagModel>> fetchTagList();
    void insertTagList(const QList<std::shared_ptr<FMFriendTagModel>>& list); // upserts by groupId
    void addTag(const FMFriendTagModel& tag);
    bool updateTag(const FMFriendTagModel& tag);
    bool deleteTag(const QString& groupId);

    void saveOfficialAccountsList(const QList<std::shared_ptr<FMOfficialAccountsModel>>& list); // by mpId
    QList<std::shared_ptr<FMOfficialAccountsModel>> fetchOfficialAccountsList();

private:
    FMSQL() = default;
    bool upsert(const QString& tableName, const FMModel& model, const QString& keyName, const QVariant& keyValue);
    bool rowExists(const QString& tableName, const QString& keyName, const QVariant& keyValue);
};

template <class T>
QList<std::shared_ptr<T>> FMSQL::FMSQL_readFromTable(const QString& tableName, const QString& keyName,
                                                     const QVariant& keyValue) {
    QList<std::shared_ptr<T>> out;
    auto database = FDBDatabase::shared();
    if (!database->db() || keyName.isEmpty() || !keyValue.isValid() || !FDBModel::tableExists(tableName)) return out;
    database->FDB_enumerateQuery(
        QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(FDBTableName::quoted(tableName), FDBTableName::quoted(keyName)),
        {keyValue}, [&out](const QVariantMap& row) {
            auto record = std::make_shared<T>();
            const QVariantMap decoded = FDBModel::FDB_decodeRow(record->modelMetaObject(), row);
            if constexpr (std::is_base_of_v<FDBModel, T>) record->FDB_setFromRow(decoded);
            else record->setFromJSON(decoded);
            out.append(std::move(record));
        });
    return out;
}
