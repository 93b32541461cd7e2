// Class-level reads over the conversation tables, expiry and single deletes.

#include "foundation/FMLog.h"
#include "storage/FDBServer.h"
#include "storage/FMBurntFiles.h"
#include "storage/FDBRowPlan.h"

#include "storage/FMUserModel.h"
#include "foundation/TimeUtil.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBMessageErase.h"
#include "storage/FDBMessageRow.h"
#include "storage/FDBModel.h"
#include "storage/FDBTableName.h"
#include "storage/FMMessageManager.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageObject_p.h"
#include "storage/FMStoreChanges.h"

#include <QDebug>
#include <algorithm>
#include <limits>

namespace {

QString q(const QString& identifier) {
    return FDBTableName::quoted(identifier);
}

// The conversation's table when the key names one and the table exists.
QString existingTable(const QString& key) {
    if (key.isEmpty()) return {};
    const QString table = FDBTableName::messageTable(key);
    return FDBModel::tableExists(table) ? table : QString();
}

QVariant boundCount(quint64 n) {
    return qint64(std::min<quint64>(n, quint64(std::numeric_limits<qint64>::max())));
}

// The JSON mapping reads the receive and read times as date texts; the table
// holds them as seconds, which are taken over here so they survive a read.
void takeStoredDates(JXMessageObject& message, const QVariantMap& row) {
    for (auto [name, member] : {std::pair{"timeReceive", &JXMessageObject::timeReceive},
                                std::pair{"readTime", &JXMessageObject::readTime}}) {
        const QVariant n = JXMessageValues::numberValue(row.value(QLatin1String(name)));
        if (n.isValid()) message.*member = n.toDouble();
    }
}

// A row by the record's dictionary mapping.
std::shared_ptr<JXMessageObject> messageFromRow(const QVariantMap& row) {
    auto message = std::make_shared<JXMessageObject>();
    message->setFromJSON(row);
    takeStoredDates(*message, row);
    return message;
}

// Rows become records as they are read (FDBRowPlan); the stored dates are
// taken over from their columns as messageFromRow does.
FDBServer::Messages messagesFrom(const QString& sql, const QVariantList& values) {
    FDBServer::Messages out;
    int dateColumns[2] = {-2, -2};
    FDBRows::enumerate<JXMessageObject>(sql, values, [&](std::shared_ptr<JXMessageObject> message, const FDBResultSet& row) {
        if (dateColumns[0] == -2) {
            dateColumns[0] = row.columnNames().indexOf(QStringLiteral("timeReceive"));
            dateColumns[1] = row.columnNames().indexOf(QStringLiteral("readTime"));
        }
        for (int i = 0; i < 2; ++i) {
            if (dateColumns[i] < 0) continue;
            const QVariant n = JXMessageValues::numberValue(row.objectForColumnIndex(dateColumns[i]));
            if (n.isValid()) message.get()->*(i == 0 ? &JXMessageObject::timeReceive : &JXMessageObject::readTime) = n.toDouble();
        }
        out << std::move(message);
    });
    return out;
}

std::shared_ptr<JXMessageObject> firstMessage(const QString& sql, const QVariantList& values) {
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(sql, values);
    if (!rows || rows->isEmpty()) return nullptr;
    return messageFromRow(rows->first());
}

bool runUpdate(const QString& sql, const QVariantList& values = {}) {
    QString error;
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(sql, values, &error);
    if (!ok && !error.isEmpty()) qCWarning(lcStorage).noquote() << "FDBServer error :" << error;
    return ok;
}

} // namespace

namespace {

// Makes one index of a conversation table once per table and connection:
// recorded beside the tables the connection has made sure of (a new
// connection checks again; "/" never occurs in a table name). Every index
// made changes the schema, which costs SQLite a pass over the whole schema:
// with thousands of conversations an index is only made where it serves.
bool ensureIndex(const QString& table, const QString& suffix, const QString& definition,
                 const QString& replaces = QString()) {
    if (table.isEmpty()) return false;
    auto database = FDBDatabase::shared();
    const QString marker = table + QLatin1Char('/') + suffix;
    if (database->isKnownTable(marker)) return true;
    if (!replaces.isEmpty())
        database->FDB_executeUpdate(
            QStringLiteral("DROP INDEX IF EXISTS %1").arg(q(table + QLatin1Char('_') + replaces)));
    const bool made = database->FDB_executeUpdate(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 %3")
                                                      .arg(q(table + QLatin1Char('_') + suffix), q(table), definition));
    if (made) database->rememberTable(marker);
    return made;
}

} // namespace

