#pragma once

#include <QList>
#include <QString>
#include <memory>

class FMUserModel;
class JXMsgAndUserObject;

// Class-level queries over the account database that span tables (message
// tables and conversation rows). Runs on FDBDatabase::shared().
class FDBServer {
public:
    // Soft-deletes the messages of a conversation sent before `beforeTime`
    // (seconds; 0 or less: all), blanks the conversation row's preview and
    // unread count when its last message is older than that, and announces
    // the id on clearAllMsgHistoryNotify then msgHistoryChangeNotify.
    // NO for an empty id or one that cannot name a table (nothing else done).
    static bool deleteAllMsg(const QString& key, double beforeTime);

    // Conversation rows of table "friend" (friends, system accounts, groups
    // and the creator-account row) that have a preview, hidden ones left out
    // unless revealed, "1500" never: pinned first, each part newest first.
    static QList<std::shared_ptr<JXMsgAndUserObject>> fetchMsgListOld();
    // The same rows in one query, as records, without decryption.
    static QList<std::shared_ptr<FMUserModel>> fetchMsgList();
    // Friends (and system accounts), hidden ones left out unless revealed.
    static QList<std::shared_ptr<FMUserModel>> fetchFriendList();
    static QList<std::shared_ptr<FMUserModel>> fetchFriendAndSystemFriendList();
    // Unread count and mention mark of the row set to 0.
    static void clearUnRead(const QString& userId);
    // Deletes the row and soft-deletes every message of the conversation;
    // NO for an empty id.
    static bool deleteUserAndMsgs(const QString& userId);
};
