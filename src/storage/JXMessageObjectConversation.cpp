// Conversation rows: a stored or sent message brings its row of table
// "friend" up to date (preview, time, unread count, mention mark); the
// conversation and friend lists read those rows back.

#include "foundation/FMChanges.h"
#include "foundation/FMLog.h"
#include "foundation/TimeUtil.h"
#include "storage/JXMessageObject.h"
#include "storage/FDBRowPlan.h"

#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "foundation/FMString.h"
#include "storage/FMStoreDecryptor.h"
#include "storage/FMStoredJSON.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBMessageErase.h"
#include "storage/FDBServer.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBLockWait.h"
#include "storage/FMKeptAction.h"
#include "storage/FDBTableName.h"
#include "storage/FMJSONText.h"
#include "storage/FMMessageManager.h"
#include "storage/FMHiddenChats.h"
#include "storage/FMMessageTexts.h"
#include "storage/JXMessageObject_p.h"
#include "storage/JXMessageType.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXLastMessageBatch.h"

#include <QDebug>
#include <QSet>
#include <utility>
#include <sqlite3.h>

using JXMessageValues::myUserId;

namespace {

const QString kCreatorAggregate = QStringLiteral("LOCAL_10005");
const QString kFriendRequests = QStringLiteral("LOCAL_10001");
const QString kNeverListed = QStringLiteral("1500");

bool runUpdate(const QString& sql, const QVariantList& values) {
    QString error;
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(sql, values, &error);
    if (!ok && !error.isEmpty()) qCWarning(lcStorage).noquote() << "conversation row update error :" << error;
    return ok;
}

QVariant text(const QString& s) {
    return s.isNull() ? QVariant() : QVariant(s);
}

// The part of a conversation row the writer decides by.
struct RowState {
    QString userId;
    QString roomId;
    qint64 userType = 0;
    bool muted = false;
    double groupUnReadCountEndTime = 0;
    bool isGroup() const { return userId.size() >= 13 && !roomId.isEmpty(); }
};

std::optional<RowState> readRow(const QString& key) {
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT userId, roomId, userType, offlineNoPushMsg, groupUnReadCountEndTime "
                       "FROM friend WHERE userId=? LIMIT 1"),
        {key});
    if (!rows || rows->isEmpty()) return std::nullopt;
    const QVariantMap& r = rows->first();
    RowState s;
    s.userId = r.value(QStringLiteral("userId")).toString();
    s.roomId = r.value(QStringLiteral("roomId")).toString();
    s.userType = r.value(QStringLiteral("userType")).toLongLong();
    s.muted = r.value(QStringLiteral("offlineNoPushMsg")).toLongLong() != 0;
    s.groupUnReadCountEndTime = r.value(QStringLiteral("groupUnReadCountEndTime")).toDouble();
    return s;
}

// A member of the room this account follows while the group is muted.
bool isFollowedMember(const QString& roomId, const QString& userId) {
    const QString table = FDBTableName::groupMemberTable(roomId);
    if (table.isEmpty() || userId.isEmpty()) return false;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT userId FROM %1 WHERE userId=? AND IFNULL(isFollowMemberForNoPush,0)<>0 LIMIT 1")
            .arg(FDBTableName::quoted(table)),
        {userId});
    return rows && !rows->isEmpty();
}

// Rows of the fixed system conversations never take the creator-account preview.
bool isSystemConversation(const QString& key) {
    static const QSet<QString> ids{QStringLiteral("10000"),       QStringLiteral("1100"),
                                   QStringLiteral("1300"),        QStringLiteral("1400"),
                                   QStringLiteral("LOCAL_10001"), QStringLiteral("LOCAL_10007"),
                                   QStringLiteral("LOCAL_10003"), QStringLiteral("LOCAL_10004"),
                                   QStringLiteral("LOCAL_10005")};
    return ids.contains(key);
}

// A burn-after-reading message leaves no words in its conversation row: the
// row keeps the record's flag and says only what kind of message it is.
bool burnsAfterReading(const JXMessageObject& m) {
    return JXMessageValues::numberValue(m.isReadDel).toLongLong() != 0 && JXMessageTypes::isReadDel(m.typeValue());
}

