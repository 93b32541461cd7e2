// Groups, their member tables and their shared-file tables.

#include "foundation/FMChanges.h"
#include "foundation/FMLog.h"
#include "storage/FDBServer.h"
#include "storage/FDBRowPlan.h"

#include "storage/FMSharedFileModel.h"
#include "storage/FMUserModel.h"
#include "foundation/FMNotification.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBMessageErase.h"
#include "storage/FDBModel.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/FMStoreChanges.h"

#include <QDebug>
#include <QHash>
#include <QSet>

namespace {

QString q(const QString& identifier) {
    return FDBTableName::quoted(identifier);
}

// One statement that returns no rows; a failure is logged.
bool runUpdate(const QString& sql, const QVariantList& values = {}) {
    QString error;
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(sql, values, &error);
    if (!ok && !error.isEmpty()) qCWarning(lcStorage).noquote() << "FDBServer error :" << error;
    return ok;
}

template <class T>
std::shared_ptr<T> recordFromRow(const QVariantMap& row) {
    auto record = std::make_shared<T>();
    record->FDB_setFromRow(FDBModel::FDB_decodeRow(record->modelMetaObject(), row));
    return record;
}

template <class T>
QList<std::shared_ptr<T>> fetchRecords(const QString& sql, const QVariantList& values = {}) {
    return FDBRows::read<T>(sql, values);
}

// A member id as the server sends it: a number (its decimal text) or a text.
QString memberId(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return value.toString();
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr || value.typeId() == QMetaType::QVariantMap ||
        value.typeId() == QMetaType::QVariantList)
        return {};
    const QVariant text = FMModel::coerce(value, QMetaType(QMetaType::QString));
    return text.isValid() ? text.toString() : QString();
}

} // namespace

QList<std::shared_ptr<FMUserModel>> FDBServer::fetchGroupList() {
    if (!FDBModel::tableExists(FDBSharedTables::friendTableName())) return {};
    return fetchRecords<FMUserModel>(QStringLiteral(
        "SELECT * FROM friend WHERE userType=10 AND groupStatus=0 AND hideChatSwitch=0 ORDER BY status DESC, "
        "timeCreate DESC"));
}

QList<FDBServer::MemberHead> FDBServer::readGroupMemberHeads(const QString& roomId) {
    const QString table = FDBTableName::groupMemberTable(roomId);
    if (table.isEmpty() || !FDBModel::tableExists(table)) return {};
    const bool withFriends = FDBModel::tableExists(FDBSharedTables::friendTableName());
    const QString remark = withFriends ? QStringLiteral("(SELECT f.remarkName FROM friend f WHERE f.userId = m.userId AND "
                                                        "length(f.remarkName) > 0 LIMIT 1)")
                                       : QStringLiteral("NULL");
    QList<MemberHead> out;
    auto rows = FDBDatabase::shared()->executeQuery(
        QStringLiteral("SELECT m.userId, m.userNickname, m.role, %1 FROM %2 m ORDER BY m.role ASC, m.rowid ASC")
            .arg(remark, q(table)));
    if (!rows) return out;
    while (rows->next()) {
        MemberHead head;
        head.userId = rows->objectForColumnIndex(0).toString();
        head.userNickname = rows->objectForColumnIndex(1).toString();
        head.role = rows->objectForColumnIndex(2).toInt();
        head.remarkName = rows->objectForColumnIndex(3).toString();
        out << std::move(head);
    }
    return out;
}

