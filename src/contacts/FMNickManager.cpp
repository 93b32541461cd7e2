/*
 * Resolves the name to show for a user, alone or inside a group, from rows of "friend", group
 * member lists and the account's own nickname. A lookup tries the cache of resolved names, then
 * the remembered rows, then the database, and what it finds is kept for the next call. Change
 * announcements subscribed in the constructor drop or replace the remembered rows, while names are
 * dropped separately by the user id their key starts with. Whatever is read with a transaction
 * open is also noted, so that a rollback can discard it.
 */
#include "contacts/FMNickManager.h"

#include "storage/FMUserModel.h"
#include "foundation/FMNotification.h"
#include "foundation/FMIdentity.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FMDisplayNames.h"

#include <utility>

namespace {

bool nonEmpty(const QString& s) { return !s.isEmpty(); }

} // namespace

FMNickManager::FMNickManager() { bindActions(); }

void FMNickManager::bindActions() {
    auto hub = FMNotification::sharedInstance();
    // Rows are read again when next asked for: a sign-in changes the lists
    // several times in a row, and an account holds tens of thousands.
    hub->friendListDidChangeSubject().subscribe(&m_context, [this](const QVariant&) { forgetRows(); });
    hub->groupListChangeNotify().subscribe(&m_context, [this](const QVariant&) { forgetRows(); });
    // The room is looked up first because member lists are stored per group record. A room with no
    // row in "friend" has nothing to refresh.
    hub->groupMemberListChangeNotify().subscribe(&m_context, [this](const QVariant& v) {
        if (auto g = firstWithRoomId(v.toString())) rereadMembers(g);
    });
    // The payload is either a whole record or just a user id. Both drop the cached names, but only
    // a record can also replace a remembered row; an id leaves the rows as they are.
    hub->userInfoDidChangeSubject().subscribe(&m_context, [this](const QVariant& v) {
        if (v.canConvert<std::shared_ptr<FMUserModel>>() && v.value<std::shared_ptr<FMUserModel>>()) {
            const auto r = v.value<std::shared_ptr<FMUserModel>>();
            setNeedUpdateNick(r->userId);
            // A non-group record that carries a room id describes someone as a member of that
            // room. It refreshes that group's members and must not take the place of the person's
            // row in "friend".
            if (!r->isGroup() && !r->roomId.isEmpty()) {
                if (auto g = firstWithRoomId(r->roomId)) rereadMembers(g);
                return;
            }
            // The record replaces the row a lookup finds (it may not be stored).
            const User old = firstWith(r->userId);
            if (!old) return;
            // Member lists are keyed by the record's address, so the entry has to go while the old
            // record is still held. Left behind, it could be found again under a new record
            // allocated at the same address.
            m_members.remove(old.get());
            m_byId.insert(r->userId, r);
            // The room index is changed only if it holds this same record, since the first row of
            // a room may belong to another user id.
            if (m_byRoomId.value(old->roomId) == old) m_byRoomId.insert(old->roomId, r);
            const qsizetype at = m_userList.indexOf(old);
            if (at >= 0) m_userList[at] = r;
        } else if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) {
            setNeedUpdateNick(v.toString());
        }
    });
}

void FMNickManager::readFriendList() {
    m_stale = false;
    m_userList.clear();
    m_members.clear();
    m_byId.clear();
    m_byRoomId.clear();
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT * FROM friend ORDER BY status DESC, timeCreate DESC"));
    keptInTransaction();
    if (!rows) return;
    for (const QVariantMap& row : *rows) {
        auto u = std::make_shared<FMUserModel>();
        u->FDB_setFromRow(row);
        // The first row of an id or room is the one a lookup finds. A
        // group's members are read when first asked for.
        if (!m_byId.contains(u->userId)) m_byId.insert(u->userId, u);
        if (!u->roomId.isEmpty() && !m_byRoomId.contains(u->roomId)) m_byRoomId.insert(u->roomId, u);
        m_userList.append(u);
    }
}