// The row's content column for `m`.
QString rowText(const JXMessageObject& m) {
    return burnsAfterReading(m) ? FMMessageManager::getLastContent(m) : m.content;
}

// The article title of a creator-account message, else its content.
QString aggregatePreviewText(const JXMessageObject& m) {
    if (burnsAfterReading(m)) return rowText(m);
    const qint32 t = m.typeValue();
    if (t == JXMessageTypeArticle || t == JXMessageTypeArticle2) {
        const QVariant json = FMString::fm_JSONValue(m.content);
        if (json.typeId() == QMetaType::QVariantMap) {
            const QVariant title = json.toMap().value(QStringLiteral("title"));
            if (title.isValid() && !title.isNull()) return title.toString();
        }
    }
    return m.content;
}

} // namespace

namespace {

// What one message does to its conversation row, decided before anything is
// written (the record's own send time and subType are settled on the way).
enum class UnreadChange { None, Zero, One, Increment };

QString unreadAssignment(UnreadChange u) {
    switch (u) {
    case UnreadChange::Zero: return QStringLiteral("unReadMsgs=0");
    case UnreadChange::One: return QStringLiteral("unReadMsgs=1");
    case UnreadChange::Increment: return QStringLiteral("unReadMsgs=ifnull(unReadMsgs,0)+1");
    case UnreadChange::None: break;
    }
    return {};
}

struct RowChange {
    UnreadChange unread = UnreadChange::None;
    int mention = 0;         // the atType to set, or 0
    bool aggregate = false;  // the creator aggregate row takes the preview too
    QVariant sent;           // the bound send time (null when none)
};

RowChange decideRowChange(JXMessageObject& m, const QString& key, const RowState& row, uint countAsUnread) {
    if (!m.content.isEmpty()) {
        if (!m.timeSend.isValid()) m.timeSend = TimeUtil::now();
    } else {
        m.timeSend = QVariant();
    }
    const double sent = m.timeSend.isValid() ? m.timeSend.toDouble() : 0.0;

    const QString current = JXMessageObject::currentChatUserId();
    const bool isOpen = !current.isEmpty() && key == current;
    const bool group = m.getIsGroup();
    uint counted = m.getIsMySend() ? 0 : countAsUnread;

    RowChange change;
    if (isOpen || key == kCreatorAggregate) {
        change.unread = UnreadChange::Zero;
    } else if (counted == 1) {
        if (key == kFriendRequests) change.unread = UnreadChange::One;
        else if (group && sent < row.groupUnReadCountEndTime) change.unread = UnreadChange::None;
        else change.unread = UnreadChange::Increment;
    }

    const bool unreadMessage = m.isRead.toLongLong() == 0;
    if (unreadMessage && group && row.muted && !isOpen && isFollowedMember(row.roomId, m.fromUserId()))
        change.mention = 1;
    if (change.mention == 0 && unreadMessage && m.typeValue() == JXMessageTypeText && group &&
        !m.objectId.isEmpty() && row.isGroup() && !isOpen) {
        // Mentioned ids are compared whole: an id that merely contains the
        // group's or my id is no mention.
        if (FMMessageTexts::listsId(m.objectId, row.userId)) change.mention = 2;
        else if (FMMessageTexts::listsId(m.objectId, myUserId())) change.mention = 3;
    }

    if ((m.subType.toLongLong() == 0 || !m.subType.isValid()) && row.userType == FMUserTypeCreator)
        m.subType = qint64(3);
    change.aggregate = !m.aggregateRowId().isEmpty();
    change.sent = m.timeSend.isValid() ? QVariant(sent) : QVariant();
    return change;
}

} // namespace

QString JXMessageObject::aggregateRowId() const {
    return subType.toLongLong() == 3 && !isSystemConversation(sessionId()) ? kCreatorAggregate : QString();
}

