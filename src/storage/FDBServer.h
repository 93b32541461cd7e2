#pragma once

#include "foundation/FMMessageKey.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

class FMCollectModel;
class FMSharedFileModel;
class FMUserModel;
class JXMessageObject;
class JXMsgAndUserObject;

// Class-level queries over the account database that span tables (message
// tables and conversation rows). Runs on FDBDatabase::shared().
class FDBServer {
public:
    // Deletes the messages of a conversation sent before `beforeTime`
    // (seconds; 0 or less: all; content erased, rows kept as tombstones),
    // blanks the conversation row's preview and unread count when its last
    // message is older than that, and announces
    // the id on clearAllMsgHistoryNotify then msgHistoryChangeNotify.
    // false for an empty id or one that cannot name a table (nothing else done).
    static bool deleteAllMsg(const QString& key, double beforeTime);

    // --- message queries and expiry (FDBServerMessages.cpp) ------------------
    // "key" is a conversation key (its table is "msg_" + key). Histories
    // leave out read receipts (26) and deleted rows and answer oldest first;
    // none of these creates a table.
    using Messages = QList<std::shared_ptr<JXMessageObject>>;

    // A page of the chat window: skips the newest `limitStart` messages and
    // takes up to `limitEnd` (a row count, not an end position).
    static Messages fetchMessageListWithUser(const QString& key, quint64 limitStart, quint64 limitEnd);
    // The page before a shown message: up to `limit` messages older than
    // the one at (beforeTimeSend, beforeMessageNo) in the same order as the
    // page above; an invalid time starts at the newest. Walks the page index
    // from that message, so a page costs the same at any depth.
    static Messages fetchMessageListWithUser(const QString& key, const QVariant& beforeTimeSend,
                                             const QVariant& beforeMessageNo, quint64 limit);
    // The message (not deleted), or null.
    static std::shared_ptr<JXMessageObject> fetchMsgFromUserId(const FMMessageKey& message);
    // The message's row, deleted or not (a deleted one is its tombstone:
    // `isDelete` set, names and times kept, nothing of what it said), or
    // null when this client never stored it.
    static std::shared_ptr<JXMessageObject> fetchMsgRowFromUserId(const FMMessageKey& message);
    // The newest message that is neither a notice line (10) nor a receipt
    // (26), or null; also the newest sent before `beforeOffTime` (seconds).
    static std::shared_ptr<JXMessageObject> fetchLastMessageWithUser(const QString& key);
    static std::shared_ptr<JXMessageObject> fetchLastMessageWithUser(const QString& key, double beforeOffTime);
    // The latest send time (seconds) no later than `notAfter` of the
    // conversation's messages (receipts and deleted rows left out), the
    // message `excluded` left out; 0 when there is none. Read from the page
    // index (ensurePageIndex), one row of it.
    static double newestSendTime(const QString& key, double notAfter, const QString& excluded);
    // The stored messages numbered `first` to `last` (the server's numbers,
    // above 0) and the nearest numbered below `first` and above `last`, each
    // with a send time: (number, send time in seconds), ascending. Read down
    // the conversation's number index (ensureNumberIndex), no scan; empty
    // without a table.
    struct NumberedTime {
        qint64 seqNo = 0;
        double timeSend = 0;
    };
    static QList<NumberedTime> numberedTimes(const QString& key, qint64 first, qint64 last);
    // Messages with startTime < timeSend <= endTime (seconds), every type.
    static qint64 fetchAllCanUnReadMsgCount(const QString& key, double startTime, double endTime);
    // Images, videos, audio files and files, newest first.
    static Messages fetchAllFileMessagesList(const QString& key);
    // Removes the expired messages of a conversation for good and blanks the
    // conversation's preview when its last message expired. true when there
    // is no table or the delete succeeded.
    static bool removeExpiredMsg(const QString& key);
    // The same for every conversation holding an expired message; answers
    // their keys.
    static QStringList removeAllExpiredMsg();
    // The conversation tables that can hold messages that expire (those
    // with the expiry index), and the expiry of one of them: true when it
    // held expired messages and they were removed (`key` names it).
    static QStringList expiringTables();
    static bool removeExpiredFromTable(const QString& table, QString* key = nullptr);
    // Whether a conversation table holds a message whose time is up.
    static bool holdsExpired(const QString& table);
    // Deletes one message (its content erased, the row kept as a tombstone);
    // when it was the conversation's last, the row previews the one before.
    // Another sender's message of the same id stays.
    static bool deleteMsgId(const FMMessageKey& message);
    // The conversation row previews the newest message still stored (its
    // words, type, time and id); when none is left, a blank preview, or with
    // `onlyWithMessage` nothing at all. Announces nothing. False when the
    // conversation has no row or nothing was written.
    static bool previewLastStoredMsg(const QString& key, bool onlyWithMessage = false);
    // The burn-after-reading messages, not deleted yet, of a conversation's
    // table that `where` (a condition over its columns, `values` bound)
    // selects: what a delete is about to take. Empty without such a table.
    static Messages burnMessagesWhere(const QString& table, const QString& where, const QVariantList& values);
    // Make sure of the indexes that serve the history pages and expiry,
    // once per table and connection (each is made where it first serves:
    // the page index by a page read, the expiry index by storing a message
    // that expires or by expiring the conversation).
    static void ensurePageIndex(const QString& table);
    static void ensureExpiryIndex(const QString& table);
    // The messageId index every lookup by id uses; a table gets it from its
    // second use on (JXMessageObject::checkTableCreatedInDb); true once the
    // table has it.
    static bool ensureMessageIdIndex(const QString& table);
    // The index of the server's numbers, with each number's send time, that
    // places a fetched record between its neighbours: made where a fetched
    // record is first placed.
    static void ensureNumberIndex(const QString& table);
    static void ensureMessageIndexes(const QString& table);

