#pragma once

#include "foundation/FMMessageKey.h"
#include "storage/FDBModel.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QPointF>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace Message {
class ChatMessage;
class OffChatMessage;
} // namespace Message

class JXMsgAndUserObject;
class FMUserModel;

// One chat message. Shared by reference (std::shared_ptr) between the IM
// session, the store, the encryption and the screens.
//
// Value kinds: a text field is absent when null; a number or time field is a
// QVariant that is invalid when absent (absence is distinct from 0); times are
// seconds since 1970 as a real number. Fields whose read is derived or whose
// write has a side effect are private and reached through their accessors; the
// property list (the JSON form, equality, archive) always goes through them.
//
// Records are made with std::make_shared: the store's announcements post the
// record itself (shared_from_this) as the notification's object.
//
// Where each group of operations is defined (the header says it per group):
// the record itself - fields, accessors, type tests, copies, content values,
// JSON form, table hooks - in JXMessageObject.cpp; the store's queries,
// writes, announcements, conversation rows, notice lines and previews in
// their own storage files; the wire and history mapping in the IM layer
// (src/im/JXMessageObjectWire.cpp), which the store never calls.
class JXMessageObject : public FDBModel, public std::enable_shared_from_this<JXMessageObject> {
    Q_GADGET
    Q_PROPERTY(QString messageId MEMBER messageId)
    Q_PROPERTY(QString fromId MEMBER fromId)
    Q_PROPERTY(QString toId MEMBER toId)
    Q_PROPERTY(QVariant type MEMBER type)
    Q_PROPERTY(QVariant subType MEMBER subType)
    Q_PROPERTY(QString fromUserId READ fromUserId WRITE setFromUserId)
    Q_PROPERTY(QString fromUserName MEMBER fromUserName)
    Q_PROPERTY(QString toUserId READ toUserId WRITE setToUserId)
    Q_PROPERTY(QString toUserName MEMBER toUserName)
    Q_PROPERTY(QString content MEMBER content)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName)
    Q_PROPERTY(QString objectId MEMBER objectId)
    Q_PROPERTY(QVariant fileSize MEMBER fileSize)
    Q_PROPERTY(QVariant timeLen MEMBER timeLen)
    Q_PROPERTY(QVariant location_x MEMBER location_x)
    Q_PROPERTY(QVariant location_y MEMBER location_y)
    Q_PROPERTY(QVariant isReadDel MEMBER isReadDel)
    Q_PROPERTY(QVariant timeSend MEMBER timeSend)
    Q_PROPERTY(QVariant messageNo MEMBER messageNo)
    Q_PROPERTY(QVariant isSend MEMBER isSend)
    Q_PROPERTY(QVariant isRead MEMBER isRead)
    Q_PROPERTY(QVariant isReceive MEMBER isReceive)
    Q_PROPERTY(QVariant isUpload MEMBER isUpload)
    Q_PROPERTY(QVariant timeReceive MEMBER timeReceive)
    Q_PROPERTY(QVariant readPersons MEMBER readPersons)
    Q_PROPERTY(QVariant readTime MEMBER readTime)
    Q_PROPERTY(QString fileMD5 MEMBER fileMD5)
    Q_PROPERTY(double deleteTime READ deleteTime WRITE setDeleteTime)
    Q_PROPERTY(bool isMySend READ getIsMySend WRITE setIsMySend)
    Q_PROPERTY(bool isGroup READ getIsGroup WRITE setIsGroup)
    Q_PROPERTY(bool isShowTime MEMBER isShowTime)
    Q_PROPERTY(bool isDelay MEMBER isDelay)
    Q_PROPERTY(QVariant imageWidth MEMBER imageWidth)
    Q_PROPERTY(QVariant imageHeight MEMBER imageHeight)
    Q_PROPERTY(QVariantMap dictionary MEMBER dictionary)
    Q_PROPERTY(float progress MEMBER progress)
    Q_PROPERTY(int sendCount MEMBER sendCount)
    Q_PROPERTY(bool showRead MEMBER showRead)
    Q_PROPERTY(bool isRepeat MEMBER isRepeat)
    Q_PROPERTY(int chatType MEMBER chatType)
    Q_PROPERTY(bool isEndDelayMsg MEMBER isEndDelayMsg)
    Q_PROPERTY(QVariant seqNo MEMBER seqNo)
    Q_PROPERTY(bool isPullMsg MEMBER isPullMsg)
    Q_PROPERTY(bool isMultipleRelay MEMBER isMultipleRelay)
    Q_PROPERTY(bool isEncrypt MEMBER isEncrypt)
    Q_PROPERTY(quint64 encryptType READ encryptType WRITE setEncryptType)
    Q_PROPERTY(QString signature MEMBER signature)
    Q_PROPERTY(bool isVerifySignatureFailed MEMBER isVerifySignatureFailed)
    Q_PROPERTY(qint64 generalMark MEMBER generalMark)
    Q_PROPERTY(bool isDelete MEMBER isDelete)
    Q_PROPERTY(bool isUnReadCountType READ isUnReadCountType WRITE setIsUnReadCountType)
    Q_PROPERTY(double cellHeight MEMBER cellHeight)