namespace {

// The preview the creator aggregate row shows for `m`: "name:text".
QString aggregatePreview(const JXMessageObject& m) {
    QString preview = aggregatePreviewText(m);
    const QString name = m.fromUserName.isNull() ? QStringLiteral("") : m.fromUserName;
    if (!preview.startsWith(name + QLatin1Char(':')))
        preview = FMMessageTexts::Lf(QStringLiteral("%@:%@"), {name, preview});
    return preview;
}

// The values of a row's preview columns for `m`, in the statement's order
// (content, type, timeSend, lastMsgId, lastMsgEncryptType, lastMessage).
QVariantList previewValues(const JXMessageObject& m, const QString& shown, const QVariant& sent) {
    // The record's JSON form (booleans as 1/0, as fm_modelToJSONString writes it).
    const bool burn = burnsAfterReading(m);
    QString json;
    if (burn) {
        // Neither column keeps the words of a burnt message (nor ciphertext to decrypt).
        JXMessageObject wordless = m;
        wordless.content = QStringLiteral("");
        json = FMJSONText::record(wordless);
    } else {
        json = FMJSONText::record(m);
    }
    return {text(shown), JXMessageValues::numberValue(m.type), sent, text(m.messageId),
            QVariant::fromValue(qulonglong(burn ? 0 : m.encryptType())), json};
}

const QString kPreviewColumns =
    QStringLiteral("content=?,type=?,timeSend=?,lastMsgId=?,lastMsgEncryptType=?,lastMessage=?");

// The preview columns set only where the row's send time allows (the
// statement's values as for kPreviewColumns, then the id as ?7 and the send
// time as ?8). SQLite reads every column of a SET from the row as it was, so
// each one sees the same send time.
QStringList previewWhenNewer() {
    static const QStringList sets = [] {
        QStringList out;
        const QStringList columns{QStringLiteral("content"),   QStringLiteral("type"),
                                  QStringLiteral("timeSend"),  QStringLiteral("lastMsgId"),
                                  QStringLiteral("lastMsgEncryptType"), QStringLiteral("lastMessage")};
        for (int i = 0; i < columns.size(); ++i)
            out << QStringLiteral("%1=CASE WHEN (timeSend ISNULL OR timeSend=0 OR timeSend<=?8) THEN ?%2 ELSE %1 END")
                       .arg(columns[i])
                       .arg(i + 1);
        return out;
    }();
    return sets;
}

} // namespace

namespace {

// The row update of one message, written at once.
void writeLastMessage(JXMessageObject& m, uint countAsUnread) {
    if (!m.isVisible() && !m.isAddFriendMsg()) return;
    const QString key = m.sessionId();
    if (key.isEmpty()) return;
    const std::optional<RowState> row = readRow(key);
    if (!row) return; // rows are made elsewhere, never here

    const RowChange change = decideRowChange(m, key, *row, countAsUnread);
    const QVariant sentValue = change.sent;

    // One transaction only saves the commits, so inside a caller's
    // transaction the statements run in it without a savepoint of their own.
    const auto write = [&] {
        if (change.aggregate) {
            QVariantList values = previewValues(m, aggregatePreview(m), sentValue);
            values << kCreatorAggregate << sentValue;
            runUpdate(QStringLiteral("UPDATE friend SET ") + kPreviewColumns +
                          QStringLiteral(" WHERE userId=? AND (timeSend ISNULL OR timeSend=0 OR timeSend<=?)"),
                      values);
        }
        QVariantList values = previewValues(m, rowText(m), sentValue);
        values << key << sentValue;
        if (change.unread == UnreadChange::None && change.mention == 0) {
            runUpdate(QStringLiteral("update friend set ") + kPreviewColumns +
                          QStringLiteral(" where userId=? AND (timeSend ISNULL OR timeSend=0 OR timeSend<=?)"),
                      values);
            return true;
        }
        // The unread count and mention mark of every row of the id, and the
        // preview of those the message is newer for, in one statement: each
        // row is rewritten once.
        QStringList sets;
        if (change.unread != UnreadChange::None) sets << unreadAssignment(change.unread);
        if (change.mention != 0) sets << QStringLiteral("atType=%1").arg(change.mention);
        sets << previewWhenNewer();
        runUpdate(QStringLiteral("UPDATE friend SET %1 WHERE userId=?7").arg(sets.join(QLatin1Char(','))), values);
        return true;
    };
    auto db = FDBDatabase::shared();
    if (db->transactionDepth() > 0) write();
    else db->FDB_inTransaction(write);
}

// The row updates of the messages of one transaction level, written when
// the database settles them (see FDBDatabase::addPendingWrite).
struct PendingRows final : FDBPendingWrite {
    JXLastMessageBatch batch{0};
    PendingRows() { batch.setKeepsCopies(true); }
    // Let go unsettled, the level was rolled back: its messages are not
    // stored, so neither are their rows' updates.
    ~PendingRows() override { batch.discard(); }
    void settle() override { batch.flush(); }
};

} // namespace

