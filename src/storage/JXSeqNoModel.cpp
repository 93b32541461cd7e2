/*
 * Loads and stores a conversation's sequence record in two columns of table friend, and keeps the
 * set of conversations heard from while the recent list is awaited. Outside a transaction an
 * update goes straight to the database; inside one it waits in PendingSeqWrites until settle()
 * writes one statement per conversation. Updates of the same transaction level share the waiting
 * rows, and the last value given to a column wins.
 */
#include "storage/JXSeqNoModel.h"

#include "foundation/FMLog.h"
#include "storage/FDBDatabase.h"

#include <utility>

namespace {

QString textOf(const QVariant& v) { return (!v.isValid() || v.isNull()) ? QString() : v.toString(); }

// The pull state and maxTime keep their defaults, as the queries fetch no such values. A NULL
// roomId becomes empty text, so the row counts as one-to-one.
JXSeqNoModel fromRow(const QVariantMap& row) {
    JXSeqNoModel m;
    m.userId = textOf(row.value(QStringLiteral("userId")));
    m.maxSeqNo = textOf(row.value(QStringLiteral("maxSeqNo")));
    m.loseSeqNos = textOf(row.value(QStringLiteral("loseSeqNos")));
    const QString room = textOf(row.value(QStringLiteral("roomId")));
    m.isGroup = !room.isEmpty();
    return m;
}

bool runWrite(const QString& sql, const QVariantList& values) {
    QString error;
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(sql, values, &error);
    if (!ok) qCWarning(lcStorage) << "sequence record not written:" << error;
    return ok;
}

// The sequence records written in one transaction level: each row once, with
// the last values its columns were given, when the database settles them.
struct PendingSeqWrites final : FDBPendingWrite {
    // An empty optional means the column was not given and stays out of the statement; one that
    // holds empty text does overwrite the column.
    struct Row {
        std::optional<QString> maxSeqNo;
        std::optional<QString> loseSeqNos;
    };
    QList<QString> order;
    QHash<QString, Row> rows;

    void settle() override {
        for (const QString& userId : std::as_const(order)) {
            const Row& r = rows[userId];
            QStringList sets;
            QVariantList values;
            if (r.maxSeqNo) {
                sets << QStringLiteral("maxSeqNo=?");
                values << *r.maxSeqNo;
            }
            if (r.loseSeqNos) {
                sets << QStringLiteral("loseSeqNos=?");
                values << *r.loseSeqNos;
            }
            // The id goes last because its placeholder follows the set list. That list is not
            // empty, since write() fills a column whenever it adds a row.
            values << userId;
            runWrite(QStringLiteral("update friend set %1 where userId=?").arg(sets.join(QLatin1Char(','))), values);
        }
    }
};

// Outside a transaction the column is written at once; inside one the
// write is put off, so a turn of messages writes each record once.
bool write(std::optional<QString> PendingSeqWrites::Row::*column, const char* name, const QString& value,
           const QString& userId) {
    // column and name must stand for the same column: the first picks the slot used inside a
    // transaction, the second goes into the SQL outside one.
    auto db = FDBDatabase::shared();
    if (db->transactionDepth() == 0)
        return runWrite(QStringLiteral("update friend set %1=? where userId=?").arg(QLatin1String(name)),
                        {value, userId});
    auto pending = db->pendingWrite<PendingSeqWrites>();
    if (!pending) {
        pending = std::make_shared<PendingSeqWrites>();
        db->addPendingWrite(pending);
    }
    auto it = pending->rows.find(userId);
    // order takes each id once. Maximum numbers 5, 6 and 7 for one conversation thus leave a
    // single row holding 7.
    if (it == pending->rows.end()) {
        pending->order << userId;
        it = pending->rows.insert(userId, {});
    }
    (*it).*column = value;
    return true;
}

} // namespace

std::optional<JXSeqNoModel> JXSeqNoModel::read(const QString& userId) {
    if (userId.isEmpty()) return std::nullopt;
    auto db = FDBDatabase::shared();
    if (!db->isExistTable(QStringLiteral("friend"))) return std::nullopt;
    const auto rows = db->FDB_executeQuery(
        QStringLiteral("select userId, roomId, maxSeqNo, loseSeqNos from friend where userId=? limit 1"), {userId});
    if (!rows || rows->isEmpty()) return std::nullopt;
    return fromRow(rows->first());
}

QList<JXSeqNoModel> JXSeqNoModel::getLoseSeqNoUsers() {
    QList<JXSeqNoModel> out;
    auto db = FDBDatabase::shared();
    if (!db->isExistTable(QStringLiteral("friend"))) return out;
    db->FDB_enumerateQuery(
        QStringLiteral("select userId, roomId, maxSeqNo, loseSeqNos from friend where length(loseSeqNos)>0"), {},
        [&](const QVariantMap& row) { out << fromRow(row); });
    return out;
}

bool JXSeqNoModel::updateMaxSeqNo() const {
    return write(&PendingSeqWrites::Row::maxSeqNo, "maxSeqNo", maxSeqNo, userId);
}
bool JXSeqNoModel::updateLoseSeqNos() const {
    return write(&PendingSeqWrites::Row::loseSeqNos, "loseSeqNos", loseSeqNos, userId);
}

// Skipping empty parts makes an empty column an empty list, not a list of one empty text; "5,,7"
// gives 5 and 7.
QStringList JXSeqNoModel::loseList() const { return loseSeqNos.split(QLatin1Char(','), Qt::SkipEmptyParts); }

void JXSeqNoModel::setLoseList(const QStringList& list) { loseSeqNos = list.join(QLatin1Char(',')); }

void JXLastListWindow::noteLiveMessage(const QString& conversationId, bool isGroup) {
    if (!isGetLastList || isGroup || conversationId.isEmpty()) return;
    receiveMsgUserIds.insert(conversationId);
}

// Hands over the set and leaves an empty one, so the next window starts without old ids. With the
// flag down, noteLiveMessage() adds nothing.
QSet<QString> JXLastListWindow::close() {
    isGetLastList = false;
    return std::exchange(receiveMsgUserIds, {});
}