public:
    // Like FM_MODEL, but `copy` follows the message's own copy rules.
    const QMetaObject* modelMetaObject() const override { return &staticMetaObject; }
    std::shared_ptr<FMModel> copy() const override;
    std::shared_ptr<JXMessageObject> copyModel() const;

    JXMessageObject();

    // The one shared record, receiver of the record-side queries.
    static std::shared_ptr<JXMessageObject> sharedInstance();

    // --- stored fields -----------------------------------------------------
    QString messageId;
    QString fromId;                 // sender address "userId/resource"
    QString toId;                   // receiver address, optionally "/resource"
    QVariant type = 0;              // JXMessageType
    QVariant subType;
    QString fromUserName;
    QString toUserName;
    QString content;
    QString objectId;
    QVariant fileSize;
    QVariant timeLen;
    QVariant location_x;
    QVariant location_y;
    QVariant isReadDel;
    QVariant timeSend;              // seconds
    QVariant messageNo;             // row number, absent until read back
    QVariant isSend = 1;            // 0 sending, 1 acknowledged, -2 failed
    QVariant isRead = 1;
    QVariant isReceive = 1;         // 1 done, -2 failed
    QVariant isUpload = 1;
    QVariant timeReceive;           // seconds
    QVariant readPersons;
    QVariant readTime;              // seconds
    QString fileMD5;
    QVariant seqNo = 0;
    bool isEncrypt = false;
    QString signature;
    bool isVerifySignatureFailed = false;
    qint64 generalMark = 0;
    bool isDelete = false;
    double cellHeight = 0;

    // --- in memory only ----------------------------------------------------
    bool isShowTime = false;
    bool isDelay = false;
    QVariant imageWidth;
    QVariant imageHeight;
    QVariantMap dictionary;
    float progress = 0;
    int sendCount = 0;
    bool showRead = false;
    bool isRepeat = false;
    int chatType = 0;               // 1 one-to-one, 2 group
    bool isEndDelayMsg = false;
    bool isPullMsg = false;
    bool isMultipleRelay = false;
    // The road a received record came by: relayed now (live, an offline
    // batch) or fetched afterwards (the sequence repair, a group's pull, a
    // history page). What it leaves behind (its receipt, its unread count,
    // a group event's effects) follows the road; the record is the same.
    enum RecordRoad { RoadLive = 0, RoadOffline, RoadRepair, RoadPull, RoadHistory };
    int road = RoadLive;
    bool isRelayed() const { return road == RoadLive || road == RoadOffline; }
    // A fetched record's wire form as it came (an offline record's form when
    // `receivedAsOffline`): what it waits in while the service's answer on
    // the account's membership decides it. Empty for a record relayed now.
    QByteArray receivedAs;
    bool receivedAsOffline = false;
    // A read receipt made here: the sender of the message it answers (its
    // content holds only the id).
    QString answersSenderId;

    // --- accessors with rules ------------------------------------------------
    // Stored id, else the id part of the address.
    QString fromUserId() const;
    void setFromUserId(const QString& v) { _fromUserId = v; }
    QString toUserId() const;
    void setToUserId(const QString& v) { _toUserId = v; }
    // A number (as JSON gives it) is stored as its decimal text.
    void setFromId(const QVariant& v);
    void setToId(const QVariant& v);

    QString fileName() const { return _fileName; }
    void setFileName(const QString& v);   // red packets: a new name sets fileSize 1

    // Stored seconds; a millisecond value (1e12..9999999999999) reads in seconds.
    double deleteTime() const;
    void setDeleteTime(double v) { _deleteTime = v; }

    // A flagged message without a mode counts as 3DES (1).
    quint64 encryptType() const;
    void setEncryptType(quint64 v) { _encryptType = v; }

    // Derived on every read; the written flags are kept but never consulted.
    bool getIsGroup() const;
    void setIsGroup(bool v) { _isGroup = v; }
    bool getIsMySend() const;
    void setIsMySend(bool v) { _isMySend = v; }
    bool isUnReadCountType() const;
    void setIsUnReadCountType(bool v) { _isUnReadCountType = v; }

    // The conversation key; its table is "msg_" + sessionId.
    QString sessionId() const;
    // The creator aggregate row's id when this message's preview also lands
    // there (a creator account's message), else empty.
    QString aggregateRowId() const;

    // A new id: a random UUID, lower case, without "-".
    void setMsgId();
    // What names this message: its conversation, sender and id (an id is
    // the sender's choice, unique only among its own messages).
    FMMessageKey key() const;
    // The same message: the same key.
    bool isSameMessage(const JXMessageObject& other) const;

    // Type tests (the type read as a 32-bit number, absent = 0).
    qint32 typeValue() const;
    bool isVisible() const;
    bool isRoomControlMsg() const;
    bool isAudioMeetingMsg() const;
    bool isAddFriendMsg() const;
    bool isSeqNoMsg() const;
    bool isPinbaMsg() const { return false; }
    // The bits of `generalMark`, each kept when another is set. A group key
    // request (804) some member answered:
    static constexpr qint64 kMarkAnsweredKeyRequest = 1;
    // A line this client wrote into the conversation itself, which the
    // service never carried as such (writeLocalLine, the one way such a
    // line is made). Stored with the row when it is inserted.
    static constexpr qint64 kMarkLocalLine = 2;
    bool isLocalLine() const { return (generalMark & kMarkLocalLine) != 0; }

    // Overwrites this record's fields with another's (the decryption keeps a
    // message that failed verification this way).
    void copy(const JXMessageObject& source);
    // Both copies walk the property list; these properties are left out of
    // copyModel/copy() and, further, of copy(source).
    static const QStringList& notCopiedProperties();
    static const QStringList& notCopiedIntoProperties();

    // Members of `content` parsed as JSON.
    QVariant getContentValue(const QString& key) const;
    QVariant getContentValue(const QString& key, const QString& subKey) const;
    QVariant getContentValue(const QString& key, int index) const;

    // --- store queries (storage: JXMessageObjectQueries.cpp) ----------------
    // Sent to the shared instance unless noted. "key" is a conversation key
    // (table "msg_" + key). These reads create the table when it is missing
    // and find nothing while nobody is signed in (FMAccount); read receipts (26) and
    // deleted rows are left out; histories answer oldest first. Values are
    // bound, never written into the statement.
    using MessageList = QList<std::shared_ptr<JXMessageObject>>;

    // A page of the feed: the conversation's messages whose sequence number
    // reaches `startSeqNo`, or that have none (0) and were sent at or after
    // `startTime` (seconds); without `resourceData` the page skips the newest
    // `byAllNum`, with it the messages already shown are left out instead.
    // Decrypted.
    MessageList fetchMessageListWithUser(const QString& key, const MessageList& resourceData, qint64 byAllNum,
                                         int pageCount, const QVariant& startSeqNo, double startTime);
    MessageList fetchAllMessageListWithUser(const QString& key);
    // The messages between two sequence numbers (both excluded).
    MessageList fetchMessageListUserId(const QString& key, qint64 startSeqNo, qint64 endSeqNo);
    // Messages whose MAC did not verify, newest first (no table is created).
    MessageList fetchVerifySignatureFailedMessageListUserId(const QString& key);
    // The newest message (not 10, not 26) not marked as failed verification
    // (rows never checked count as verified); a new empty record when there
    // is none, never null.
    std::shared_ptr<JXMessageObject> fetchNotVerifySignatureFailedLastMsgWithUserId(const QString& key);
    // Conversation rows with a preview, each with a record of its last
    // message: pinned first, then newest first. With `onlyUserId`, just
    // that conversation's row (none when it is not listed).
    QList<std::shared_ptr<JXMsgAndUserObject>> fetchMessageListWithFriend(const QString& onlyUserId = QString());
    // Stores a page of a one-to-one conversation's server history (a group's
    // takes the intake's road; items of "message" JSON text, "isRead",
    // "readCount", "timeSend") in the order of their send times; recalls turn
    // the message they name into a notice line. A message whose end
    // (deleteTime) has passed is not stored: the expiry may have removed it
    // while the page was on its way.
    void getHistory(const QVariantList& items, const QString& key);

    // Reads nothing in the client calls.
    // The service account's messages of the given types ("1,2,5"), 20 a
    // page, newest first.
    MessageList getSystemChatByPage(int page, const QString& types);
    QList<std::shared_ptr<JXMsgAndUserObject>> fetchRecentChatByPage(int page);
    QList<std::shared_ptr<JXMsgAndUserObject>> fetchRecentChat();
    MessageList fetchImageMessageListWithUser(const QString& key);
    // Text messages containing the text, newest first; "%" and "_" match
    // only themselves.
    MessageList fetchSearchMessageWithUserId(const QString& key, const QString& text);
    // This record's position counted from the oldest message.
    int getLineNumWithUserId(const QString& key);
    // The read receipts stored for this record, as their readers.
    QList<std::shared_ptr<FMUserModel>> fetchReadList();
    // This record's stored read flag and read time (seconds), deleted rows
    // included; false / 0 when it has no row.
    bool queryIsRead();
    double queryReadTime();

    // --- JSON form (record: JXMessageObject.cpp) -----------------------------
    QHash<QString, QStringList> modelCustomPropertyMapper() const override;
    bool modelCustomTransformFromDictionary(const QVariantMap& json) override;
    // The keys that hook reads again, in its order, and the same reading from
    // values in that order (null: the key is absent), for row readers that
    // hold no dictionary.
    static const QStringList& storedValueKeys();
    void readStoredValues(const QVariant* const* values);
    bool modelCustomTransformToDictionary(QVariantMap& json) const override;

    // The row number of the first mapper is no part of the message's JSON form.
    QStringList modelPropertyBlacklist() const override { return {QStringLiteral("_FDBID")}; }

    // --- table hooks (record: JXMessageObject.cpp, JXMessageObjectStore.cpp) -
    // The table is the conversation's ("msg_" + sessionId, through
    // FDBTableName: empty when the id cannot name a table), keyed by messageId.
    QString FDB_defaultTableName() const override { return QString(""); }
    QString FDB_tableName() const override;
    QString FDB_defaultPrimaryKey() const override { return QStringLiteral("messageId"); }
    QStringList FDB_ignoreProperyNameList() const override;
    // The conversation table with its fixed layout (never the mapper's own).
    bool FDB_createTable() override;
    // Soft delete: isDelete 1 on the record and in its row; the row stays.
    bool FDB_delete() override;

    // --- store writes, receipts and announcements (storage:
    //     JXMessageObjectStore.cpp) --------------------------------------------
    // The normal entry for a new message: notice lines made, invisible types
    // dropped (read receipts and friend events kept), de-duplicated insert.
    // true exactly when a new row was written; `isRepeat` tells a duplicate.
    bool insert(const QString& roomId = QString());
    // The same insert, telling what became of the record: a new row; a
    // repeat (`isRepeat` set); a type the store keeps no row of; or nothing
    // at all, the store having failed (no table, no connection, a write refused).
    enum class Inserted { Row, Repeat, NoRow, Failed };
    Inserted store(const QString& roomId = QString());
    // insert of a message shown or heard at once, announced: the row
    // written, with `WithPreview` its conversation row brought up to date
    // (never counted unread), then its New posted. A type the store keeps
    // no row of (a call's signal) is announced all the same; a repeat of a
    // stored message is not.
    enum InsertedShows { RowOnly, WithPreview };
    bool insertAnnouncing(const QString& roomId = QString(), InsertedShows shows = RowOnly);
    // Stores the record as a group message in that room's table (null: sessionId).
    bool doInsertRoomMsg(const QString& roomId = QString());
    // The de-duplicating insert into "msg_" + key (a repeat: the id from the
    // same sender).
    bool doInsertMsg(const QString& accountId, const QString& key);
    Inserted insertRow(const QString& accountId, const QString& key);
    Inserted insertRoomRow(const QString& roomId);
    // Runs the conversation table's create statement (and its messageId index).
    static bool checkTableCreatedInDb(FDBDatabase* db, const QString& key);
    // A row of this messageId from this record's sender exists, soft-deleted
    // rows included (another sender's message may hold the same id).
    bool haveTheMessage();
    // This record's own row (its id from its sender, in its conversation),
    // not soft-deleted; null when there is none.
    std::shared_ptr<JXMessageObject> storedCopy() const;
    // Whether this conversation already stores a read receipt (type 26) of
    // `readerId` for the message `messageId`.
    bool hasReadReceiptFrom(const QString& readerId, const QString& messageId);
    // The row of that message (its id from its sender, in "msg_" + its
    // conversation), not soft-deleted; null when there is none.
    std::shared_ptr<JXMessageObject> getMsgWithMsgId(const FMMessageKey& message);
    // Every message of that id in "msg_" + key, whoever sent it, not
    // soft-deleted, oldest row first: for what names a message by its id
    // alone and must tell its senders' messages apart itself.
    MessageList messagesWithId(const QString& key, const QString& msgId);
    // What a recall (this record, type 202, the id in `content`) takes back
    // in conversation `key`: its sender's own message of that id; failing
    // that, when `mayRecallOthers` (a group's owner or administrator), the
    // one other member's message of that id. `refused` when a message of
    // the id is stored that the recall may not reach (another's, or several
    // members' where it cannot tell which); null `message` when none.
    struct RecallTarget {
        std::shared_ptr<JXMessageObject> message;
        bool refused = false;
    };
    RecallTarget recallTarget(const QString& key, bool mayRecallOthers) const;
    // Fills this record from one row of a conversation table.
    void fromRs(const QVariantMap& row);
    // Soft delete (`delete` is a keyword).
    void delete_() { FDB_delete(); }
    // Deletes it as FDBServer::deleteMsgId does (what it said or sent
    // erased, the row kept as a tombstone), announced (messageDidDeleteNotify
    // and the Deleted change).
    void remove();

    // Column updates: each sets the record's own fields first; true when the
    // statement ran (also when no row matched). The read, read-count, mark
    // and cover-size updates announce the message's change themselves.
    // The message read is named whole (`message`); the read fields are set
    // on this record (the receipt, or the message itself).
    bool updateIsRead(const std::optional<double>& readTime, const FMMessageKey& message);
    bool updateReadPersons(const FMMessageKey& message);
    bool updateIsUpload(bool isUpload);
    bool updateIsReceive(int state);
    // The one way a sent record's send state changes: `state`, with the
    // receive time `at` (now on the store's clock when not given), set on the
    // record, then stored as `write` says: both columns, the server's number
    // too in the same statement, or nothing (a session that stores no
    // outgoing records). True when stored.
    enum class SendStateWrite { Stored, WithSeqNo, RecordOnly };
    bool updateIsSend(int state, std::optional<double> at = std::nullopt,
                      SendStateWrite write = SendStateWrite::Stored);
    bool updateSeqNo();
    bool update();
    bool updateWithVideoCoverSize();
    bool updateGeneralMark();
    bool updateVerifySignatureFailed();
    bool updateContentAndEncryptType();
    bool updateFromUserName();
    // Announced writes: a message read here (its read flag, and read time when
    // `stampsReadTime`; the send state stays); the content and type with the
    // change's `flags` (a recall also changes its conversation row); the
    // columns `keys` with `flags` (these two not when the store refused
    // the write); a send that failed (state -2, FMKeptMessage::keepSendState).
    bool markRead(bool stampsReadTime);
    bool updateAnnouncing(int flags);
    bool updateKeysAnnouncing(const QStringList& keys, int flags);
    void markSendFailed();

    // Unread counts of conversation rows.
    void updateNewMsgCount(int count, const QString& userId);
    bool updateNewMsgToUserID(const QString& userId);

    // Read receipts: apply a received one (type 26), send one for a shown message.
    // A receipt names a message of the sender it answers: one this device
    // made, the message it was made for; one of another device of this
    // account in a one-to-one chat, the peer's; any other (a peer's, a
    // member's), one's own message of that id.
    void updateIsReadWithContent();
    void sendAlreadyReadMsg();
    // A received message read here (a voice heard, a picture viewed, a file
    // opened, a bubble pressed): marked read (markRead, or `mark`, which
    // answers whether it wrote), and its read receipt sent once the store
    // keeps the mark, now or once a file another process holds is free
    // (FDBLockWait), in a later session when this one ends first (the mark
    // waits on disk: `readTime` the read time it stamps, 0 none); none when
    // the store refuses it.
    void markReadThenSendReceipt(bool stampsReadTime = false);
    void markReadThenSendReceipt(const std::function<bool(JXMessageObject&)>& mark, double readTime);
    // The message a read receipt (this record, type 26) names.
    FMMessageKey receiptNames() const;

    // Announcements; the record is the notification's object.
    void notifyNewMsg();
    void notifyReceipt();
    void notifyTimeout();
    void notifyMyLastSend();
    // Both, in that order (a receipt of one's own send).
    void notifyReceiptAndMyLastSend();
    void notifyReceive();
    int getMaxWaitTime() const { return 20; }

    // --- lines this client writes itself (storage: JXMessageObjectLocalLine.cpp)
    // A line of a one-to-one conversation the service never carried as such:
    // the greeting an acceptance leaves, a friend request or reply shown as
    // text, a notice that a friendship or a setting changed. Every one is
    // made and stored here, marked kMarkLocalLine beside the record's other
    // bits: deleted here without a question to the service, never offered
    // for withdrawal. It is sent and read, so it asks for no receipt.
    struct LocalLine {
        qint64 type = 1;  // a text line, or a notice line (10)
        QString content;
        // Who it is from and to; a line that shows an event takes the event's.
        QString fromUserId, fromUserName, toUserId, toUserName;
        // The friend event the line shows: its id, sender, receiver and time
        // are the line's. None: a new id.
        const JXMessageObject* event = nullptr;
        // The send time (none: the event's, else now on the local clock).
        QVariant timeSend;
    };
    // Quiet: the row alone (its writer announces what it stands for);
    // Announced: the row, then its New; WithPreview: the conversation row too.
    enum class LocalLineShows { Quiet, Announced, WithPreview };
    // The line as stored; null when the store did not take it.
    static std::shared_ptr<JXMessageObject> writeLocalLine(const LocalLine& line, LocalLineShows shows);

    // Event messages.
    void doGroupFileMsg();
    void doReceiveRoomRemind();
    // The notice line of a friend's new status (-1 blacklisted, 0 no longer a
    // friend, 1 followed, 2 friends), stored in the conversation with that
    // user and announced (JXMessageObjectFriendStatus.cpp). Another status
    // stores a notice without content.
    static void msgWithFriendStatus(const QString& userId, int status);
    // The message mentions this account (or everybody).
    bool isAtMe() const;
    QPointF getLocation() const;

    // End of a file download made with the record as receiver.
    void doSaveOK();
    int doSaveError();

    // --- conversation rows (storage: JXMessageObjectConversation.cpp) -------
    // Brings the message's conversation row in table "friend" up to date;
    // countAsUnread 1 counts an incoming message. Never creates a row.
    void updateUserLastMessage(uint countAsUnread);

    // --- notice lines (storage: JXMessageObjectRemind.cpp) -------------------
    // A received group control message becomes its notice line (always true).
    bool doNewRemindMsg();
    // A history or group-pull message: notice line when a sentence results;
    // false when the message is to be dropped.
    bool setRemindMsg(const std::shared_ptr<JXMessageObject>& msg);
    // Call and meeting messages get their readable content.
    void changeVideoChatContent();

    // --- previews (storage: FMMessageManagerPreview.cpp) ---------------------
    // The record's own one-line preview (stored names only).
    QString getLastContent() const;

    // The conversation shown at this moment (FMOpenConversation; empty when
    // none; record: JXMessageObject.cpp). A message of that conversation
    // does not add to the unread count.
    static QString currentChatUserId();

    // --- wire and history mapping (IM layer: src/im/JXMessageObjectWire.cpp) --
    // The ChatMessage of an outgoing message, built from its encrypted copy;
    // `msg` itself is not changed. The receiver is not read. An empty
    // ChatMessage (no messageHead) when the encryption refused the message:
    // it must not be sent.
    Message::ChatMessage getPbobjcObjWithMsg(const std::shared_ptr<JXMessageObject>& msg) const;
    // The ChatMessage of a record exactly as it is (the step after the
    // encryption).
    static Message::ChatMessage wireFormOf(const JXMessageObject& copy);
    // getPbobjcObjWithMsg into `w`, one message a sender fills anew for each
    // of its sends: what it held before is cleared (its memory kept for the
    // next). false, and `w` without a messageHead, when the encryption
    // refused the message.
    static bool fillWireForm(const std::shared_ptr<JXMessageObject>& msg, Message::ChatMessage& w);
    // A received message as a new, decrypted record.
    static std::shared_ptr<JXMessageObject> getMsgObjWithPbobjc(const Message::ChatMessage& w);
    static std::shared_ptr<JXMessageObject> getOffMsgObjWithPbobjc(const Message::OffChatMessage& w);
    // Fills this (new) record from a history dictionary, or from `dictionary`.
    void fromDictionary(const std::optional<QVariantMap>& d = std::nullopt);

private:
    // A record read from the store, readable (FMStoreDecryptor).
    static std::shared_ptr<JXMessageObject> decrypted(const std::shared_ptr<JXMessageObject>& r);
    // Writes `keys` to this record's own row: its id from its sender.
    bool updateOwnRow(const QStringList& keys);

    QString _fromUserId;
    QString _toUserId;
    QString _fileName;
    double _deleteTime = 0;
    quint64 _encryptType = 0;
    bool _isGroup = false;
    bool _isMySend = false;
    bool _isUnReadCountType = true;
};

Q_DECLARE_METATYPE(std::shared_ptr<JXMessageObject>)
