#include "storage/FMStoreWrites.h"

#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FMStoreChanges.h"
#include "storage/FMSQLModelManager.h"
#include "storage/FMUserModel.h"

#include "foundation/FMAccountScope.h"
#include "foundation/FMAfterCommit.h"

#include <QHash>

#include <algorithm>
#include <mutex>

namespace FMStoreWrites {

namespace {

// How recent each column of a person's row is: the mark of the accepted
// write that set it, or of the asking of the answer that did ("" stands for
// every column: a row written or removed whole). Marks only grow; kept for
// one account at a time.
struct RowMarks {
    struct Row {
        quint64 whole = 0;
        QHash<QString, quint64> columns;
    };
    std::mutex lock;
    quint64 last = 0;
    quint64 scope = 0;
    QHash<QString, Row> rows; // userId -> its marks

    void forOtherAccount() {
        const quint64 now = FMAccountScope::current();
        if (now == scope) return;
        scope = now;
        rows.clear();
    }
    void note(const QString& userId, const QStringList& keys, quint64 mark) {
        Row& row = rows[userId];
        if (keys.isEmpty()) {
            row.whole = std::max(row.whole, mark);
            return;
        }
        for (const QString& key : keys) {
            quint64& at = row.columns[key];
            at = std::max(at, mark);
        }
    }
    // The columns of the row set by something newer than `mark`; "" among
    // them: every column.
    QStringList newerThan(const QString& userId, quint64 mark) const {
        QStringList out;
        const auto row = rows.constFind(userId);
        if (row == rows.constEnd()) return out;
        if (row->whole > mark) out << QString();
        for (auto it = row->columns.cbegin(); it != row->columns.cend(); ++it)
            if (it.value() > mark) out << it.key();
        return out;
    }
};

RowMarks& rowMarks() {
    static RowMarks marks;
    return marks;
}

// Marks taken for this account now are noted by `note` once the calling
// thread's transaction is kept: a write rolled back wrote nothing an answer
// must keep (at once outside a transaction).
void noteKept(std::function<void(RowMarks&)> note) {
    RowMarks& m = rowMarks();
    quint64 scope = 0;
    {
        std::lock_guard<std::mutex> guard(m.lock);
        m.forOtherAccount();
        scope = m.scope;
    }
    FMAfterCommit::run([&m, scope, note = std::move(note)] {
        std::lock_guard<std::mutex> guard(m.lock);
        m.forOtherAccount();
        if (m.scope == scope) note(m);
    });
}

// `mark` 0: a new one (an accepted write, happening now, ordered among the
// asks by when it was made). No keys: the whole row.
void noteColumns(const QString& userId, const QStringList& keys, quint64 mark = 0) {
    if (userId.isEmpty()) return;
    if (mark == 0) {
        RowMarks& m = rowMarks();
        std::lock_guard<std::mutex> guard(m.lock);
        m.forOtherAccount();
        mark = ++m.last;
    }
    noteKept([userId, keys, mark](RowMarks& m) { m.note(userId, keys, mark); });
}

QStringList newerThan(const QString& userId, quint64 mark) {
    RowMarks& m = rowMarks();
    std::lock_guard<std::mutex> guard(m.lock);
    m.forOtherAccount();
    return m.newerThan(userId, mark);
}

// `record` keeps the stored values of the columns newer than `askedAt`.
void keepNewerColumns(FMUserModel& record, quint64 askedAt) {
    const QStringList newer = newerThan(record.userId, askedAt);
    if (newer.isEmpty()) return;
    const auto stored = FDBModel::FDB_read<FMUserModel>(record.userId);
    if (!stored) return;
    const QStringList columns =
        newer.contains(QString()) ? FMSQLModelManager::getMapperList(record.modelMetaObject()) : newer;
    for (const QString& column : columns) {
        const QByteArray name = column.toLatin1();
        record.setValue(name.constData(), stored->value(name.constData()));
    }
}

bool put(FDBModel& row, const QStringList& keys, bool inserts) {
    if (inserts) return keys.isEmpty() ? row.FDB_write() : row.FDB_writeWithKeys(keys);
    return keys.isEmpty() ? row.FDB_update() : row.FDB_updateWithKeys(keys);
}

// Runs `write` and answers whether the store refused it (one of its
// statements failed): what it meant to store did not become the row, so it
// tells of nothing. A write with nothing stored to change (a row not
// stored, no value to write) is no refusal: its record still reaches the
// readers, as the server sent it.
template <class Write>
bool refused(bool& ok, Write write) {
    const FDBDatabase::FaultWatch watch;
    ok = write();
    return !ok && watch.refused();
}

bool contact(const std::shared_ptr<FMUserModel>& row, const QStringList& keys, int flags, int conversationFlags,
             int also, bool inserts) {
    if (!row) {
        FMStoreChanges::contactChanged(QString(), QVariant());
        return false;
    }
    bool ok = false;
    if (refused(ok, [&] { return !row->userId.isEmpty() && put(*row, keys, inserts); })) return false;
    if (ok) noteColumns(row->userId, keys);
    FMStoreChanges::contactChanged(row->userId, QVariant::fromValue(row), flags, conversationFlags);
    if (also & Members) FMStoreChanges::groupMembersChanged(row->roomId, row->userId);
    if (also & FriendList) FMStoreChanges::friendListChanged();
    if (also & GroupList) FMStoreChanges::groupListChanged();
    return ok;
}
// The renames' serials by room id. Serials are unique in the process, so a
// value taken under one account never equals one of another.
std::mutex g_renamesLock;
quint64 g_lastRename = 0;
QHash<QString, quint64> g_renames;
// What else the renames left, by room id, for the account they were made under.
struct Renamed {
    quint64 scope = 0;
    GroupRenames left;
};
QHash<QString, Renamed> g_renamed;
GroupRenames& renamedIn(const QString& roomId) {
    Renamed& r = g_renamed[roomId];
    if (r.scope != FMAccountScope::current()) r = {FMAccountScope::current(), {}};
    return r.left;
}
} // namespace

bool renameGroup(const std::shared_ptr<FMUserModel>& row, const QString& name, std::optional<double> toldAt) {
    if (!row) return false;
    const QString replaced = row->userNickname();
    row->setUserNickname(name);
    if (!row->roomId.isEmpty()) {
        const QString roomId = row->roomId;
        // The time told and its name are read by the records after this one
        // at once; a rollback takes them back.
        std::optional<double> before, told;
        QString nameBefore;
        {
            std::lock_guard<std::mutex> lock(g_renamesLock);
            GroupRenames& left = renamedIn(roomId);
            nameBefore = left.toldName;
            if (toldAt) {
                before = left.toldAt;
                told = left.toldAt = std::max(before.value_or(*toldAt), *toldAt);
                if (*toldAt >= *told) left.toldName = name;
            } else if (left.toldName.isEmpty()) {
                left.toldName = replaced;
            }
        }
        // Counted once the store keeps the rename: one rolled back renamed nothing.
        FDBDatabase::shared()->whenSettled([roomId, name, toldAt, before, told, nameBefore](bool kept) {
            std::lock_guard<std::mutex> lock(g_renamesLock);
            GroupRenames& left = renamedIn(roomId);
            if (!kept) {
                if (told && left.toldAt == told) {
                    left.toldAt = before;
                    left.toldName = nameBefore;
                }
                return;
            }
            g_renames.insert(roomId, ++g_lastRename);
            if (!toldAt) ++left.own;
            left.name = name;
        });
    }
    return updateContact(row, {QStringLiteral("userNickname")}, FMContactUpdate::Changed,
                         FMConversationUpdate::Changed);
}

quint64 groupNameSerial(const QString& roomId) {
    std::lock_guard<std::mutex> lock(g_renamesLock);
    return g_renames.value(roomId);
}

namespace {
// The member names' serials by room id and member, unique in the process
// like the renames'.
QHash<QString, quint64> g_memberNames;
QString memberKey(const QString& roomId, const QString& userId) { return roomId + QLatin1Char('\n') + userId; }
} // namespace

void memberNamed(const QString& roomId, const QString& userId) {
    if (roomId.isEmpty() || userId.isEmpty()) return;
    // Counted once the store keeps the name: one rolled back named nothing.
    FDBDatabase::shared()->whenKept([key = memberKey(roomId, userId)] {
        std::lock_guard<std::mutex> lock(g_renamesLock);
        g_memberNames.insert(key, ++g_lastRename);
    });
}

quint64 memberNameSerial(const QString& roomId, const QString& userId) {
    std::lock_guard<std::mutex> lock(g_renamesLock);
    return g_memberNames.value(memberKey(roomId, userId));
}

GroupRenames groupRenames(const QString& roomId) {
    std::lock_guard<std::mutex> lock(g_renamesLock);
    return renamedIn(roomId);
}

void groupNameReplaced(const QString& roomId, const QString& stored) {
    if (roomId.isEmpty() || stored.isEmpty()) return;
    std::lock_guard<std::mutex> lock(g_renamesLock);
    GroupRenames& left = renamedIn(roomId);
    if (left.toldName.isEmpty()) left.toldName = stored;
}

bool updateContact(const std::shared_ptr<FMUserModel>& row, const QStringList& keys, int flags,
                   int conversationFlags, int also) {
    return contact(row, keys, flags, conversationFlags, also, false);
}

bool writeContact(const std::shared_ptr<FMUserModel>& row, const QStringList& keys, int flags,
                  int conversationFlags, int also) {
    return contact(row, keys, flags, conversationFlags, also, true);
}

bool updateFriend(const std::shared_ptr<FMUserModel>& row, const QString& userId, const QStringList& keys,
                  int flags, bool inserts) {
    bool ok = false;
    if (refused(ok, [&] { return row && !row->userId.isEmpty() && put(*row, keys, inserts); })) return false;
    if (ok) noteColumns(row->userId, keys);
    FMStoreChanges::friendListChanged(userId, flags);
    return ok;
}

bool updatePreview(const QString& userId, const QString& lastContent, qint64 lastTime, bool clearsOneUnread) {
    if (userId.isEmpty() || !FDBModel::tableExists(QStringLiteral("friend"))) return false;
    const QString text = lastContent.isEmpty() ? QString(QLatin1String("")) : lastContent;
    // A missing count counts as 1; the count never goes below 0.
    const QString unread = clearsOneUnread ? QStringLiteral(",unReadMsgs=max(ifnull(unReadMsgs,1)-1,0)") : QString();
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("UPDATE friend SET content=?,timeSend=?%1 WHERE userId=?").arg(unread), {text, lastTime, userId});
    if (ok) FMChangeHub::postConversation(userId, FMConversationUpdate::Changed);
    return ok;
}

