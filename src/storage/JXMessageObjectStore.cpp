// Storing and updating messages: the per-conversation tables, the
// de-duplicating insert, the single-column updates, read receipts and the
// announcements of new messages.

#include "foundation/FMAfterCommit.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMLog.h"
#include "foundation/TimeUtil.h"
#include "storage/JXMessageObject.h"

#include "foundation/FMFileManager.h"
#include "foundation/FMNotification.h"
#include "foundation/FMNotificationCenter.h"
#include "storage/FDBColumnPlan.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
#include "storage/FMKeptAction.h"
#include "storage/FDBMessageRow.h"
#include "storage/FDBModel.h"
#include "storage/FDBServer.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/FMDisplayNames.h"
#include "storage/FMKeptMessage.h"
#include "storage/FMMessageSender.h"
#include "storage/FMRoomReminders.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMNewMsgBurst.h"
#include "storage/FMStoreChanges.h"
#include "storage/JXSendStateRows.h"
#include "storage/JXMessageObject_p.h"
#include "storage/JXMessageType.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

using JXMessageValues::myUserId;

namespace {

// The conversation table's layout. The column list is the one every client
// of the service creates; only the table name is written as a quoted
// identifier (it comes from an id).
const QString kCreateColumns = QStringLiteral(
    " ('messageNo' INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL  UNIQUE , 'fromUserId' VARCHAR, 'toUserId' VARCHAR, "
    "'content' VARCHAR, 'timeSend' DATETIME,'timeReceive' DATETIME,'type' INTEGER, 'messageId' VARCHAR, "
    "'fileName' VARCHAR,'fileSize' INTEGER,'location_x' INTEGER,'location_y' INTEGER,'timeLen' INTEGER,"
    "'isRead' INTEGER,'isSend' INTEGER,'objectId' INTEGER,'fileMD5' VARCHAR,'isReceive' INTEGER,'isUpload' INTEGER,"
    "'fromUserName' VARCHAR,'toUserName' VARCHAR,'isReadDel' INTEGER,'fromId' VARCHAR,'toId' VARCHAR,"
    "'readPersons' INTEGER,'readTime' DATETIME,'seqNo' INTEGER DEFAULT 1,'subType' INTEGER DEFAULT 0,"
    "'signature' VARCHAR,'isVerifySignatureFailed' INTEGER,'generalMark' INTEGER,'isEncrypt' INTEGER,"
    "'encryptType' INTEGER, 'deleteTime' INTEGER, 'isDelete' INTEGER, 'cellHeight' INTEGER)");

const QString kInsertColumns = QStringLiteral(
    " (fromUserId,toUserId,content,type,messageId,timeSend,timeReceive,fileMD5,fileName,fileSize,location_x,"
    "location_y,timeLen,isRead,isSend,objectId,isReceive,isUpload,fromUserName,toUserName,isReadDel,fromId,toId,"
    "readPersons,readTime,seqNo,signature,encryptType,isEncrypt,deleteTime,isDelete,cellHeight,generalMark) VALUES "
    "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");

double nowSeconds() { return TimeUtil::now(); }

QString quoted(const QString& table) {
    return FDBTableName::quoted(table);
}

// One statement that returns no rows; a failure is logged with its text.
bool runUpdate(const QString& sql, const QVariantList& values) {
    QString error;
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(sql, values, &error);
    if (!ok && !error.isEmpty()) qCWarning(lcStorage).noquote() << "JXMessageObject update error :" << error;
    return ok;
}

// A text column: null stays NULL.
QVariant text(const QString& s) {
    return s.isNull() ? QVariant() : QVariant(s);
}

QVariant dateValue(const QVariant& v) {
    const QVariant n = JXMessageValues::numberValue(v);
    return n.isValid() ? QVariant(n.toDouble()) : QVariant();
}

QVariant numberOrNull(const QVariant& v) {
    return JXMessageValues::numberValue(v);
}

// The statement texts of the conversation this thread wrote to last: a run
// of writes to one conversation (a backlog, a read's receipts) builds its
// table's name and statements once, not per record. A pure function of the
// conversation's id.
struct ConversationTexts {
    QString key;
    QString table; // quoted; empty when the id names no table
    QString lookup, insert, sendState, sendStateWithSeqNo;
};

const ConversationTexts& textsOf(const QString& key) {
    thread_local ConversationTexts t;
    if (t.key == key && !t.table.isNull()) return t;
    t.key = key;
    t.table = FDBTableName::quoted(FDBTableName::messageTable(key));
    if (t.table.isNull()) t.table = QLatin1String(""); // built, and empty
    const QString where = FDBMessageRow::where();
    t.lookup = QStringLiteral("select messageId, timeSend from ") + t.table + QStringLiteral(" where ") + where +
               QStringLiteral(" LIMIT 1");
    t.insert = QStringLiteral("INSERT INTO ") + t.table + kInsertColumns;
    const QString update = QStringLiteral("update ") + t.table + QStringLiteral(" set ");
    t.sendState = update + QStringLiteral("isSend=?,timeReceive=?,timeSend=ifnull(?,timeSend) where ") + where;
    t.sendStateWithSeqNo =
        update + QStringLiteral("isSend=?,timeReceive=?,timeSend=ifnull(?,timeSend),seqNo=? where ") + where;
    return t;
}

} // namespace

// --- tables -----------------------------------------------------------------------

namespace {
// The conversation whose table (with its id index) this thread made sure of
// last: a run of writes to one conversation (a read's receipts, a backlog)
// checks the record once, until a table may be gone.
struct EnsuredTable {
    const FDBDatabase* db = nullptr;
    quint64 epoch = 0;
    QString key;
};
thread_local EnsuredTable t_ensured;
} // namespace