    // --- groups, members and shared files (FDBServerGroups.cpp) -------------
    // Ids are texts; an id that cannot name a table counts as missing.

    // Groups this account still belongs to, hidden ones left out.
    static QList<std::shared_ptr<FMUserModel>> fetchGroupList();
    // The members of a group by role (owner, administrators, members,
    // invisible), each with its `roomId` and the friend remark when there is
    // one. Empty for a missing id or table (no table is created).
    static QList<std::shared_ptr<FMUserModel>> readGroupMemberList(const QString& roomId);
    // The same members in the same order, only what a member's head shows
    // (id, nickname, friend remark, role): one statement, no records built.
    struct MemberHead {
        QString userId;
        QString userNickname;
        QString remarkName;
        int role = 0;
    };
    static QList<MemberHead> readGroupMemberHeads(const QString& roomId);
    // Replaces the member table with the server's member dictionaries in one
    // transaction: listed members merged or inserted, the others deleted. An
    // empty list changes nothing. Always true.
    static bool writeGroupMemberList(const QString& roomId, const QVariantList& membersDictArr);
    // Empties the member table and writes the records, in one transaction.
    static bool writeGroupMemberList(const QString& roomId, const QList<std::shared_ptr<FMUserModel>>& memberList);
    // Writes those columns of the member's row (the whole member when it has
    // no row yet). false for a missing room id or member table.
    static bool updateMemberInfo(const FMUserModel& member, const QStringList& keys);
    // Deletes the members and announces the room on
    // groupMemberListChangeNotify. false when the member table is missing.
    static bool deleteGroupMember(const QString& roomId, const QStringList& userIds);
    // Empties the group's stored notices (a record's write keeps the column
    // of an empty list as it was). Announces nothing: the caller's write of
    // the row does. false when the write failed.
    static bool clearGroupNotices(const QString& userId);
    // The group's row, its members and (content included) its messages are
    // removed; friendListDidChangeSubject then groupListChangeNotify fire.
    static bool deleteGroupAndMsgs(const QString& userId, const QString& roomId);
    // A group's shared files, newest first.
    static QList<std::shared_ptr<FMSharedFileModel>> fetchSharedFileListFromRoom(const QString& roomId);
    static std::shared_ptr<FMSharedFileModel> fetchSharedFileFromRoom(const QString& roomId, const QString& shareId);
    // Writes the files and deletes the stored ones missing from the list,
    // except uploads from this client still in progress. Always true.
    // Without `pruneMissing` (the list is one page of several) nothing is
    // deleted.
    static bool saveSharedFileListToRoom(const QString& roomId,
                                         const QList<std::shared_ptr<FMSharedFileModel>>& files,
                                         bool pruneMissing = true);
    static bool deleteSharedFileFromRoom(const QString& roomId, const QString& shareId);