void storeFriendRequest(const QString& userId, const QVariant& request, const std::function<void()>& write) {
    if (write) write();
    FMStoreChanges::friendRequestReceived(userId, request);
    FMChangeHub::postContact(userId, FMContactUpdate::Changed);
}

bool updateMembers(const QString& roomId, const QList<std::shared_ptr<FMUserModel>>& members,
                   const QStringList& keys) {
    bool ok = true;
    int tried = 0, refusals = 0;
    for (const auto& member : members) {
        if (!member) continue;
        ++tried;
        bool written = false;
        if (refused(written, [&] {
                return FDBServer::updateMemberInfo(*member, keys.isEmpty() ? member->FDB_keysSet() : keys);
            }))
            ++refusals;
        if (!written) ok = false;
    }
    // Told unless the store refused every member.
    if (tried == 0 || refusals < tried) FMStoreChanges::groupMembersChanged(roomId);
    return ok;
}

void membersInvited(const QString& roomId) { FMStoreChanges::groupMembersChanged(roomId); }

bool updateMember(const FMUserModel& member, const QStringList& keys, const std::shared_ptr<FMUserModel>& group) {
    bool ok = false;
    if (refused(ok, [&] { return FDBServer::updateMemberInfo(member, keys); })) return false;
    if (group) {
        FMStoreChanges::contactChanged(group->userId, QVariant::fromValue(group), FMContactUpdate::Changed,
                                       FMConversationUpdate::Changed);
        FMStoreChanges::groupMembersChanged(group->roomId, group->userId);
    }
    return ok;
}