void JXMessageObject::updateUserLastMessage(uint countAsUnread) {
    auto db = FDBDatabase::shared();
    if (db->transactionDepth() == 0) {
        writeLastMessage(*this, countAsUnread);
        return;
    }
    // Inside a transaction the row updates of a run of messages are put off
    // and written together: each row read once and its preview (the record's
    // JSON form) written once, whatever the number of messages.
    auto pending = db->pendingWrite<PendingRows>();
    if (!pending) {
        pending = std::make_shared<PendingRows>();
        db->addPendingWrite(pending);
    }
    const auto self = weak_from_this().lock();
    if (!self) {
        // A record on the stack cannot be held: its row is written now
        // (after what is pending, which its statements settle).
        writeLastMessage(*this, countAsUnread);
        return;
    }
    {
        FDBDatabase::KeepsPending keep; // the batch's own reads
        pending->batch.add(self, countAsUnread);
    }
    // A batch that stepped aside was settled on the way out of the slot.
    if (db->pendingWrite<PendingRows>() != pending) pending->batch.flush();
}

// --- many messages at once ------------------------------------------------------

namespace {

// Whether "timeSend ISNULL OR timeSend=0 OR timeSend<=?" holds for a stored
// value and the bound send time. The column has no type: a text or bytes
// value is neither 0 nor below a number.
bool previewApplies(const QVariant& stored, const QVariant& sent) {
    if (!stored.isValid()) return true;
    long double now = 0;
    if (stored.typeId() == QMetaType::LongLong) now = stored.toLongLong();
    else if (stored.typeId() == QMetaType::Double) now = stored.toDouble();
    else return false;
    if (now == 0) return true;
    if (!sent.isValid()) return false;
    return now <= static_cast<long double>(sent.toDouble());
}

} // namespace

struct JXLastMessageBatch::State {
    // A row whose preview the batch follows.
    struct Target {
        int rows = 0;             // rows holding the id (the batch follows exactly one)
        QVariant timeSend;        // as stored, then as the skipped updates would leave it
        std::shared_ptr<JXMessageObject> winner; // the message the preview ends with (or its copy)
        bool aggregate = false;   // ... in the creator aggregate's form
        QVariant sent;
    };
    // A conversation's unread count and mention mark.
    struct Conversation {
        std::optional<RowState> row;
        bool set = false;         // unReadMsgs=count, else ifnull(unReadMsgs,0)+count
        qint64 count = 0;
        bool touched = false;
        int mention = 0;
    };
    bool keepsCopies = false;
    QList<QString> order;
    QHash<QString, Conversation> conversations;
    QHash<QString, Target> targets;

    Target& target(const QString& id) {
        auto it = targets.find(id);
        if (it != targets.end()) return it.value();
        Target t;
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT timeSend FROM friend WHERE userId=?"), {id});
        t.rows = rows ? int(rows->size()) : -1;
        if (t.rows == 1) t.timeSend = rows->first().value(QStringLiteral("timeSend"));
        if (!order.contains(id)) order << id;
        return targets.insert(id, t).value();
    }

    void propose(Target& t, const std::shared_ptr<JXMessageObject>& m, bool aggregate, const QVariant& sent) {
        if (t.rows != 1 || !previewApplies(t.timeSend, sent)) return;
        t.timeSend = sent;
        t.winner = keepsCopies ? std::make_shared<JXMessageObject>(*m) : m;
        t.aggregate = aggregate;
        t.sent = sent;
    }
};

JXLastMessageBatch::JXLastMessageBatch(uint countAsUnread) : m_countAsUnread(countAsUnread), d(new State) {}