    // --- favourites, table "Collect" (FDBServerCollects.cpp) ---------------------
    // Every favourite, newest first; empty without a table.
    static QList<std::shared_ptr<FMCollectModel>> readAllCollectsList();
    // A favourite or a sub-item by its key, or null.
    static std::shared_ptr<FMCollectModel> readCollect(const QString& collectId);
    // The server's list of one category (dictionaries; FMCollectModel::
    // isInCategory), in one transaction: stored favourites are updated (their
    // local file fields, sub-items and item id kept), new ones added, and the
    // stored favourites of that category the reply lacks deleted; the other
    // categories stay. A non-list or an empty list changes nothing. Any failed
    // statement rolls the whole sync back; false then.
    static bool writeCollectsList(const QVariant& list, quint64 category = 0);
    // The sub-items of one merged favourite, in one transaction: merged by
    // item id (local file fields kept), those the reply lacks dropped, newest
    // first. A parent that is not stored takes nothing.
    static bool writeCollectsDetailsList(const QString& recordId, const QVariant& list);
    // Removes the favourite `recordId` (and announces it when it was stored).
    static bool deleteCollect(const QString& recordId);
    // A finished transfer's favourite: its stored row is updated, or the
    // sub-item of that key inside its parent (the last parent holding it).
    // Nothing is stored for a key that matches neither.
    // Writes one favourite (or the parent item holding it) and announces it Changed.
    static void updateCollect(const FMCollectModel& collect);

    // Conversation rows of table "friend" (friends, system accounts, groups
    // and the creator-account row) that have a preview, hidden ones left out
    // unless revealed, "1500" never: pinned first, each part newest first.
    static QList<std::shared_ptr<JXMsgAndUserObject>> fetchMsgListOld();
    // The same rows in one query, as records, without decryption.
    static QList<std::shared_ptr<FMUserModel>> fetchMsgList();
    // Friends (and system accounts), hidden ones left out unless revealed.
    static QList<std::shared_ptr<FMUserModel>> fetchFriendList();
    static QList<std::shared_ptr<FMUserModel>> fetchFriendAndSystemFriendList();
    // Unread count and mention mark of the row set to 0; announced as the
    // conversation's Unread change. Written now, or once a file another
    // process holds is free (FDBLockWait), in a later session when this one
    // ends first.
    static void clearUnRead(const QString& userId);
    // The same write, made now (its statements, inside the caller's level).
    static bool clearUnReadNow(const QString& userId);
    // Only the row's unread count set (mark read or unread); announced and
    // written the same way.
    static void setUnReadMsgs(const QString& userId, qint64 count);
    static bool setUnReadMsgsNow(const QString& userId, qint64 count);
    // Takes the conversation out of the list (its preview, time and unread
    // count blanked; the person's or group's record kept) and soft-deletes
    // every message of it; false for an empty id.
    static bool deleteUserAndMsgs(const QString& userId);

    // --- what the message encryption reads (FDBServerEncryption.cpp) --------
    // The columns of a conversation row the modes read for every message;
    // only these, since the whole row costs most of a message's decryption.
    struct EncryptionKeyRow {
        QString userId;
        QString roomId;
        uint encryptType = 0;
        bool isSecretGroup = false;
        bool isLostChatKeyGroup = false;
        QString chatKeyGroup;
        QString dhMsgPublicKey;
        bool isGroup = false;
    };
    // Nothing for an empty id, a missing table or row.
    static std::optional<EncryptionKeyRow> fetchEncryptionKeyRow(const QString& userId);
    // The user's role in the group of that jid (1 owner, 2 administrator, 3
    // member, 4 invisible) from its member table; nothing when the group, its
    // table or the member is unknown.
    static std::optional<int> fetchGroupMemberRole(const QString& roomJid, const QString& userId);
    // The received form of an end-to-end message that failed verification,
    // kept (table "VerifyFailedForm") until it verifies: one per message,
    // named by its conversation, sender and id. The forms a database kept by
    // id alone (table "VerifyFailedContent") move there on first use.
    struct ReceivedForm {
        QString content;
        QString signature;
    };
    static bool keepReceivedForm(const FMMessageKey& message, const QString& content, const QString& signature);
    static std::optional<ReceivedForm> fetchReceivedForm(const FMMessageKey& message);
    static bool forgetReceivedForm(const FMMessageKey& message);
    // The messages of a conversation whose received form is kept.
    static QList<FMMessageKey> fetchReceivedFormKeys(const QString& chatId);
    static bool forgetReceivedFormsOfChat(const QString& chatId);
};
