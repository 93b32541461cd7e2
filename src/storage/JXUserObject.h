#pragma once

#include "storage/FMUserModel.h"
#include "storage/JXUserBaseObj.h"

#include <memory>
#include <optional>

// The store of table "friend" (users, friends, groups, conversation rows):
// its row writes (JXUserBaseObj and the ones below), the friend, group and
// blacklist queries, the fixed system rows and the merge of the server's
// recent-conversation list. Its records are FMUserModel. The account session
// holds it (FMAccountSession::users()) and takes it down with the account.
class JXUserObject : public JXUserBaseObj {
    Q_GADGET
    FM_SINGLETON(JXUserObject)
public:
    // Deletes the row and soft-deletes every message of the conversation.
    static void deleteUserAndMsg(const QString& userId);
    // The stored nickname of an id, or a null text.
    static QString getUserNameWithUserId(const QString& userId);

    // Creates table "friend" (its one layout) when missing.
    bool checkTableCreatedInDb();
    using JXUserBaseObj::checkTableCreatedInDb;
    // Stores the record unless it is the signed-in user.
    void insertFriend(FMUserModel& user);
    // Marks the record a group (company 0, friend status, type 10) and stores it.
    bool insertRoom(FMUserModel& user);
    // Shows the row in the conversation list (a one-space preview, now).
    void showToMsgList(FMUserModel& user);
    bool updateUserNickname(FMUserModel& user);
    bool updateLastInput(FMUserModel& user);
    bool updateGroupInvalid(FMUserModel& user);
    bool updateTopTime(FMUserModel& user);
    // Writes the last pair of a non-empty column name (a column of the table)
    // and a non-empty text value.
    bool updateUserWithKeyNames(FMUserModel& user, const QStringList& keyNames, const QVariantList& keyValues);

    // Rows of a query as records; nothing when no row matched or it failed.
    std::optional<QList<std::shared_ptr<FMUserModel>>> doFetch(const QString& sql, const QVariantList& values = {});
    std::shared_ptr<FMUserModel> getUserById(const QString& userId);
    int getNewTotal();
    // Groups to rejoin after an IM login: userId, timeCreate, joinSeqNo and maxSeqNo only.
    std::optional<QList<std::shared_ptr<FMUserModel>>> fetchAllRoomsFromLocalInJionAllRoom();
    std::optional<QList<std::shared_ptr<FMUserModel>>> fetchAllFriendsFromLocal();
    std::optional<QList<std::shared_ptr<FMUserModel>>> fetchAllFriendsOrNotFromLocal();
    std::optional<QList<std::shared_ptr<FMUserModel>>> fetchNormalFriendListFromLocal();
    std::optional<QList<std::shared_ptr<FMUserModel>>> fetchAllBlackFromLocal();
    // Whether a blacklisted row (status below 0) holds one of `userIds`: an
    // indexed lookup of those ids, whatever the number of contacts, each
    // answer kept until the table changes.
    bool hasBlackListed(const QStringList& userIds);
    std::optional<QList<std::shared_ptr<FMUserModel>>> fetchFriendsFromLocalWhereLike(const QString& text);
    std::optional<QList<std::shared_ptr<FMUserModel>>> fetchBlackFromLocalWhereLike(const QString& text);
    std::optional<QList<std::shared_ptr<FMUserModel>>> fetchAllRoomsFromLocal();
    std::optional<QList<std::shared_ptr<FMUserModel>>> fetchAllCompanyFromLocal();
    std::optional<QList<std::shared_ptr<FMUserModel>>> fetchAllPayFromLocal();
    std::optional<QList<std::shared_ptr<FMUserModel>>> fetchAllUserFromLocal();
    // The three fixed rows: created once, their names renewed afterwards.
    void createSystemFriend();

    // The preview text of one entry of the server's recent-conversation list:
    // event sentences for recalls, red packets, group files and group events,
    // the content as sent for everything else.
    static QString getLastListContent(const QVariantMap& entry);
    // Merges the server's recent-conversation list into table "friend"
    // (JXUserObjectLastChatList.cpp): rows of stored conversations take each
    // entry's newest message unless they hold a newer one; creator accounts
    // get their row and the aggregate "LOCAL_10005"; sync tasks are queued for
    // one-to-one conversations behind the server. One transaction. Always true.
    bool updateUserLastChatList(const QVariantList& entries);
    // A merged row and its last message's JSON text (the row's lastMessage
    // map is made only where the whole row is written: a creator's).
    struct LastListRow {
        std::shared_ptr<FMUserModel> row;
        QString lastMessage;
    };
    // Writes the merge's rows into table "friend", in one transaction: a
    // stored row takes its entry's message unless it holds a newer one, a row
    // the table does not hold is not made (a creator account's is); nothing
    // of the batch stays written when a write fails. Called by the merge only.
    void updateLastListContent(const QList<LastListRow>& rows);

private:
    JXUserObject() = default;
};