JXLastMessageBatch::~JXLastMessageBatch() {
    flush();
}

void JXLastMessageBatch::discard() {
    auto next = std::make_unique<State>();
    next->keepsCopies = d->keepsCopies;
    d = std::move(next);
}

void JXLastMessageBatch::setKeepsCopies(bool copies) {
    d->keepsCopies = copies;
}

void JXLastMessageBatch::add(const std::shared_ptr<JXMessageObject>& message) {
    add(message, m_countAsUnread);
}

void JXLastMessageBatch::add(const std::shared_ptr<JXMessageObject>& message, uint countAsUnread) {
    if (!message) return;
    JXMessageObject& m = *message;
    if (!m.isVisible() && !m.isAddFriendMsg()) return;
    const QString key = m.sessionId();
    if (key.isEmpty()) return;
    auto it = d->conversations.find(key);
    if (it == d->conversations.end()) {
        it = d->conversations.insert(key, State::Conversation{readRow(key)});
        if (!d->order.contains(key)) d->order << key;
    }
    if (!it->row) return; // rows are made elsewhere, never here
    const RowState row = *it->row;

    // A preview the batch cannot follow on its own (the id held by several
    // rows) is written as the single update writes it, in its turn.
    auto stepAside = [&] {
        flush();
        writeLastMessage(*message, countAsUnread);
    };
    if (d->target(key).rows != 1) return stepAside();
    const RowChange change = decideRowChange(m, key, row, countAsUnread);
    if (change.aggregate && d->target(kCreatorAggregate).rows > 1) return stepAside();

    State::Conversation& c = d->conversations[key];
    switch (change.unread) {
    case UnreadChange::None: break;
    case UnreadChange::Zero: c.touched = c.set = true; c.count = 0; break;
    case UnreadChange::One: c.touched = c.set = true; c.count = 1; break;
    case UnreadChange::Increment: c.touched = true; c.count += 1; break;
    }
    if (change.mention != 0) c.mention = change.mention;
    if (change.aggregate) d->propose(d->target(kCreatorAggregate), message, true, change.sent);
    d->propose(d->target(key), message, false, change.sent);
}

void JXLastMessageBatch::flush() {
    if (d->order.isEmpty()) return;
    std::unique_ptr<State> next = std::make_unique<State>();
    next->keepsCopies = d->keepsCopies;
    const std::unique_ptr<State> done = std::exchange(d, std::move(next));
    FDBDatabase::shared()->FDB_inTransaction([&] {
        for (const QString& id : done->order) {
            const auto c = done->conversations.constFind(id);
            if (c != done->conversations.constEnd() && (c->touched || c->mention != 0)) {
                QStringList sets;
                if (c->touched)
                    sets << (c->set ? QStringLiteral("unReadMsgs=%1").arg(c->count)
                                    : QStringLiteral("unReadMsgs=ifnull(unReadMsgs,0)+%1").arg(c->count));
                if (c->mention != 0) sets << QStringLiteral("atType=%1").arg(c->mention);
                runUpdate(QStringLiteral("UPDATE friend SET %1 WHERE userId=?").arg(sets.join(QLatin1Char(','))), {id});
            }
            const auto t = done->targets.constFind(id);
            if (t != done->targets.constEnd() && t->winner) {
                const JXMessageObject& m = *t->winner;
                QVariantList values = previewValues(m, t->aggregate ? aggregatePreview(m) : rowText(m), t->sent);
                values << id;
                runUpdate(QStringLiteral("UPDATE friend SET ") + kPreviewColumns + QStringLiteral(" WHERE userId=?"),
                          values);
            }
        }
        return true;
    });
}

// --- lists of conversation rows ---------------------------------------------------