void FDBServer::ensurePageIndex(const QString& table) {
    // History pages walk this index newest first and stop after the page:
    // no sort of the whole conversation, no visit of skipped rows' data.
    // Equal send times follow the server's numbering, which both sides of a
    // conversation share, before the order rows were stored in.
    ensureIndex(table, QStringLiteral("order"),
                QStringLiteral("(timeSend, ifnull(seqNo,0), messageNo) WHERE type<>26 AND isDelete=0"),
                QStringLiteral("page"));
}

void FDBServer::ensureExpiryIndex(const QString& table) {
    // Expiry looks only at the few rows that can expire; the sweep looks
    // only at the tables that have this index.
    ensureIndex(table, QStringLiteral("expiry"), QStringLiteral("(deleteTime) WHERE deleteTime>0"));
}

bool FDBServer::ensureMessageIdIndex(const QString& table) {
    return ensureIndex(table, QStringLiteral("messageId"), QStringLiteral("(messageId)"));
}

void FDBServer::ensureNumberIndex(const QString& table) {
    ensureIndex(table, QStringLiteral("number"), QStringLiteral("(seqNo, timeSend) WHERE seqNo>0"));
}

void FDBServer::ensureMessageIndexes(const QString& table) {
    ensurePageIndex(table);
    ensureExpiryIndex(table);
}

FDBServer::Messages FDBServer::fetchMessageListWithUser(const QString& key, quint64 limitStart, quint64 limitEnd) {
    const QString table = existingTable(key);
    if (table.isEmpty()) return {};
    ensurePageIndex(table);
    Messages list = messagesFrom(QStringLiteral("SELECT * FROM %1 WHERE type<>26 AND isDelete=0 ORDER BY timeSend "
                                                "DESC,ifnull(seqNo,0) DESC,messageNo DESC LIMIT ?,?")
                                     .arg(q(table)),
                                 {boundCount(limitStart), boundCount(limitEnd)});
    for (auto& message : list) message = FMMessageManager::getMsgBeforeShow(message);
    std::reverse(list.begin(), list.end());
    return list;
}

FDBServer::Messages FDBServer::fetchMessageListWithUser(const QString& key, const QVariant& beforeTimeSend,
                                                        const QVariant& beforeMessageNo, quint64 limit) {
    if (!beforeMessageNo.isValid() || beforeMessageNo.isNull()) return fetchMessageListWithUser(key, 0, limit);
    const QString table = existingTable(key);
    if (table.isEmpty() || limit == 0) return {};
    ensurePageIndex(table);
    const QString sql = QStringLiteral("SELECT * FROM %1 WHERE type<>26 AND isDelete=0 AND %2 ORDER BY timeSend "
                                       "DESC,ifnull(seqNo,0) DESC,messageNo DESC LIMIT ?");
    const bool timed = beforeTimeSend.isValid() && !beforeTimeSend.isNull();
    Messages list;
    if (timed) {
        // The anchor's number as stored: the one its row sorts by.
        const auto anchor = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT ifnull(seqNo,0) AS n FROM %1 WHERE messageNo=?").arg(q(table)),
            {beforeMessageNo.toLongLong()});
        const qint64 seq = anchor && !anchor->isEmpty() ? anchor->first().value(QStringLiteral("n")).toLongLong() : 0;
        list = messagesFrom(sql.arg(q(table), QStringLiteral("(timeSend,ifnull(seqNo,0),messageNo)<(?,?,?)")),
                            {beforeTimeSend.toDouble(), seq, beforeMessageNo.toLongLong(), boundCount(limit)});
    }
    // Rows without a send time sort below every timed row: they follow once
    // the timed ones run out.
    if (quint64(list.size()) < limit) {
        const qint64 below = timed ? std::numeric_limits<qint64>::max() : beforeMessageNo.toLongLong();
        list << messagesFrom(sql.arg(q(table), QStringLiteral("timeSend IS NULL AND messageNo<?")),
                             {below, boundCount(limit - quint64(list.size()))});
    }
    for (auto& message : list) message = FMMessageManager::getMsgBeforeShow(message);
    std::reverse(list.begin(), list.end());
    return list;
}

namespace {

// The first row of the message whose rest of the statement (after its key's
// condition) is `tail`.
std::shared_ptr<JXMessageObject> rowOfMessage(const FMMessageKey& message, const char* tail) {
    const QString table = existingTable(message.conversationId);
    if (table.isEmpty() || message.isEmpty()) return nullptr;
    return firstMessage(
        QStringLiteral("SELECT * FROM %1 WHERE %2 %3").arg(q(table), FDBMessageRow::where(), QLatin1String(tail)),
        FDBMessageRow::values(message));
}

} // namespace

std::shared_ptr<JXMessageObject> FDBServer::fetchMsgFromUserId(const FMMessageKey& message) {
    return rowOfMessage(message, "AND isDelete=0 LIMIT 1");
}