bool JXMessageObject::checkTableCreatedInDb(FDBDatabase* db, const QString& key) {
    const quint64 epoch = FDBDatabase::knownTablesEpoch();
    if (db && t_ensured.db == db && t_ensured.epoch == epoch && t_ensured.key == key) return db->db() != nullptr;
    const QString table = FDBTableName::messageTable(key);
    if (!db || table.isEmpty()) return false;
    // Each statement only needs to run once per table and connection; the
    // record of known tables forgets a table that is dropped or altered.
    if (db->isKnownTable(table)) {
        // De-duplication looks a message up by id before every insert.
        if (!FDBServer::ensureMessageIdIndex(table)) return db->db() != nullptr;
        t_ensured = {db, epoch, key};
        return db->db() != nullptr;
    }
    if (db->isExistTable(table)) {
        // A table made before this connection.
        if (FDBServer::ensureMessageIdIndex(table)) t_ensured = {db, epoch, key};
        db->rememberTable(table);
        return true;
    }
    // A new conversation's table is made without its index: every schema
    // change costs SQLite a pass over the whole schema, and a sign-in that
    // brings thousands of new conversations with a message each would pay
    // that twice per conversation. The index comes with the table's next
    // use, when it may hold more than that one row.
    QString error;
    if (!db->FDB_executeUpdate(QStringLiteral("CREATE  TABLE IF NOT EXISTS ") + quoted(table) + kCreateColumns, {},
                               &error)) {
        if (!error.isEmpty()) qCWarning(lcStorage).noquote() << "JXMessageObject create table error :" << error;
        return false;
    }
    db->rememberTable(table);
    return true;
}

bool JXMessageObject::FDB_createTable() {
    return checkTableCreatedInDb(FDBDatabase::shared().get(), sessionId());
}

bool JXMessageObject::FDB_delete() {
    isDelete = true;
    return updateOwnRow({QStringLiteral("isDelete")});
}

bool JXMessageObject::updateOwnRow(const QStringList& keys) {
    const QString table = FDB_tableName();
    if (keys.isEmpty() || table.isEmpty() || messageId.isEmpty() || !FDBModel::tableExists(table)) return false;
    const auto plan = FDBColumnPlan::of(modelMetaObject(), keys);
    const FDBColumnPlan::Values row = plan->values(*this);
    if (row.values.isEmpty()) return false;
    QVariantList values = row.values;
    values << FDBMessageRow::values(fromUserId(), messageId);
    return runUpdate(plan->updateText(table, row.present, QStringLiteral("messageId")) + QStringLiteral(" AND ") +
                         FDBMessageRow::sender(),
                     values);
}

// --- storing ----------------------------------------------------------------------

bool JXMessageObject::insert(const QString& roomId) { return store(roomId) == Inserted::Row; }

JXMessageObject::Inserted JXMessageObject::store(const QString& roomIdArgument) {
    QString roomId = roomIdArgument;
    if (getIsMySend()) {
        if (messageId.isEmpty()) {
            setMsgId();
            if (!getIsGroup()) fromUserName = JXMessageValues::myUserNickname();
        }
    } else if (isRoomControlMsg()) {
        doReceiveRoomRemind();
        doNewRemindMsg();
        roomId = objectId;
    } else if (typeValue() == JXMessageTypeRedPacketTaken) {
        type = qint64(JXMessageTypeRemind);
        content = FMMessageTexts::format(QStringLiteral("%@%@"),
                                         {fromUserName, FMMessageTexts::L(QStringLiteral("JXRed_whoGet"))});
        if (!objectId.isEmpty()) {
            setToUserId(objectId);
            roomId = objectId;
            setIsGroup(true);
        }
    }

    changeVideoChatContent();

    const qint32 t = typeValue();
    if (!isVisible() && t != JXMessageTypeIsRead && !isAddFriendMsg()) return Inserted::NoRow;

    if (!roomId.isEmpty() || getIsGroup()) return insertRoomRow(roomId);
    return insertRow(myUserId(), sessionId());
}

bool JXMessageObject::insertAnnouncing(const QString& roomId, InsertedShows shows) {
    const bool stored = insert(roomId);
    if (!stored && isRepeat) return false;
    if (stored && shows == WithPreview) updateUserLastMessage(0);
    notifyNewMsg();
    return stored;
}

bool JXMessageObject::doInsertRoomMsg(const QString& roomId) { return insertRoomRow(roomId) == Inserted::Row; }

JXMessageObject::Inserted JXMessageObject::insertRoomRow(const QString& roomIdArgument) {
    const QString roomId = roomIdArgument.isEmpty() ? sessionId() : roomIdArgument;
    setIsGroup(true);
    return insertRow(myUserId(), roomId);
}

bool JXMessageObject::doInsertMsg(const QString& accountId, const QString& key) {
    return insertRow(accountId, key) == Inserted::Row;
}

