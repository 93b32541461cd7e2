#pragma once

#include "storage/FMUserModel.h"

#include <memory>

class JXMessageObject;

// One row of table "newFriend": the latest friend event (types 500-509)
// exchanged with a peer, keyed by the peer's id, and the state machine that
// applies an event to the relation kept in table "friend".
class JXFriendObject : public FMUserModel {
    Q_GADGET
    FM_MODEL(JXFriendObject)
    Q_CLASSINFO("FDB_defaultTableName", "newFriend")
    // The columns of table "newFriend": the record's, less those only table
    // "friend" keeps.
    Q_CLASSINFO("FDB_ignoreProperyNameList",
                "showNickName,showNickNameInGroup,isTyping,isOpenTopChat,memberList,isOpenTopChat,nickPinyin,remarkPinyin,"
                "tagList,showNickNameInAt")
    Q_CLASSINFO("FDB_defaultPrimaryKey", "userId")
    Q_CLASSINFO("fmsql_tableName", "newFriend")
    Q_CLASSINFO("fmsql_keyName", "userId")
public:
    JXFriendObject();

    static std::shared_ptr<JXFriendObject> sharedInstance();

    // Every request row, newest first; empty before the first row is written.
    QList<std::shared_ptr<JXFriendObject>> fetchAllFriendsFromLocal();
    // The request row of a peer, or null.
    static std::shared_ptr<JXFriendObject> requestOf(const QString& peerId);

    // Fills this record from a friend-event message and writes it.
    void loadFromMessageObj(const JXMessageObject& msg);
    // Applies the event: the sender's side for an own event, else the receiver's.
    void doWriteDb();
    void doSaveUser();
    void doDelUser();
    QString doMsgForNewUser();
    // The text the request list shows for this row.
    QString getLastContent() const;
    bool updateNewMsgUserId(const QString& peerId, qint64 num);
    void notifyNewRequest();

    // Writes this row (upsert by userId), making the table on first use.
    bool writeRow();

private:
    void onSendRequest(int current);
    void onReceiveRequest(int current);
    void saveWithStatus(int status);
    // Writes one column of the peer's "friend" row when it exists and
    // announces the row.
    void updatePeerColumn(const QString& column, int value);
};
Q_DECLARE_METATYPE(std::shared_ptr<JXFriendObject>)