std::shared_ptr<JXMessageObject> FDBServer::fetchMsgRowFromUserId(const FMMessageKey& message) {
    // A live row before a tombstone, should both be kept.
    return rowOfMessage(message, "ORDER BY ifnull(isDelete,0) LIMIT 1");
}

std::shared_ptr<JXMessageObject> FDBServer::fetchLastMessageWithUser(const QString& key) {
    const QString table = existingTable(key);
    if (table.isEmpty()) return nullptr;
    return firstMessage(QStringLiteral("SELECT * FROM %1 WHERE type<>10 AND type<>26 AND isDelete=0 ORDER BY "
                                       "timeSend DESC,ifnull(seqNo,0) DESC,messageNo DESC LIMIT 0,1")
                            .arg(q(table)),
                        {});
}

std::shared_ptr<JXMessageObject> FDBServer::fetchLastMessageWithUser(const QString& key, double beforeOffTime) {
    const QString table = existingTable(key);
    if (table.isEmpty()) return nullptr;
    return firstMessage(QStringLiteral("SELECT * FROM %1 WHERE timeSend<? AND type<>10 AND type<>26 AND isDelete=0 "
                                       "ORDER BY timeSend DESC,ifnull(seqNo,0) DESC,messageNo DESC LIMIT 0,1")
                            .arg(q(table)),
                        {beforeOffTime});
}

double FDBServer::newestSendTime(const QString& key, double notAfter, const QString& excluded) {
    const QString table = existingTable(key);
    if (table.isEmpty()) return 0;
    // One step down the page index from `notAfter` where the conversation
    // has it (the statement names the index's own condition). Making it is
    // the caller's to decide: it changes the schema, a write.
    const QString sql = QStringLiteral("SELECT timeSend AS t FROM %1 WHERE type<>26 AND isDelete=0 AND timeSend<=?%2 "
                                       "ORDER BY timeSend DESC LIMIT 1")
                            .arg(q(table), excluded.isEmpty() ? QString() : QStringLiteral(" AND messageId<>?"));
    QVariantList values{notAfter};
    if (!excluded.isEmpty()) values << excluded;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(sql, values);
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("t")).toDouble() : 0.0;
}

QList<FDBServer::NumberedTime> FDBServer::numberedTimes(const QString& key, qint64 first, qint64 last) {
    const QString table = existingTable(key);
    if (table.isEmpty() || last < first) return {};
    ensureNumberIndex(table);
    // Each statement reads only the index's columns and names its own
    // condition (seqNo>0) after the bounds it is searched by: SQLite
    // searches by the first bound it is given.
    const auto read = [&table](const char* bounds, const char* order, const QVariantList& values) {
        return FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT seqNo AS n, timeSend AS t FROM %1 WHERE timeSend>0 AND %2 AND seqNo>0 ORDER BY %3")
                .arg(q(table), QLatin1String(bounds), QLatin1String(order)),
            values);
    };
    QList<NumberedTime> out;
    const auto take = [&out](const std::optional<QList<QVariantMap>>& rows) {
        if (!rows) return;
        for (const QVariantMap& row : *rows)
            out << NumberedTime{row.value(QStringLiteral("n")).toLongLong(), row.value(QStringLiteral("t")).toDouble()};
    };
    take(read("seqNo<?", "seqNo DESC LIMIT 1", {first}));
    take(read("seqNo>=? AND seqNo<=?", "seqNo", {first, last}));
    take(read("seqNo>?", "seqNo LIMIT 1", {last}));
    return out;
}

qint64 FDBServer::fetchAllCanUnReadMsgCount(const QString& key, double startTime, double endTime) {
    const QString table = existingTable(key);
    if (table.isEmpty()) return 0;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT count(*) AS n FROM %1 WHERE timeSend>? AND timeSend<=? AND isDelete=0").arg(q(table)),
        {startTime, endTime});
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : 0;
}

FDBServer::Messages FDBServer::fetchAllFileMessagesList(const QString& key) {
    const QString table = existingTable(key);
    if (table.isEmpty()) return {};
    Messages out;
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT * FROM %1 WHERE (type=2 OR type=6 OR type=7 OR type=9) AND isDelete=0 ORDER BY "
                       "timeSend DESC,messageNo DESC")
            .arg(q(table)),
        {}, [&out](const QVariantMap& row) {
            auto message = std::make_shared<JXMessageObject>();
            message->fromDictionary(row);
            takeStoredDates(*message, row);
            out << message;
        });
    return out;
}