QList<std::shared_ptr<FMUserModel>> FDBServer::readGroupMemberList(const QString& roomId) {
    const QString table = FDBTableName::groupMemberTable(roomId);
    if (table.isEmpty() || !FDBModel::tableExists(table)) return {};
    const QString kRemark = QStringLiteral("fdb_friendRemark");
    // The friend remark comes with each member in the same statement (one
    // lookup per member through the index on friend.userId).
    const bool withFriends = FDBModel::tableExists(FDBSharedTables::friendTableName());
    const QString remark =
        withFriends ? QStringLiteral(", (SELECT f.remarkName FROM friend f WHERE f.userId = m.userId AND "
                                     "length(f.remarkName) > 0 LIMIT 1) AS %1")
                          .arg(kRemark)
                    : QString();
    QList<std::shared_ptr<FMUserModel>> out;
    // The remark is the last column; it is no column of the member table.
    FDBRows::enumerate<FMUserModel>(
        QStringLiteral("SELECT m.*%1 FROM %2 m ORDER BY m.role ASC, m.rowid ASC").arg(remark, q(table)), {},
        [&](std::shared_ptr<FMUserModel> member, const FDBResultSet& row) {
            member->roomId = roomId;
            if (withFriends) {
                const QVariant friendRemark = row.objectForColumnIndex(row.columnCount() - 1);
                if (friendRemark.typeId() == QMetaType::QString && !friendRemark.toString().isEmpty())
                    member->remarkName = friendRemark.toString();
            }
            out << std::move(member);
        });
    return out;
}

bool FDBServer::writeGroupMemberList(const QString& roomId, const QVariantList& membersDictArr) {
    if (roomId.isEmpty() || membersDictArr.isEmpty()) return true;
    const QString table = FDBTableName::groupMemberTable(roomId);
    if (table.isEmpty()) return true;
    auto database = FDBDatabase::shared();
    try {
        // All or nothing: a write that fails leaves the stored list as it was
        // (inside a caller's transaction too: this is a level of its own).
        // A stored list is announced (the group's Members change).
        const bool ok = database->FDB_inTransaction([&]() -> bool {
            if (!FDBSharedTables::createIfNeeded(table)) return false;
            // The stored members as they are (no friend remarks mixed in),
            // each with its stored column values, so an update writes only
            // the columns that change and no row is looked up before its write.
            QHash<QString, std::shared_ptr<FMUserModel>> byId;
            QHash<QString, FDBModel::StoredRow> storedRows;
            QStringList storedIds;
            const FMUserModel proto;
            std::optional<FDBModel::StoredRowReader> reader;
            FDBRows::step(QStringLiteral("SELECT * FROM %1").arg(q(table)), {}, proto,
                          [&](const FDBRowPlan& plan, sqlite3_stmt* stmt, const FDBResultSet& cursor) {
                              auto member = std::make_shared<FMUserModel>();
                              plan.fill(*member, stmt);
                              if (member->userId.isEmpty() || byId.contains(member->userId)) return;
                              if (!reader) reader.emplace(proto, cursor.columnNames());
                              storedRows.insert(member->userId, reader->read(stmt));
                              byId.insert(member->userId, member);
                              storedIds << member->userId;
                          });
            // A member's record from a dictionary of the list, made as a new
            // record is made from server JSON.
            auto fill = [&](FMUserModel& member, const QVariantMap& dictionary, const QString& id) {
                member.yy_modelSetWithDictionary(FMBaseModel::fm_processJsonBeforeToModel(dictionary));
                member.userId = id;
                member.roomId = roomId;
                member.setFDB_tableName(table);
            };
            QSet<QString> listed;
            // The members this list inserts, each with the dictionary it was made from.
            QHash<QString, QVariantMap> inserted;
            FDBModel::RowInserter inserter(proto, table);
            // New members are made one after the other in this one record:
            // nothing of one is kept once its row is written.
            std::optional<FMUserModel> fresh;
            // Members not stored are known absent (every stored key was read
            // above, in this transaction): inserted with no existence query.
            for (const QVariant& entry : membersDictArr) {
                if (entry.typeId() != QMetaType::QVariantMap) continue;
                const QVariantMap dictionary = entry.toMap();
                const QString id = memberId(dictionary.value(QStringLiteral("userId")));
                if (id.isEmpty()) continue; // no row can be keyed by it
                const bool again = listed.contains(id);
                listed.insert(id);
                std::shared_ptr<FMUserModel> member = byId.value(id);
                if (!member && again) {
                    // Listed twice: the record as its insert left it, merged below.
                    member = std::make_shared<FMUserModel>();
                    fill(*member, inserted.value(id), id);
                    byId.insert(id, member);
                }
                if (!member) {
                    fill(fresh.emplace(), dictionary, id);
                    if (!inserter.insert(*fresh)) return false;
                    inserted.insert(id, dictionary);
                    continue;
                }
                member->yy_modelSetWithDictionary(dictionary); // only the fields present change
                member->userId = id;
                member->roomId = roomId;
                member->setFDB_tableName(table);
                // A repeated id finds its row as the first write left it.
                const auto read = again ? storedRows.constEnd() : storedRows.constFind(id);
                const bool ok = read != storedRows.constEnd() && member->FDB_isStoredRow(*read)
                                    ? member->FDB_updateChanged(*read)
                                    : member->FDB_updateWithKeys(member->FDB_keysSet());
                if (!ok) return false;
            }
            for (const QString& id : storedIds)
                if (!listed.contains(id) &&
                    !database->FDB_executeUpdate(QStringLiteral("DELETE FROM %1 WHERE userId = ?").arg(q(table)), {id}))
                    return false;
            return true;
        });
        if (ok) FMStoreChanges::groupMembersChanged(roomId);
        return ok;
    } catch (...) {
        // FDB_inTransaction has rolled back; the failure goes no further.
        return false;
    }
}