namespace {

// Hidden conversations are left out unless the hidden-chat password revealed them.
QString hiddenFilter() {
    return FMHiddenChats::isRevealed() ? QString() : QStringLiteral(" AND hideChatSwitch=0");
}

// The row's userId names the conversation that is never listed.
// `column` is the userId column's index, found at the first row.
bool isNeverListed(const FDBResultSet& row, int& column) {
    if (column < 0) column = row.columnNames().indexOf(QStringLiteral("userId"));
    return row.objectForColumnIndex(column).toString() == kNeverListed;
}

// Rows become records as they are read (see fetchMsgListOld).
QList<std::shared_ptr<FMUserModel>> userModels(const QString& sql, const QVariantList& values, bool skipNeverListed) {
    QList<std::shared_ptr<FMUserModel>> out;
    int userIdColumn = -1;
    FDBRows::enumerate<FMUserModel>(sql, values, [&](std::shared_ptr<FMUserModel> u, const FDBResultSet& row) {
        if (skipNeverListed && isNeverListed(row, userIdColumn)) return;
        out << std::move(u);
    });
    return out;
}

const QString kListedRows = QStringLiteral(
    "SELECT * FROM friend WHERE ((userType=0 AND status==2) OR userType=6 OR userType=10 OR userId=?)%1 "
    "AND LENGTH(content)>0");

} // namespace

QList<std::shared_ptr<JXMsgAndUserObject>> FDBServer::fetchMsgListOld() {
    const QString base = kListedRows.arg(hiddenFilter());
    QList<std::shared_ptr<JXMsgAndUserObject>> out;
    // Rows are turned into records as they are read: holding every row's
    // column map first costs more than the mapping itself.
    int userIdColumn = -1; // both statements select the same columns
    int lastMessageColumn = -2;
    const FMUserModel proto;
    const auto item = [&](const FDBRowPlan& plan, sqlite3_stmt* stmt, const FDBResultSet& row) {
        if (isNeverListed(row, userIdColumn)) return;
        auto user = std::make_shared<FMUserModel>();
        plan.fill(*user, stmt);
        if (auto readable = FMStoreDecryption::get().decryptPreview(user)) user = readable;
        // The message of an unchanged last message is copied from the one
        // read before (FMStoredJSON), else read from the row's map.
        if (lastMessageColumn == -2) lastMessageColumn = int(plan.columns().indexOf(QStringLiteral("lastMessage")));
        QByteArrayView stored;
        if (lastMessageColumn >= 0 && sqlite3_column_type(stmt, lastMessageColumn) == SQLITE_TEXT) {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, lastMessageColumn));
            stored = QByteArrayView(bytes, sqlite3_column_bytes(stmt, lastMessageColumn));
        }
        auto message = FMStoredJSON::lastMessageRecord(stored, user->lastMessage);
        out << JXMsgAndUserObject::unionWithMessage(std::move(message), std::move(user));
    };
    FDBRows::step(base + QStringLiteral(" AND openTopChatTime>0 ORDER BY timeSend DESC"), {kCreatorAggregate}, proto,
                  item);
    FDBRows::step(base + QStringLiteral("  AND (openTopChatTime=0 OR openTopChatTime ISNULL) ORDER BY timeSend DESC"),
                  {kCreatorAggregate}, proto, item);
    return out;
}

QList<std::shared_ptr<FMUserModel>> FDBServer::fetchMsgList() {
    return userModels(kListedRows.arg(hiddenFilter()) + QStringLiteral(" ORDER BY openTopChatTime DESC, timeSend DESC"),
                      {kCreatorAggregate}, true);
}

QList<std::shared_ptr<FMUserModel>> FDBServer::fetchFriendList() {
    return userModels(QStringLiteral("SELECT * FROM friend WHERE (userType=0 AND status=2)%1 "
                                     "ORDER BY status DESC, timeCreate DESC")
                          .arg(hiddenFilter()),
                      {}, false);
}

QList<std::shared_ptr<FMUserModel>> FDBServer::fetchFriendAndSystemFriendList() {
    return userModels(QStringLiteral("SELECT * FROM friend WHERE ((userType=0 AND status=2) OR userType=6)%1 "
                                     "ORDER BY status DESC, timeCreate DESC")
                          .arg(hiddenFilter()),
                      {}, false);
}

// The person's read marks: now, or once a file another process holds is
// free (in a later session when this one ends first).
void FDBServer::clearUnRead(const QString& userId) {
    if (userId.isEmpty()) return;
    FMKeptAction mark;
    mark.kind = FMKeptAction::Kind::ClearUnread;
    mark.conversation = userId;
    FDBLockWait::Write w;
    w.action = mark;
    FDBDatabase::shared()->lockWait().write(std::move(w));
}