// Call this after storing anything just read; outside a transaction it does nothing. The first
// read at a level registers one callback, and further reads at that level only add their name keys
// to the list it will work through.
void FMNickManager::keptInTransaction(const QString& nameKey) {
    if (!FDBDatabase::inTransactionHere()) return;
    if (!nameKey.isEmpty()) m_namesInTransaction.append(nameKey);
    const auto db = FDBDatabase::shared();
    const quint64 level = db->levelHere();
    if (level == m_watchedLevel) return;
    m_watchedLevel = level;
    db->whenSettled([this, alive = std::weak_ptr<bool>(m_alive)](bool kept) {
        // The callback can run after the manager is gone, so the weak pointer is checked before
        // any member is touched.
        if (!alive.lock()) return;
        m_watchedLevel = 0;
        if (!kept) {
            // Rows it read may never have been stored.
            forgetRows();
            // After a rollback the whole name cache goes, not just the noted keys.
            m_isGetDict.clear();
            m_namesInTransaction.clear();
            return;
        }
        // Kept: the rows are the store's now, and what changed them is
        // announced; a name may rest on a row read before that changed.
        for (const QString& key : std::exchange(m_namesInTransaction, {})) m_isGetDict.remove(key);
    });
}

void FMNickManager::remember(const QString& nameKey, const QString& name) {
    m_isGetDict.insert(nameKey, name);
    keptInTransaction(nameKey);
}

// Resolved names stay cached here; only the rows and member lists are dropped.
void FMNickManager::forgetRows() {
    m_stale = true;
    m_userList.clear();
    m_members.clear();
    m_byId.clear();
    m_byRoomId.clear();
}

// The column name is placed into the SQL text, so it must be a fixed name from the code, while the
// value is bound. A failed query and a missing row both give null.
FMNickManager::User FMNickManager::readFirst(const QString& column, const QString& value) {
    // In the order the whole list is read: the same row comes first.
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT * FROM friend WHERE %1=? ORDER BY status DESC, timeCreate DESC LIMIT 1").arg(column),
        {value});
    if (!rows || rows->isEmpty()) return nullptr;
    auto u = std::make_shared<FMUserModel>();
    u->FDB_setFromRow(rows->first());
    return u;
}

const QList<FMNickManager::User>& FMNickManager::userList() {
    if (m_stale) readFriendList();
    return m_userList;
}

QList<FMNickManager::User> FMNickManager::memberList(const User& group) {
    if (!group) return {};
    auto it = m_members.find(group.get());
    // An empty list counts as not read yet, so a group without stored members is queried again on
    // each call.
    if (it == m_members.end() || it->isEmpty()) {
        it = m_members.insert(group.get(), FDBServer::readGroupMemberList(group->roomId));
        keptInTransaction();
    }
    return *it;
}

void FMNickManager::rereadMembers(const User& group) {
    m_members.insert(group.get(), FDBServer::readGroupMemberList(group->roomId));
    keptInTransaction();
}

// One row looked up when first asked for (and remembered, found or not),
// not every row of the table.
FMNickManager::User FMNickManager::firstWith(const QString& userId) {
    if (const auto it = m_byId.constFind(userId); it != m_byId.constEnd()) return *it;
    User u = readFirst(QStringLiteral("userId"), userId);
    // The same row as found by its room, so a group's members are kept once.
    if (u && !u->roomId.isEmpty()) {
        if (const auto it = m_byRoomId.constFind(u->roomId); it != m_byRoomId.constEnd() && *it && (*it)->userId == userId)
            u = *it;
    }
    m_byId.insert(userId, u);
    keptInTransaction();
    return u;
}

FMNickManager::User FMNickManager::firstWithRoomId(const QString& roomId) {
    if (const auto it = m_byRoomId.constFind(roomId); it != m_byRoomId.constEnd()) return *it;
    User u = readFirst(QStringLiteral("roomId"), roomId);
    if (u) {
        if (const auto it = m_byId.constFind(u->userId); it != m_byId.constEnd() && *it && (*it)->roomId == roomId) u = *it;
    }
    m_byRoomId.insert(roomId, u);
    keptInTransaction();
    return u;
}