JXMessageObject::Inserted JXMessageObject::insertRow(const QString& accountId, const QString& key) {
    if (accountId.isEmpty()) return Inserted::Failed;
    auto db = FDBDatabase::shared();
    // Only the conversation's own table: pending row updates stay pending.
    const FDBDatabase::KeepsPending keep;
    if (!checkTableCreatedInDb(db.get(), key)) return Inserted::Failed;
    // A copy: what runs below may write another conversation's row.
    const ConversationTexts texts = textsOf(key);
    const QString& table = texts.table;

    // A repeat is the same sender's message of this id: another sender's
    // message under the same id (a reused id) is a message of its own.
    // A lookup that failed cannot tell a repeat.
    QString lookupError;
    const auto same = db->FDB_executeQuery(texts.lookup, FDBMessageRow::values(fromUserId(), messageId), &lookupError);
    if (!same || !lookupError.isEmpty()) return Inserted::Failed;
    if (!same->isEmpty()) {
        isRepeat = true;
        // A copy sent again lies where the stored one was placed, not where
        // its own arrival would put it.
        if (const QVariant kept = same->first().value(QStringLiteral("timeSend")); kept.isValid() && !kept.isNull())
            timeSend = kept;
        return Inserted::Repeat;
    }
    // One receipt per member and message in a group, whatever its own id.
    if (typeValue() == JXMessageTypeIsRead && getIsGroup()) {
        const auto receipt = db->FDB_executeQuery(
            QStringLiteral("select messageId from %1 where content=? and fromUserId=? LIMIT 1").arg(table),
            {text(content), text(fromUserId())}, &lookupError);
        if (!receipt || !lookupError.isEmpty()) return Inserted::Failed;
        if (!receipt->isEmpty()) {
            isRepeat = true;
            return Inserted::Repeat;
        }
    }

    // The sweep finds a message that expires by its table's expiry index.
    if (deleteTime() > 0) FDBServer::ensureExpiryIndex(FDBTableName::messageTable(key));

    const QVariantList values{
        text(fromUserId()), text(toUserId()), text(content), numberOrNull(type), text(messageId),
        dateValue(timeSend), dateValue(timeReceive), text(fileMD5), text(fileName()), numberOrNull(fileSize),
        numberOrNull(location_x), numberOrNull(location_y), numberOrNull(timeLen), numberOrNull(isRead),
        numberOrNull(isSend), text(objectId), numberOrNull(isReceive), numberOrNull(isUpload), text(fromUserName),
        text(toUserName), numberOrNull(isReadDel), text(fromId), text(toId), numberOrNull(readPersons),
        dateValue(readTime), numberOrNull(seqNo), text(signature), QVariant(qint64(encryptType())),
        QVariant(isEncrypt ? 1 : 0), QVariant(deleteTime()), QVariant(isDelete), QVariant(cellHeight),
        generalMark != 0 ? QVariant(generalMark) : QVariant(), // left NULL unless marked
    };
    return runUpdate(texts.insert, values) ? Inserted::Row : Inserted::Failed;
}

// Lookups make no table: a conversation without one holds no message.
bool JXMessageObject::haveTheMessage() {
    auto db = FDBDatabase::shared();
    const FDBDatabase::KeepsPending keep; // the conversation's own table only
    const QString key = sessionId();
    if (!FDBModel::tableExists(FDBTableName::messageTable(key)) || !checkTableCreatedInDb(db.get(), key)) return false;
    const auto rows = db->FDB_executeQuery(QStringLiteral("select messageId from %1 where %2 LIMIT 1")
                                               .arg(quoted(FDBTableName::messageTable(key)), FDBMessageRow::where()),
                                           FDBMessageRow::values(fromUserId(), messageId));
    return rows && !rows->isEmpty();
}

bool JXMessageObject::hasReadReceiptFrom(const QString& readerId, const QString& msgId) {
    auto db = FDBDatabase::shared();
    const QString key = sessionId();
    if (!FDBModel::tableExists(FDBTableName::messageTable(key)) || !checkTableCreatedInDb(db.get(), key)) return false;
    const auto rows = db->FDB_executeQuery(
        QStringLiteral("select messageId from %1 where type=26 and fromUserId=? and content=? LIMIT 1")
            .arg(quoted(FDBTableName::messageTable(key))),
        {text(readerId), text(msgId)});
    return rows && !rows->isEmpty();
}

std::shared_ptr<JXMessageObject> JXMessageObject::getMsgWithMsgId(const FMMessageKey& message) {
    const QString key = message.conversationId;
    auto db = FDBDatabase::shared();
    if (message.isEmpty() || !FDBModel::tableExists(FDBTableName::messageTable(key)) ||
        !checkTableCreatedInDb(db.get(), key))
        return nullptr;
    std::shared_ptr<JXMessageObject> found;
    db->FDB_enumerateQuery(QStringLiteral("select * from %1 where %2 AND isDelete=0 LIMIT 1")
                               .arg(quoted(FDBTableName::messageTable(key)), FDBMessageRow::where()),
                           FDBMessageRow::values(message), [&found](const QVariantMap& row) {
                               found = std::make_shared<JXMessageObject>();
                               found->fromRs(row);
                           });
    return found;
}

JXMessageObject::MessageList JXMessageObject::messagesWithId(const QString& key, const QString& msgId) {
    MessageList out;
    auto db = FDBDatabase::shared();
    if (msgId.isEmpty() || !FDBModel::tableExists(FDBTableName::messageTable(key)) ||
        !checkTableCreatedInDb(db.get(), key))
        return out;
    db->FDB_enumerateQuery(QStringLiteral("select * from %1 where messageId=? AND isDelete=0 ORDER BY messageNo")
                               .arg(quoted(FDBTableName::messageTable(key))),
                           {text(msgId)}, [&out](const QVariantMap& row) {
                               auto m = std::make_shared<JXMessageObject>();
                               m->fromRs(row);
                               out << m;
                           });
    return out;
}

JXMessageObject::RecallTarget JXMessageObject::recallTarget(const QString& key, bool mayRecallOthers) const {
    RecallTarget target;
    if (content.isEmpty()) return target;
    JXMessageObject reader;
    if ((target.message = reader.getMsgWithMsgId({key, fromUserId(), content}))) return target;
    const MessageList others = reader.messagesWithId(key, content);
    if (others.isEmpty()) return target;
    if (mayRecallOthers && others.size() == 1) target.message = others.first();
    else target.refused = true;
    return target;
}

std::shared_ptr<JXMessageObject> JXMessageObject::storedCopy() const { return JXMessageObject().getMsgWithMsgId(key()); }