bool updateConversation(FDBModel& row, const QString& userId, const QStringList& keys, int flags, bool inserts) {
    bool ok = false;
    if (refused(ok, [&] { return put(row, keys, inserts); })) return false;
    FMChangeHub::postConversation(userId, flags);
    return ok;
}

void storeLists(const std::function<void()>& write, bool friends) {
    if (write) write();
    FMStoreChanges::listsRefreshed();
    if (friends) FMStoreChanges::friendListChanged();
}

bool updateSharedFile(FDBModel& row, const QString& roomId, const QString& shareId, const QStringList& keys) {
    bool ok = false;
    if (refused(ok, [&] { return put(row, keys, false); })) return false;
    FMStoreChanges::sharedFilesChanged(roomId, shareId, FMSharedFileUpdate::Changed);
    return ok;
}

void storeOwnProfile(const QString& userId, const std::function<void()>& write) {
    if (write) write();
    FMStoreChanges::contactChanged(userId, userId);
}

quint64 askMark() {
    RowMarks& m = rowMarks();
    std::lock_guard<std::mutex> guard(m.lock);
    m.forOtherAccount();
    return ++m.last;
}

QHash<QString, QStringList> writtenSince(const QStringList& userIds, quint64 mark) {
    QHash<QString, QStringList> out;
    RowMarks& m = rowMarks();
    std::lock_guard<std::mutex> guard(m.lock);
    m.forOtherAccount();
    for (const QString& id : userIds) {
        QStringList newer = m.newerThan(id, mark);
        if (!newer.isEmpty()) out.insert(id, std::move(newer));
    }
    return out;
}

void noteAnswered(const QHash<QString, QStringList>& written, quint64 askedAt) {
    if (askedAt == 0 || written.isEmpty()) return;
    noteKept([written, askedAt](RowMarks& m) {
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            if (!it.key().isEmpty()) m.note(it.key(), it.value(), askedAt);
    });
}

void noteRemoved(const QString& userId) { noteColumns(userId, {}); }

void storeFetchedProfile(const std::shared_ptr<FMUserModel>& record, bool stores, quint64 askedAt) {
    if (!record) return;
    keepNewerColumns(*record, askedAt);
    if (stores && record->FDB_update()) noteColumns(record->userId, {}, askedAt);
    FMStoreChanges::contactChanged(record->userId, QVariant::fromValue(record));
}

void replaceSharedFile(const QString& roomId, const std::function<void()>& write) {
    if (write) write();
    FMStoreChanges::sharedFilesChanged(roomId, QString(), FMSharedFileUpdate::Reloaded);
}

void replaceAvatar(const QString& userId, const std::function<void()>& store) {
    if (store) store();
    FMStoreChanges::avatarChanged(userId);
}

} // namespace FMStoreWrites