// The friend row gives the starting name, which the own nickname or a name from the group may then
// replace. Without a room the key is the user id alone.
std::optional<QString> FMNickManager::getShowNickName(const QString& userId, const std::optional<QString>& roomJid) {
    if (!nonEmpty(userId)) return std::nullopt;
    auto self = sharedInstance();
    const QString key = userId + roomJid.value_or(QString());
    if (auto it = self->m_isGetDict.constFind(key); it != self->m_isGetDict.constEnd()) return *it;

    const User f = self->firstWith(userId);
    User g;
    // Members are consulted only for a user id of at most 11 characters with a room jid of at
    // least 13. A 12-character id therefore gets its name without the group.
    if (userId.size() <= 11 && roomJid && roomJid->size() >= 13) g = self->firstWith(*roomJid);
    const QList<User> members = g ? self->memberList(g) : QList<User>{};
    User member;
    for (const auto& m : members)
        if (m && m->userId == userId) {
            member = m;
            break;
        }

    std::optional<QString> n;
    if (f) n = f->hiding() ? QStringLiteral("*") : f->showNickName();
    if (userId == FMAccount::get().userId()) {
        n = FMAccount::get().nickname();
        if (member) {
            if (nonEmpty(member->remarkInGroup)) n = member->remarkInGroup;
            else if (nonEmpty(member->nickInGroup)) n = member->nickInGroup;
        }
    } else if (member) {
        const bool fRemark = f && nonEmpty(f->remarkName);
        // With role 3, no friend remark, remarkInGroup "A" and nickInGroup "B", the result is "B";
        // with role 2 it is "A". If no candidate is set, the name from the friend row stands.
        if (g->role > 2) {
            if (fRemark) n = f->remarkName;
            else if (nonEmpty(member->nickInGroup)) n = member->nickInGroup;
        } else {
            if (nonEmpty(member->remarkInGroup)) n = member->remarkInGroup;
            else if (fRemark) n = f->remarkName;
            else if (nonEmpty(member->nickInGroup)) n = member->nickInGroup;
        }
    }
    // A missing name is not cached, so a person stored later can still be resolved.
    if (n) self->remember(key, *n);
    return n;
}

std::optional<QString> FMNickManager::getShowNickNameRoomId(const QString& userId, const QString& roomId) {
    if (!nonEmpty(roomId)) return getShowNickName(userId, std::nullopt);
    const User g = sharedInstance()->firstWithRoomId(roomId);
    // An unknown room falls back to the name outside groups.
    return getShowNickName(userId, g ? std::optional<QString>(g->userId) : std::nullopt);
}

QString FMNickManager::getAtShowNickName(const QString& userId, const QString& roomId) {
    if (!nonEmpty(userId)) return QString();
    if (!nonEmpty(roomId) || userId.size() > 11 || roomId.size() < 13)
        return getShowNickName(userId, std::nullopt).value_or(QString());
    auto self = sharedInstance();
    // The key starts with the user id, so setNeedUpdateNick drops mention names along with the
    // others.
    const QString key = userId + QStringLiteral("AT") + roomId;
    if (auto it = self->m_isGetDict.constFind(key); it != self->m_isGetDict.constEnd()) return *it;
    User g = self->firstWithRoomId(roomId);
    if (!g) {
        // The group may have been stored since it was asked for.
        self->m_byRoomId.remove(roomId);
        g = self->firstWithRoomId(roomId);
        if (!g) return QString();
    }
    QString n;
    for (const auto& m : self->memberList(g)) {
        if (m && m->userId == userId) {
            if (nonEmpty(m->nickInGroup)) n = m->nickInGroup;
            else if (nonEmpty(m->userNickname())) n = m->userNickname();
            break;
        }
    }
    // An empty result is cached too, for instance when the user is not among the members.
    self->remember(key, n);
    return n;
}

void FMNickManager::setNeedUpdateNick(const QString& userId) {
    // No names cached without an instance (the sign-in asks before a session):
    // nothing to drop, and nothing to make.
    auto self = FMSingletonSlot<FMNickManager>::peek();
    if (!self) return;
    for (auto it = self->m_isGetDict.begin(); it != self->m_isGetDict.end();) {
        // Dropping "12" also drops the names of "123", which costs only another lookup. An empty
        // id matches every key and clears the cache.
        if (it.key().startsWith(userId)) it = self->m_isGetDict.erase(it);
        else ++it;
    }
}

namespace {

// Avatars are not built here: userHeadUrl keeps the quiet default.
class NickManagerNames final : public FMDisplayNames {
public:
    QString showNickName(const QString& userId, const QString& roomJid) const override {
        return FMNickManager::getShowNickName(userId, roomJid.isEmpty() ? std::nullopt : std::optional<QString>(roomJid))
            .value_or(QString());
    }
    QString groupShowNickName(const QString& userId, const QString& roomId) const override {
        return FMNickManager::getShowNickNameRoomId(userId, roomId).value_or(QString());
    }
};

} // namespace

FMDisplayNames& FMNickManager::displayNames() {
    static NickManagerNames names;
    return names;
}