void JXMessageObject::fromRs(const QVariantMap& row) {
    auto str = [&row](const char* name) {
        const QVariant v = row.value(QLatin1String(name));
        return v.isValid() ? v.toString() : QString();
    };
    auto num = [&row](const char* name) { return JXMessageValues::numberValue(row.value(QLatin1String(name))); };
    auto date = [&row](const char* name) { return dateValue(row.value(QLatin1String(name))); };
    // A REAL read as an int, as the SQLite int reader does: cut toward zero.
    auto int32 = [&row](const char* name) {
        const QVariant v = row.value(QLatin1String(name));
        return double(static_cast<qint32>(v.isValid() ? v.toDouble() : 0.0));
    };

    setFromUserId(str("fromUserId"));
    fromUserName = str("fromUserName");
    setToUserId(str("toUserId"));
    content = str("content");
    messageId = str("messageId");
    setFileName(str("fileName"));
    fileMD5 = str("fileMD5");
    objectId = str("objectId");
    setFromId(text(str("fromId")));
    setToId(text(str("toId")));
    signature = str("signature");

    timeSend = date("timeSend");
    timeReceive = date("timeReceive");
    readTime = date("readTime");

    type = num("type");
    messageNo = num("messageNo");
    location_x = num("location_x");
    location_y = num("location_y");
    isSend = num("isSend");
    isRead = num("isRead");
    timeLen = num("timeLen");
    fileSize = num("fileSize");
    isUpload = num("isUpload");
    readPersons = num("readPersons");
    seqNo = num("seqNo");
    generalMark = num("generalMark").toLongLong();
    // A download that never finished reads as failed.
    const QVariant receive = num("isReceive");
    isReceive = (!receive.isValid() || receive.toLongLong() == 0) ? QVariant(qint64(-2)) : receive;

    isReadDel = qint64(num("isReadDel").toLongLong() != 0 ? 1 : 0);
    const qint64 mode = num("encryptType").toLongLong();
    setEncryptType(quint64(mode));
    isEncrypt = mode != 0;
    setDeleteTime(int32("deleteTime"));
    cellHeight = int32("cellHeight");
}

// --- column updates -------------------------------------------------------------

namespace {
// The record's table, made sure of; empty when it cannot be.
QString ensuredTable(JXMessageObject& m) {
    const QString key = m.sessionId();
    if (!m.checkTableCreatedInDb(FDBDatabase::shared().get(), key)) return {};
    return FDBTableName::quoted(FDBTableName::messageTable(key));
}
// The record's table as it is (the statement fails when it is missing).
QString existingTable(const JXMessageObject& m) {
    return FDBTableName::quoted(FDBTableName::messageTable(m.sessionId()));
}
// `assignments` (with their `values`) on the record's own row of `table`:
// its id from its sender, never another sender's message of that id.
bool updateRowOf(const JXMessageObject& m, const QString& table, const QString& assignments, QVariantList values) {
    values << FDBMessageRow::values(m.fromUserId(), m.messageId);
    return runUpdate(QStringLiteral("update %1 set %2 where %3").arg(table, assignments, FDBMessageRow::where()), values);
}
// The same with the whole statement (textsOf) given.
bool updateOwnRowWith(const JXMessageObject& m, const QString& statement, QVariantList values) {
    values.reserve(values.size() + 2);
    for (const QVariant& v : FDBMessageRow::values(m.fromUserId(), m.messageId)) values << v;
    return runUpdate(statement, values);
}
} // namespace

bool JXMessageObject::updateIsRead(const std::optional<double>& when, const FMMessageKey& message) {
    isRead = qint64(1);
    isSend = qint64(1);
    readTime = when ? *when : nowSeconds();
    if (message.isEmpty() || !checkTableCreatedInDb(FDBDatabase::shared().get(), message.conversationId)) return false;
    QVariantList values{readTime.toDouble()};
    values << FDBMessageRow::values(message);
    const bool ok =
        runUpdate(QStringLiteral("update %1 set isSend=1,isRead=1,readTime=? where %2")
                      .arg(quoted(FDBTableName::messageTable(message.conversationId)), FDBMessageRow::where()),
                  values);
    if (ok) FMChangeHub::postMessage(message, FMMessageUpdate::Read);
    return ok;
}

bool JXMessageObject::markRead(bool stampsReadTime) {
    isRead = qint64(1);
    if (stampsReadTime) readTime = nowSeconds();
    const bool ok = updateOwnRow(stampsReadTime ? QStringList{QStringLiteral("isRead"), QStringLiteral("readTime")}
                                                : QStringList{QStringLiteral("isRead")});
    FMStoreChanges::messageChanged(key(), FMMessageUpdate::Read);
    return ok;
}

bool JXMessageObject::updateReadPersons(const FMMessageKey& message) {
    const bool mine = getIsMySend();
    if (mine) {
        isRead = qint64(1);
        isSend = qint64(1);
    }
    readPersons = qint64(readPersons.toLongLong() + 1);
    if (message.isEmpty() || !checkTableCreatedInDb(FDBDatabase::shared().get(), message.conversationId)) return false;
    const bool ok =
        runUpdate(QStringLiteral("update %1 set %2 isSend=1,readPersons=ifnull(readPersons,0)+1 where %3")
                      .arg(quoted(FDBTableName::messageTable(message.conversationId)),
                           mine ? QStringLiteral("isRead=1,") : QString(), FDBMessageRow::where()),
                  FDBMessageRow::values(message));
    if (ok) FMChangeHub::postMessage(message, FMMessageUpdate::Read);
    return ok;
}

bool JXMessageObject::updateIsUpload(bool uploaded) {
    isUpload = qint64(uploaded ? 1 : 0);
    const QString table = ensuredTable(*this);
    if (table.isEmpty()) return false;
    return updateRowOf(*this, table, QStringLiteral("isUpload=?,content=?"), {isUpload, text(content)});
}

bool JXMessageObject::updateIsReceive(int state) {
    isReceive = qint64(state);
    const QString table = ensuredTable(*this);
    if (table.isEmpty()) return false;
    return updateRowOf(*this, table, QStringLiteral("isReceive=?,fileName=?"), {isReceive, text(fileName())});
}