bool FDBServer::clearUnReadNow(const QString& userId) {
    FMUserModel row;
    row.userId = userId;
    row.unReadMsgs = 0;
    row.atType = 0;
    if (row.FDB_updateWithKeys({QStringLiteral("unReadMsgs"), QStringLiteral("atType")}))
        FMChangeHub::postConversation(userId, FMConversationUpdate::Unread);
    return true;
}

void FDBServer::setUnReadMsgs(const QString& userId, qint64 count) {
    if (userId.isEmpty()) return;
    FMKeptAction mark;
    mark.kind = FMKeptAction::Kind::SetUnread;
    mark.conversation = userId;
    mark.time = double(count);
    FDBLockWait::Write w;
    w.action = mark;
    FDBDatabase::shared()->lockWait().write(std::move(w));
}

bool FDBServer::setUnReadMsgsNow(const QString& userId, qint64 count) {
    FMUserModel row;
    row.userId = userId;
    row.unReadMsgs = int(count);
    if (row.FDB_updateWithKeys({QStringLiteral("unReadMsgs")}))
        FMChangeHub::postConversation(userId, FMConversationUpdate::Unread);
    return true;
}

bool FDBServer::previewLastStoredMsg(const QString& key, bool onlyWithMessage) {
    if (key.isEmpty() || !readRow(key)) return false;
    const QString table = FDBTableName::messageTable(key);
    std::shared_ptr<JXMessageObject> last;
    if (!table.isEmpty() && FDBModel::tableExists(table)) {
        // Newest first, up to the first one a conversation row shows.
        FDBDatabase::shared()->FDB_enumerateQuery(
            QStringLiteral("SELECT * FROM %1 WHERE ifnull(isDelete,0)=0 AND type<>26 "
                           "ORDER BY timeSend DESC, messageNo DESC LIMIT 50")
                .arg(FDBTableName::quoted(table)),
            {}, [&](const QVariantMap& row) {
                if (last) return;
                auto m = std::make_shared<JXMessageObject>();
                m->fromRs(row);
                if (m->isVisible() || m->isAddFriendMsg()) last = m;
            });
    }
    if (!last) {
        if (onlyWithMessage) return false;
        auto row = FDBModel::FDB_read<FMUserModel>(key);
        if (!row) return false;
        FDBMessageErase::blankPreview(*row);
        return row->FDB_updateWithKeys({QStringLiteral("type"), QStringLiteral("content"), QStringLiteral("lastMessage")});
    }
    const QVariant sent = last->timeSend.isValid() ? QVariant(last->timeSend.toDouble()) : QVariant();
    QVariantList values = previewValues(*last, rowText(*last), sent);
    values << key;
    return runUpdate(QStringLiteral("UPDATE friend SET ") + kPreviewColumns + QStringLiteral(" WHERE userId=?"), values);
}

bool FDBServer::deleteUserAndMsgs(const QString& userId) {
    if (userId.isEmpty()) return false;
    // One transaction: what a burnt message left in the log is purged at its
    // commit, after the row's last write too.
    FDBDatabase::shared()->FDB_inTransaction([&userId] {
        deleteAllMsg(userId, 0);
        // The row is also the person's or group's own record (name, remark,
        // settings, membership): only what made it a conversation goes.
        // Without a preview the list leaves it out, and the next message
        // lists it again.
        if (FDBModel::tableExists(FDBSharedTables::friendTableName()))
            FDBDatabase::shared()->FDB_executeUpdate(
                QStringLiteral("UPDATE friend SET content='',type=NULL,timeSend=NULL,lastMsgId=NULL,"
                               "lastMsgEncryptType=0,lastMessage=NULL,unReadMsgs=0,atType=0 WHERE userId=?"),
                {userId});
        return true; // each write stands as before, whatever the other did
    });
    // Gone from the list: a chat showing it covers itself.
    FMChangeHub::postConversation(userId, FMConversationUpdate::Removed);
    return true;
}
