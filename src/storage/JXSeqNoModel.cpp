#include "storage/JXSeqNoModel.h"

#include "foundation/FMLog.h"
#include "storage/FDBDatabase.h"

#include <utility>

namespace {

QString textOf(const QVariant& v) { return (!v.isValid() || v.isNull()) ? QString() : v.toString(); }

JXSeqNoModel fromRow(const QVariantMap& row) {
    JXSeqNoModel m;
    m.userId = textOf(row.value(QStringLiteral("userId")));
    m.maxSeqNo = textOf(row.value(QStringLiteral("maxSeqNo")));
    m.loseSeqNos = textOf(row.value(QStringLiteral("loseSeqNos")));
    const QString room = textOf(row.value(QStringLiteral("roomId")));
    m.isGroup = !room.isEmpty();
    return m;
}

bool write(const char* column, const QString& value, const QString& userId) {
    QString error;
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("update friend set %1=? where userId=?").arg(QLatin1String(column)), {value, userId}, &error);
    if (!ok) qCWarning(lcStorage) << "sequence record not written:" << error;
    return ok;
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

bool JXSeqNoModel::updateMaxSeqNo() const { return write("maxSeqNo", maxSeqNo, userId); }
bool JXSeqNoModel::updateLoseSeqNos() const { return write("loseSeqNos", loseSeqNos, userId); }

QStringList JXSeqNoModel::loseList() const { return loseSeqNos.split(QLatin1Char(','), Qt::SkipEmptyParts); }

void JXSeqNoModel::setLoseList(const QStringList& list) { loseSeqNos = list.join(QLatin1Char(',')); }

void JXLastListWindow::noteLiveMessage(const QString& conversationId, bool isGroup) {
    if (!isGetLastList || isGroup || conversationId.isEmpty()) return;
    if (!receiveMsgUserIds.contains(conversationId)) receiveMsgUserIds << conversationId;
}

QStringList JXLastListWindow::close() {
    isGetLastList = false;
    return std::exchange(receiveMsgUserIds, {});
}