bool JXMessageObject::updateIsSend(int state, std::optional<double> at, SendStateWrite write) {
    isSend = qint64(state);
    timeReceive = at ? *at : nowSeconds();
    if (write == SendStateWrite::RecordOnly) return false;
    // Only the conversation's own table: the conversation-row updates of the
    // receipts before it stay pending, so a run of receipts writes the row once.
    const FDBDatabase::KeepsPending keep;
    const QString conversation = sessionId();
    if (!checkTableCreatedInDb(FDBDatabase::shared().get(), conversation)) return false;
    const ConversationTexts texts = textsOf(conversation);
    if (texts.table.isEmpty()) return false;
    // The send time too: a send stamps the record anew, and the row must keep
    // the time its peers got, or the two sides order the conversation apart.
    const bool stored = write != SendStateWrite::WithSeqNo || myUserId().isEmpty()
                            ? updateOwnRowWith(*this, texts.sendState, {isSend, timeReceive, dateValue(timeSend)})
                            : updateOwnRowWith(*this, texts.sendStateWithSeqNo,
                                               {isSend, timeReceive, dateValue(timeSend), numberOrNull(seqNo)});
    // The stored state is what shows from then on.
    if (stored) FDBDatabase::shared()->whenKept([message = key()] { FMKeptMessage::sendStateStored(message); });
    return stored;
}

// One record's row as updateIsSend would write it: what it binds (state,
// receive time, send time, and the number when `withSeqNo`) and its key.
struct JXSendStateRows::Row {
    QString conversation;
    bool withSeqNo = false;
    QVariant isSend, timeReceive, timeSend, seqNo;
    FMMessageKey message;
    size_t flag = 0; // its place among the rows added
};

struct JXSendStateRows::State {
    std::vector<Row> rows;           // added since the last write
    std::vector<FMMessageKey> stored; // rows whose statement ran, let go of once kept
    bool oneStored = false;          // a row was written: the transaction holds the file
    bool letGo = false;              // what lets go of the stored rows' shown states waits for the commit
};

JXSendStateRows::JXSendStateRows() : d(std::make_shared<State>()) {}
JXSendStateRows::~JXSendStateRows() = default;

void JXSendStateRows::add(JXMessageObject& m, int state, double at, JXMessageObject::SendStateWrite write) {
    using SendStateWrite = JXMessageObject::SendStateWrite;
    if (write == SendStateWrite::RecordOnly || !d->oneStored || !FDBDatabase::inTransactionHere()) {
        const bool stored = m.updateIsSend(state, at, write);
        if (stored && FDBDatabase::inTransactionHere()) d->oneStored = true;
        return;
    }
    m.updateIsSend(state, at, SendStateWrite::RecordOnly);
    if (!d->letGo) {
        // Once kept, before what the commit settles after these rows (their
        // receipts' announcements): a row stored shows as stored from then on.
        d->letGo = true;
        FDBDatabase::shared()->whenKept([state = d] {
            for (const FMMessageKey& message : std::exchange(state->stored, {})) FMKeptMessage::sendStateStored(message);
        });
    }
    Row row;
    row.conversation = m.sessionId();
    row.withSeqNo = write == SendStateWrite::WithSeqNo && !myUserId().isEmpty();
    row.isSend = m.isSend;
    row.timeReceive = m.timeReceive;
    row.timeSend = dateValue(m.timeSend);
    row.seqNo = numberOrNull(m.seqNo);
    row.message = m.key();
    // What the row statement binds for the sender (a missing one is empty).
    if (row.message.senderId.isNull()) row.message.senderId = QLatin1String("");
    row.flag = d->rows.size();
    d->rows.push_back(std::move(row));
}

namespace {
// The statement writing `count` rows of send states to `table` at once:
// each row of the VALUES list binds what the one-row statement binds, in
// its order, and meets its message's row by the same condition. Made once
// per table, form and count on this thread.
const QString& sendStatesText(const QString& table, bool withSeqNo, int count) {
    thread_local QHash<QString, QString> texts;
    const QString key = table + (withSeqNo ? QLatin1Char('+') : QLatin1Char('-')) + QString::number(count);
    auto it = texts.find(key);
    if (it != texts.end()) return *it;
    if (texts.size() > 64) texts.clear();
    const int columns = withSeqNo ? 6 : 5;
    QString row = QStringLiteral("(?");
    for (int i = 1; i < columns; ++i) row += QStringLiteral(",?");
    row += QLatin1Char(')');
    QStringList rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) rows << row;
    const QString id = QStringLiteral("v.column%1").arg(columns - 1);
    const QString sender = QStringLiteral("v.column%1").arg(columns);
    return *texts.insert(key, QStringLiteral("update ") + table +
                                  QStringLiteral(" set isSend=v.column1,timeReceive=v.column2,"
                                                 "timeSend=ifnull(v.column3,timeSend)") +
                                  (withSeqNo ? QStringLiteral(",seqNo=v.column4") : QString()) +
                                  QStringLiteral(" from (values ") + rows.join(QLatin1Char(',')) +
                                  QStringLiteral(") as v where messageId=") + id + QStringLiteral(" AND ") +
                                  FDBMessageRow::senderIs(sender));
}
} // namespace