bool FDBServer::removeExpiredMsg(const QString& key) {
    const QString table = existingTable(key);
    if (table.isEmpty()) return true;
    // Rows stored before their table had the index are found from now on.
    ensureExpiryIndex(table);
    const double now = TimeUtil::now();

    bool previewOk = true;
    if (auto row = FDBModel::FDB_read<FMUserModel>(key)) {
        const QString lastId = row->lastMessage.value(QStringLiteral("messageId")).toString();
        if (!lastId.isEmpty()) {
            // The previewed message itself, not another sender's of its id
            // (a preview stored without its sender: the first of the id).
            const QVariant lastFrom = row->lastMessage.value(QStringLiteral("fromUserId"));
            const auto last =
                lastFrom.isValid()
                    ? firstMessage(QStringLiteral("SELECT * FROM %1 WHERE %2 AND isDelete=0 LIMIT 1")
                                       .arg(q(table), FDBMessageRow::where()),
                                   FDBMessageRow::values(lastFrom.toString(), lastId))
                    : firstMessage(QStringLiteral("SELECT * FROM %1 WHERE messageId=? AND isDelete=0 LIMIT 1").arg(q(table)),
                                   {lastId});
            if (last && last->deleteTime() > 0 && last->deleteTime() < now) {
                FDBMessageErase::blankPreview(*row); // the unread count stays
                previewOk = row->FDB_updateWithKeys(
                    {QStringLiteral("type"), QStringLiteral("content"), QStringLiteral("lastMessage")});
            }
        }
    }
    const Messages burnt = burnMessagesWhere(table, QStringLiteral("deleteTime>0 AND deleteTime<?"), {now});
    const bool removed =
        runUpdate(QStringLiteral("DELETE FROM %1 WHERE deleteTime>0 AND deleteTime<?").arg(q(table)), {now});
    if (removed) {
        FDBDatabase::shared()->purgeErased();
        FMBurntMessages::erase(burnt);
    }
    return removed && previewOk;
}

QStringList FDBServer::expiringTables() {
    QStringList out;
    // Rows that can expire are stored through the insert, which gives their
    // table the expiry index: the tables without one have nothing to expire.
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE type='index' AND name=tbl_name||'_expiry' AND "
                       "tbl_name LIKE 'msg\\_%' ESCAPE '\\'"));
    if (!rows) return out;
    for (const QVariantMap& r : *rows) {
        const QString name = r.value(QStringLiteral("tbl_name")).toString();
        if (FDBTableName::messageTable(name.mid(4)) == name) out << name; // a conversation of ours
    }
    return out;
}

bool FDBServer::holdsExpired(const QString& table) {
    if (FDBTableName::messageTable(table.mid(4)) != table) return false;
    const auto due = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT 1 FROM %1 WHERE deleteTime>0 AND deleteTime<? LIMIT 1").arg(q(table)),
        {TimeUtil::now()});
    return due && !due->isEmpty();
}

bool FDBServer::removeExpiredFromTable(const QString& table, QString* key) {
    const QString conversation = table.mid(4);
    if (!holdsExpired(table)) return false;
    if (!removeExpiredMsg(conversation)) return false;
    if (key) *key = conversation;
    return true;
}

QStringList FDBServer::removeAllExpiredMsg() {
    QStringList keys;
    for (const QString& table : expiringTables()) {
        QString key;
        if (removeExpiredFromTable(table, &key)) keys << key;
    }
    return keys;
}

bool FDBServer::deleteMsgId(const FMMessageKey& message) {
    const QString& key = message.conversationId;
    const QString& msgId = message.messageId;
    const QString table = existingTable(key);
    if (table.isEmpty() || msgId.isEmpty()) return false;
    const QString where = FDBMessageRow::where();
    const QVariantList values = FDBMessageRow::values(message);
    const Messages burnt = burnMessagesWhere(table, where, values);
    const bool ok = runUpdate(
        QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(q(table), FDBMessageErase::assignments(table), where), values);
    if (!ok) return false;
    // The conversation row no longer shows it: the message before it, if any.
    if (const auto row = FDBModel::FDB_read<FMUserModel>(key);
        row && (row->lastMsgId == msgId || row->lastMessage.value(QStringLiteral("messageId")).toString() == msgId))
        previewLastStoredMsg(key);
    // Its words and files go before anyone hears of it: nothing left to find.
    if (!burnt.isEmpty()) FDBDatabase::shared()->purgeErased();
    FMBurntMessages::erase(burnt);
    FMStoreChanges::messageDeleted(message);
    return true;
}

FDBServer::Messages FDBServer::burnMessagesWhere(const QString& table, const QString& where, const QVariantList& values) {
    if (table.isEmpty() || where.isEmpty() || !FDBModel::tableExists(table)) return {};
    return messagesFrom(QStringLiteral("SELECT * FROM %1 WHERE ifnull(isReadDel,0)<>0 AND ifnull(isDelete,0)=0 AND (%2)")
                            .arg(q(table), where),
                        values);
}