bool FDBServer::writeGroupMemberList(const QString& roomId, const QList<std::shared_ptr<FMUserModel>>& memberList) {
    const QString table = FDBTableName::groupMemberTable(roomId);
    if (table.isEmpty()) return true;
    auto database = FDBDatabase::shared();
    try {
        const bool ok = database->FDB_inTransaction([&]() -> bool {
            if (!FDBSharedTables::createIfNeeded(table)) return false;
            if (!database->FDB_executeUpdate(QStringLiteral("DELETE FROM %1").arg(q(table)))) return false;
            for (const auto& record : memberList) {
                if (!record || record->userId.isEmpty()) continue;
                FMUserModel member = *record;
                member.setFDB_tableName(table);
                if (!member.FDB_write()) return false;
            }
            return true;
        });
        if (ok) FMStoreChanges::groupMembersChanged(roomId);
        return ok;
    } catch (...) {
        return false;
    }
}

bool FDBServer::updateMemberInfo(const FMUserModel& member, const QStringList& keys) {
    const QString table = FDBTableName::groupMemberTable(member.roomId);
    if (table.isEmpty() || !FDBModel::tableExists(table)) return false;
    FMUserModel row = member;
    row.setFDB_tableName(table);
    return row.FDB_writeWithKeys(keys);
}

bool FDBServer::deleteGroupMember(const QString& roomId, const QStringList& userIds) {
    const QString table = FDBTableName::groupMemberTable(roomId);
    if (table.isEmpty() || !FDBModel::tableExists(table)) return false;
    bool ok = true;
    for (const QString& id : userIds)
        if (!id.isEmpty() && !runUpdate(QStringLiteral("DELETE FROM %1 WHERE userId = ?").arg(q(table)), {id}))
            ok = false;
    FMStoreChanges::groupMembersChanged(roomId);
    return ok;
}

bool FDBServer::clearGroupNotices(const QString& userId) {
    if (userId.isEmpty() || !FDBModel::tableExists(FDBSharedTables::friendTableName())) return false;
    return runUpdate(QStringLiteral("UPDATE friend SET notices = NULL, notice = NULL WHERE userId = ?"), {userId});
}

