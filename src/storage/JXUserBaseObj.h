#pragma once

#include "foundation/FMSingleton.h"

#include <QString>
#include <QVariantMap>

class FMUserModel;

// The row statements of the user records (FMUserModel) on their own table:
// "friend", or "newFriend" for a friend request (JXFriendObject). The rules
// applied before a row is written, the hand-written statements, the filling
// of a record from a row or a dictionary, and the shortcut that sends a plain
// message to the party. Base of the store of table "friend" (JXUserObject),
// which the account session holds.
class JXUserBaseObj : public FMSingleton {
    Q_GADGET
public:
    // Makes sure of the record's table: "friend" in its one layout
    // (FDBSharedTables), any other table from the record's columns.
    bool checkTableCreatedInDb(FMUserModel& user);
    // Creation time and "0" join sequence when missing; send time now for a
    // preview without one, cleared without a preview; then written.
    bool insert(FMUserModel& user);
    // The preview rules of insert, company 0 when missing; then written.
    bool update(FMUserModel& user);
    // Remark and description (an empty one stored as NULL).
    bool updateRemarkAndDes(FMUserModel& user);
    bool haveTheUser(FMUserModel& user);
    // Deletes the row, except the fixed entries (ids below 10100 and shorter
    // than 16 characters).
    bool remove(FMUserModel& user);

    static void userFromDataset(FMUserModel& target, const QVariantMap& row);
    // Only a non-empty dictionary with "userId" fills the target.
    static void userFromDictionary(FMUserModel& target, const QVariantMap& dictionary);

    // Sends a new message of that type and content to the user over the IM
    // session (FMMessageSender), from the signed-in account, with the
    // record's avatar as its file name; answers the message's id. The
    // message is not stored here.
    static QString doSendMsg(const FMUserModel& user, int type, const QString& content);

protected:
    JXUserBaseObj() = default;
    // Company 0 when the record has none.
    static void fillCompany(FMUserModel& user);
    static QString quotedTable(const FMUserModel& user);
};