bool JXSendStateRows::write() {
    if (d->rows.empty()) return true;
    const std::vector<Row> rows = std::exchange(d->rows, {});
    // Only the conversations' own tables, as updateIsSend.
    const FDBDatabase::KeepsPending keep;
    auto db = FDBDatabase::shared();
    // The rows by conversation and statement, then by message, in the order
    // added: a message added twice is written as the last of its writes
    // one after the other left it.
    std::vector<const Row*> order;
    order.reserve(rows.size());
    for (const Row& row : rows) order.push_back(&row);
    std::sort(order.begin(), order.end(), [](const Row* a, const Row* b) {
        if (a->withSeqNo != b->withSeqNo) return a->withSeqNo < b->withSeqNo;
        if (const int c = QString::compare(a->conversation, b->conversation)) return c < 0;
        if (const int c = QString::compare(a->message.messageId, b->message.messageId)) return c < 0;
        if (const int c = QString::compare(a->message.senderId, b->message.senderId)) return c < 0;
        return a->flag < b->flag;
    });
    const auto sameMessage = [](const Row* a, const Row* b) {
        return a->message.messageId == b->message.messageId && a->message.senderId == b->message.senderId;
    };
    bool ok = true;
    for (size_t first = 0; first < order.size();) {
        // One conversation and statement.
        size_t end = first + 1;
        while (end < order.size() && order[end]->withSeqNo == order[first]->withSeqNo &&
               order[end]->conversation == order[first]->conversation)
            ++end;
        const Row& head = *order[first];
        // Each message's first and last row in `order`: the last is written,
        // the earlier ones are answered for by it.
        std::vector<std::pair<size_t, size_t>> entries;
        for (size_t i = first; i < end; ++i) {
            if (i > first && sameMessage(order[i - 1], order[i])) entries.back().second = i;
            else entries.emplace_back(i, i);
        }
        const auto storedAll = [&](const std::pair<size_t, size_t>& entry) {
            for (size_t i = entry.first; i <= entry.second; ++i) d->stored.push_back(order[i]->message);
        };
        if (!JXMessageObject::checkTableCreatedInDb(db.get(), head.conversation)) {
            ok = false;
            first = end;
            continue;
        }
        const ConversationTexts& texts = textsOf(head.conversation);
        if (texts.table.isEmpty()) {
            ok = false;
            first = end;
            continue;
        }
        const QString single = head.withSeqNo ? texts.sendStateWithSeqNo : texts.sendState;
        const QString table = texts.table;
        // Runs of a few fixed sizes: each size's statement is prepared once.
        for (size_t next = 0; next < entries.size();) {
            const size_t left = entries.size() - next;
            const int count = left >= 64 ? 64 : left >= 16 ? 16 : left >= 4 ? 4 : 1;
            QVariantList values;
            values.reserve(count * (head.withSeqNo ? 6 : 5));
            for (int i = 0; i < count; ++i) {
                const Row& r = *order[entries[next + size_t(i)].second];
                values << r.isSend << r.timeReceive << r.timeSend;
                if (head.withSeqNo) values << r.seqNo;
                values << r.message.messageId << r.message.senderId;
            }
            if (runUpdate(count == 1 ? single : sendStatesText(table, head.withSeqNo, count), values)) {
                d->oneStored = true;
                for (int i = 0; i < count; ++i) storedAll(entries[next + size_t(i)]);
            } else {
                ok = false;
            }
            next += size_t(count);
        }
        first = end;
    }
    return ok;
}

bool JXMessageObject::updateSeqNo() {
    if (myUserId().isEmpty()) return false;
    const QString table = ensuredTable(*this);
    if (table.isEmpty()) return false;
    return updateRowOf(*this, table, QStringLiteral("seqNo=?"), {numberOrNull(seqNo)});
}

bool JXMessageObject::update() {
    if (myUserId().isEmpty()) return false;
    const QString table = ensuredTable(*this);
    if (table.isEmpty()) return false;
    return updateRowOf(*this, table, QStringLiteral("content=?,type=?"), {text(content), numberOrNull(type)});
}

bool JXMessageObject::updateWithVideoCoverSize() {
    if (myUserId().isEmpty()) return false;
    const QString table = ensuredTable(*this);
    if (table.isEmpty()) return false;
    const bool ok = updateRowOf(*this, table, QStringLiteral("location_x=?,location_y=?"),
                                {numberOrNull(location_x), numberOrNull(location_y)});
    if (ok) FMStoreChanges::messageChanged(key(), FMMessageUpdate::Edited);
    return ok;
}

// A write the store refused (a statement of it failed) tells of nothing:
// the record's new content did not become its row.
bool JXMessageObject::updateAnnouncing(int flags) {
    const FDBDatabase::FaultWatch watch;
    const bool ok = update();
    if (!ok && watch.refused()) return false;
    FMStoreChanges::messageChanged(key(), flags);
    if (flags & FMMessageUpdate::Recalled) FMChangeHub::postConversation(sessionId(), FMConversationUpdate::Changed);
    return ok;
}

bool JXMessageObject::updateKeysAnnouncing(const QStringList& keys, int flags) {
    const FDBDatabase::FaultWatch watch;
    const bool ok = updateOwnRow(keys);
    if (!ok && watch.refused()) return false;
    FMStoreChanges::messageChanged(key(), flags);
    return ok;
}

void JXMessageObject::markSendFailed() {
    // Failed on screen at once (pressed, it sends again), stored now or
    // once a file another process holds is free.
    const auto self = weak_from_this().lock();
    const auto record = self ? self : copyModel();
    isSend = qint64(-2);
    FMKeptMessage::keepSendState({key()}, -2, FMMessageUpdate::Failed, [record] {
        if (!record->updateIsSend(-2)) return false;
        FMStoreChanges::messageChanged(record->key(), FMMessageUpdate::Failed);
        return true;
    });
}

void JXMessageObject::remove() {
    isDelete = true;
    // Burnt messages leave this way: nothing they said may stay readable.
    if (FDBServer::deleteMsgId(key())) return; // announced there
    FMStoreChanges::messageDeleted(key());
}

bool JXMessageObject::updateGeneralMark() {
    if (myUserId().isEmpty()) return false;
    const QString table = existingTable(*this);
    if (table.isEmpty()) return false;
    const bool ok = updateRowOf(*this, table, QStringLiteral("generalMark=?"), {QVariant(generalMark)});
    if (ok) FMStoreChanges::messageChanged(key(), FMMessageUpdate::Edited);
    return ok;
}