bool FDBServer::deleteGroupAndMsgs(const QString& userId, const QString& roomId) {
    if (userId.isEmpty() || roomId.isEmpty()) return false;
    // Each step still runs when one before it failed; the answer says
    // whether all of them held.
    bool ok = true;
    if (FDBModel::tableExists(FDBSharedTables::friendTableName()))
        ok = runUpdate(QStringLiteral("DELETE FROM friend WHERE userId = ?"), {userId}) && ok;
    const QString members = FDBTableName::groupMemberTable(roomId);
    if (!members.isEmpty() && FDBModel::tableExists(members))
        ok = runUpdate(QStringLiteral("DELETE FROM %1").arg(q(members))) && ok;
    const QString messages = FDBTableName::messageTable(userId);
    if (!messages.isEmpty() && FDBModel::tableExists(messages))
        ok = runUpdate(QStringLiteral("UPDATE %1 SET %2").arg(q(messages), FDBMessageErase::assignments(messages))) &&
             ok;
    FMStoreChanges::friendListChanged();
    FMStoreChanges::groupListChanged();
    FMChangeHub::postConversation(userId, FMConversationUpdate::Removed);
    return ok;
}

QList<std::shared_ptr<FMSharedFileModel>> FDBServer::fetchSharedFileListFromRoom(const QString& roomId) {
    const QString table = FDBTableName::sharedFileTable(roomId);
    if (table.isEmpty() || !FDBModel::tableExists(table)) return {};
    auto files = fetchRecords<FMSharedFileModel>(
        QStringLiteral("SELECT * FROM %1 ORDER BY time DESC, rowid DESC").arg(q(table)));
    for (const auto& file : files)
        if (file->roomId.isEmpty()) file->roomId = roomId; // the row lives in this room's table
    return files;
}

std::shared_ptr<FMSharedFileModel> FDBServer::fetchSharedFileFromRoom(const QString& roomId, const QString& shareId) {
    const QString table = FDBTableName::sharedFileTable(roomId);
    if (table.isEmpty() || shareId.isEmpty() || !FDBModel::tableExists(table)) return nullptr;
    const auto list =
        fetchRecords<FMSharedFileModel>(QStringLiteral("SELECT * FROM %1 WHERE shareId = ? LIMIT 1").arg(q(table)),
                                        {shareId});
    return list.isEmpty() ? nullptr : list.first();
}

bool FDBServer::saveSharedFileListToRoom(const QString& roomId,
                                         const QList<std::shared_ptr<FMSharedFileModel>>& files, bool pruneMissing) {
    if (roomId.isEmpty()) return true;
    // Announced whatever the page held: an empty page is news too.
    struct Announce {
        QString roomId;
        ~Announce() { FMStoreChanges::sharedFilesChanged(roomId, QString(), FMSharedFileUpdate::Reloaded); }
    } announce{roomId};
    // A complete list that is empty still empties the table (below).
    if (files.isEmpty() && !pruneMissing) return true;
    bool ok = true;
    // One transaction: a list of a thousand files is one write, not a thousand.
    FDBDatabase::shared()->FDB_inTransaction([&] {
        const auto stored = pruneMissing ? fetchSharedFileListFromRoom(roomId)
                                         : QList<std::shared_ptr<FMSharedFileModel>>();
        QSet<QString> listed;
        for (const auto& file : files) {
            if (!file) continue;
            if (!file->FDB_write()) ok = false;
            listed.insert(file->shareId);
        }
        if (pruneMissing)
            for (const auto& file : stored)
                if (!listed.contains(file->shareId) && !file->isPrepareUpload && !file->FDB_delete()) ok = false;
        return true; // what was written stays; failures are reported
    });
    return ok;
}

bool FDBServer::deleteSharedFileFromRoom(const QString& roomId, const QString& shareId) {
    const QString table = FDBTableName::sharedFileTable(roomId);
    if (table.isEmpty() || shareId.isEmpty() || !FDBModel::tableExists(table)) return false;
    const bool ok = runUpdate(QStringLiteral("DELETE FROM %1 WHERE shareId = ?").arg(q(table)), {shareId});
    if (ok) FMStoreChanges::sharedFilesChanged(roomId, shareId, FMSharedFileUpdate::Removed);
    return ok;
}