bool JXMessageObject::updateVerifySignatureFailed() {
    if (myUserId().isEmpty()) return false;
    const QString table = existingTable(*this);
    if (table.isEmpty()) return false;
    return updateRowOf(*this, table, QStringLiteral("isVerifySignatureFailed=?"),
                       {QVariant(isVerifySignatureFailed ? 1 : 0)});
}

bool JXMessageObject::updateContentAndEncryptType() {
    const QString table = existingTable(*this);
    if (table.isEmpty()) return false;
    return updateRowOf(*this, table, QStringLiteral("content=?,encryptType=?"),
                       {text(content), QVariant(qulonglong(encryptType()))});
}

bool JXMessageObject::updateFromUserName() {
    if (myUserId().isEmpty()) return false;
    auto db = FDBDatabase::shared();
    if (!checkTableCreatedInDb(db.get(), objectId)) return false;
    return runUpdate(QStringLiteral("update %1 set fromUserName=? where fromUserId=?")
                         .arg(quoted(FDBTableName::messageTable(objectId))),
                     {text(content), text(fromUserId())});
}

// --- unread counts ----------------------------------------------------------------

void JXMessageObject::updateNewMsgCount(int count, const QString& userId) {
    FDBSharedTables::createIfNeeded(FDBSharedTables::friendTableName());
    runUpdate(QStringLiteral("update friend set unReadMsgs=? where userId=?"), {count, text(userId)});
    // Set after a pull of the conversation's messages: its row is read again.
    FMChangeHub::postConversation(userId, FMConversationUpdate::Unread | FMConversationUpdate::Changed);
}

bool JXMessageObject::updateNewMsgToUserID(const QString& userId) {
    FDBSharedTables::createIfNeeded(FDBSharedTables::friendTableName());
    const bool ok = runUpdate(QStringLiteral("update friend set unReadMsgs=0 where userId=?"), {text(userId)});
    if (ok) FMChangeHub::postConversation(userId, FMConversationUpdate::Unread);
    return ok;
}

// --- read receipts ----------------------------------------------------------------

FMMessageKey JXMessageObject::receiptNames() const {
    const QString me = myUserId();
    QString sender = me; // a peer or member read one's own message
    if (!answersSenderId.isEmpty()) sender = answersSenderId; // made here, for that message
    else if (!getIsGroup() && fromUserId() == me) sender = sessionId(); // another device read the peer's
    return {sessionId(), sender, content};
}

void JXMessageObject::updateIsReadWithContent() {
    const FMMessageKey named = receiptNames();
    if (getIsGroup()) {
        updateReadPersons(named);
        return;
    }
    const QVariant sent = dateValue(timeSend);
    updateIsRead(sent.isValid() ? std::optional<double>(sent.toDouble()) : std::nullopt, named);
}

void JXMessageObject::sendAlreadyReadMsg() {
    if (!isSend.isValid() || isSend.toLongLong() == 0) return;
    const bool group = getIsGroup();
    if (group && !isAtMe() && !showRead && typeValue() != JXMessageTypeVoice) return;
    if (!isVisible() || isRead.toLongLong() != 0 || getIsMySend()) return;
    if (messageId.isEmpty()) setMsgId();

    auto receipt = std::make_shared<JXMessageObject>();
    receipt->content = messageId;
    receipt->type = qint64(JXMessageTypeIsRead);
    receipt->setToUserId(group ? toUserId() : fromUserId());
    receipt->setFromUserId(myUserId());
    receipt->fromUserName = JXMessageValues::myUserNickname();
    receipt->isRead = qint64(1);
    receipt->timeSend = nowSeconds();
    receipt->sendCount = 10;
    receipt->setIsGroup(group);
    receipt->setMsgId();
    receipt->answersSenderId = fromUserId();

    FMSender::get().sendMessage(receipt, group ? toUserId() : QString());
}

void JXMessageObject::markReadThenSendReceipt(bool stampsReadTime) {
    markReadThenSendReceipt([stampsReadTime](JXMessageObject& m) { return m.markRead(stampsReadTime); },
                            stampsReadTime ? nowSeconds() : 0);
}

void JXMessageObject::markReadThenSendReceipt(const std::function<bool(JXMessageObject&)>& mark, double readTime) {
    if (!mark) return;
    // The receipt speaks of the mark: made of the record as it was (unread,
    // which decides whether one is owed), it leaves once the mark is kept,
    // now or once a file another process holds is free; a mark the store
    // refuses tells the peer nothing. The record itself reads as read at once.
    const auto unread = copyModel();
    const auto self = weak_from_this().lock();
    const auto record = self ? self : copyModel();
    // While the file is held the mark waits on disk too: a session that ends
    // first leaves it, and its receipt, to the next.
    FDBLockWait::Write w;
    w.block = [record, unread, mark] {
        if (!mark(*record)) return false;
        FDBDatabase::shared()->whenKept([unread] { unread->sendAlreadyReadMsg(); });
        return true;
    };
    FMKeptAction read;
    read.kind = FMKeptAction::Kind::MarkRead;
    read.message = key();
    read.time = readTime;
    w.action = read;
    FDBDatabase::shared()->lockWait().write(std::move(w));
}

// --- announcements --------------------------------------------------------------

namespace {
QVariant selfObject(JXMessageObject& m) {
    auto self = m.weak_from_this().lock();
    return QVariant::fromValue(self ? self : m.copyModel());
}
// Runs `step` once what the calling thread's transaction wrote is kept (at
// once outside one, without wrapping it first).
template <class Step>
void afterCommit(Step&& step) {
    if (!FDBDatabase::inTransactionHere()) {
        step();
        return;
    }
    FMAfterCommit::run(std::forward<Step>(step));
}
// A named notification of a message; each name's text is made once.
template <const auto& Name>
void postNamed(const QVariant& record) {
    static const QString name = QString::fromLatin1(Name);
    FMNotificationCenter::defaultCenter().postNotificationName(name, record);
}
// A download's end, told with its record's change once what it wrote is kept.
void received(JXMessageObject& m) {
    FMAfterCommit::run([key = m.key(), record = selfObject(m)] {
        postNamed<FMNotificationNames::kMsgDrawIsReceiveNotifaction>(record);
        FMChangeHub::postMessage(key, FMMessageUpdate::Received);
    });
}
} // namespace

// Each announcement is one step, taken once the record's transaction is
// kept (at once outside one): its named notification, its typed change and
// the burst's memory of it go together, or not at all when it is rolled back.

// One channel: the typed New carries the record itself to every reader (the
// call signalling, the key notices, the open chat, the news flash counter).
void JXMessageObject::notifyNewMsg() {
    if (!type.isValid() || typeValue() == 0) return;
    // The row re-read at the burst's end includes the creator aggregate the
    // preview was also written to (decided when the row was updated).
    afterCommit([key = key(), conversation = sessionId(), aggregate = aggregateRowId(),
                 record = selfObject(*this)] {
        FMNewMsgBurst::shared().messageAnnounced(conversation, aggregate);
        FMChangeHub::postMessage(key, FMMessageUpdate::New, record);
    });
}

namespace {
void postReceipt(const FMMessageKey& key, const QVariant& record) {
    postNamed<FMNotificationNames::xmppReceiptNotifaction>(record);
    FMChangeHub::postMessage(key, FMMessageUpdate::Sent, record);
}
void postMyLastSend(const QString& conversation, const QVariant& record) {
    postNamed<FMNotificationNames::xmppMyLastSendNotifaction>(record);
    FMChangeHub::postConversation(conversation, FMConversationUpdate::Changed);
}
} // namespace

void JXMessageObject::notifyReceipt() {
    afterCommit([key = key(), record = selfObject(*this)] { postReceipt(key, record); });
}
void JXMessageObject::notifyReceiptAndMyLastSend() {
    // One step, the record made once.
    afterCommit([key = key(), record = selfObject(*this)] {
        postReceipt(key, record);
        postMyLastSend(key.conversationId, record);
    });
}
void JXMessageObject::notifyTimeout() {
    afterCommit([key = key(), record = selfObject(*this)] {
        postNamed<FMNotificationNames::xmppSendTimeOutNotifaction>(record);
        FMChangeHub::postMessage(key, FMMessageUpdate::Failed, record);
    });
}
void JXMessageObject::notifyMyLastSend() {
    afterCommit([conversation = sessionId(), record = selfObject(*this)] { postMyLastSend(conversation, record); });
}
void JXMessageObject::notifyReceive() {
    afterCommit([key = key(), record = selfObject(*this)] {
        postNamed<FMNotificationNames::xmppReceiveFileNotifaction>(record);
        FMChangeHub::postMessage(key, FMMessageUpdate::Received);
    });
}

// --- event messages ---------------------------------------------------------------

namespace {

// A group file event's line: its type and content become the notice's, and
// it is the room's (objectId). Whether the type was a file event's.
bool makeGroupFileLine(JXMessageObject& m) {
    const QString roomId = m.objectId;
    QString nameRoom;
    if (m.getIsGroup()) nameRoom = m.toUserId();
    else if (m.objectId.size() >= 13) nameRoom = m.objectId;
    const QString name = FMDisplayNames::nickName(m.fromUserId(), nameRoom, m.fromUserName);

    QString key;
    switch (m.typeValue()) {
    case JXMessageTypeGroupFileDownload: key = QStringLiteral("JXMessage_fileDownload"); break;
    case JXMessageTypeGroupFileDelete: key = QStringLiteral("JXMessage_fileDelete"); break;
    case JXMessageTypeGroupFileUpload: key = QStringLiteral("JXMessage_fileUpload"); break;
    default: break;
    }
    m.type = qint64(JXMessageTypeRemind);
    m.fromId.clear();
    m.toId.clear();
    m.setToUserId(roomId);
    m.content = key.isEmpty() ? QString()
                              : FMMessageTexts::Lf(QStringLiteral("%@%@:%@"),
                                                   {name, FMMessageTexts::L(key), m.fileName()});
    return !key.isEmpty();
}

} // namespace

void JXMessageObject::doGroupFileMsg() {
    const QString roomId = objectId;
    const bool fileEvent = makeGroupFileLine(*this);
    insert(roomId);
    updateUserLastMessage(1);
    notifyNewMsg();
    // The announced copy is a notice line now: the file event itself is told
    // apart, so open shared-file lists ask the server again.
    if (fileEvent) FMChangeHub::postSharedFile(roomId, QString(), FMSharedFileUpdate::OnServer);
}

void JXMessageObject::doReceiveRoomRemind() {
    // Without a listener no copy is made for it.
    FMRoomReminders* reminders = FMRoomRemind::current();
    if (!reminders) return;
    auto self = weak_from_this().lock();
    reminders->roomRemind(self ? self : copyModel());
}

bool JXMessageObject::isAtMe() const {
    if (!getIsGroup() || objectId.isEmpty()) return false;
    if (objectId == toUserId()) return true;
    // objectId lists the mentioned ids; only an exact id is a mention.
    return FMMessageTexts::listsId(objectId, myUserId());
}

QPointF JXMessageObject::getLocation() const {
    return QPointF(float(location_x.toDouble()), float(location_y.toDouble()));
}

// --- downloads ----------------------------------------------------------------------

void JXMessageObject::doSaveOK() {
    const QString cache = FMFileManager::sharedManager()->fileCachePath();
    // The name comes from a received URL: it may only name a file in the cache.
    const QString last = QFileInfo(content).fileName();
    if (!last.isEmpty() && last != QLatin1String(".") && last != QLatin1String(".."))
        setFileName(QDir(cache).filePath(last));
    updateIsReceive(1);
    received(*this);
}

int JXMessageObject::doSaveError() {
    updateIsReceive(-2);
    received(*this);
    return 0;
}
