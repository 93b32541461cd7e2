/*
 * Serves the contact list from two sources: fixed entries built in memory and ordinary friends
 * read through FMSQL. Changes to rows go through FMStoreWrites, or FMSQL and FDBServer for a
 * deletion. Starting a chat reads or builds the conversation row, repairs an incomplete preview,
 * and hands the row to the database's lock wait, which may write it later.
 */
#include "contacts/FMFriendManager.h"

#include "foundation/FMChanges.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMLog.h"
#include "foundation/FMNotification.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
#include "storage/FDBModel.h"
#include "storage/FDBServer.h"
#include "storage/FMSQL.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "storage/FMStoreWrites.h"

#include <mutex>

namespace {

// Some keys are Chinese text, so they are read as UTF-8.
QString localized(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

// Only an empty string is blank. A single space passes, and that is what resetPreview writes as
// its placeholder.
bool isBlankText(const QString& s) { return s.isEmpty(); }

// The last message of a row in its JSON form: present with a time and a text.
bool lastMessageComplete(const QVariantMap& last) {
    if (last.isEmpty()) return false;
    const QVariant time = last.value(QStringLiteral("timeSend"));
    // A time that does not convert to a number reads as 0 and counts as missing.
    if (!time.isValid() || time.isNull() || time.toDouble() == 0) return false;
    const QVariant text = last.value(QStringLiteral("content"));
    if (!text.isValid() || text.isNull()) return false;
    // Only a string can fail for being empty; content of another type passes once it is neither
    // invalid nor null.
    return !(text.typeId() == QMetaType::QString && text.toString().isEmpty());
}

// Keeps the row's own fields and its lastMessage map in step by giving both the same type, time
// and text. An empty map stays empty: no last message is made up for a row that has none.
void resetPreview(FMUserModel& row, double now) {
    row.type = 1;
    row.setTimeSend(now);
    row.content = QStringLiteral(" ");
    if (!row.lastMessage.isEmpty()) {
        row.lastMessage.insert(QStringLiteral("type"), 1);
        row.lastMessage.insert(QStringLiteral("timeSend"), now);
        row.lastMessage.insert(QStringLiteral("content"), QStringLiteral(" "));
    }
}

} // namespace

std::shared_ptr<FMFriendManager> FMFriendManager::sharedManager() {
    static std::once_flag once;
    static std::shared_ptr<FMFriendManager> instance;
    std::call_once(once, [] { instance = std::make_shared<FMFriendManager>(); });
    return instance;
}

const QSet<QString>& FMFriendManager::fixedIds() {
    static const QSet<QString> ids{"10000",       "1100",        "1300",        "1400",       "LOCAL_10001",
                                   "LOCAL_10007", "LOCAL_10003", "LOCAL_10004", "LOCAL_10005"};
    return ids;
}

// The entries come back in table order, and names are localized on every call, so callers may
// change the objects without affecting each other.
FMFriendManager::Users FMFriendManager::getLocalSystemFriend() const {
    struct Entry { const char* id; const char* nameKey; const char* head; };
    static const Entry entries[] = {
        {"LOCAL_10001", "JXNewFriendVC_NewFirend", "system_user_new_friend"},
        {"LOCAL_10004", "标签", "system_user_tag"},
        {"LOCAL_10003", "黑名单", "system_user_black_list"},
        {"LOCAL_10005", "创作号", "system_user_official_account"},
    };
    Users out;
    for (const Entry& e : entries) {
        auto user = std::make_shared<FMUserModel>();
        user->userId = QString::fromUtf8(e.id);
        user->setUserNickname(localized(e.nameKey));
        user->setUserHead(QString::fromUtf8(e.head));
        user->status = FMFriendStatusSystem;
        user->setUserType(FMUserTypeLocal);
        out << user;
    }
    return out;
}

FMFriendManager::Users FMFriendManager::getNotSystemFriendFromSQL() const {
    auto sql = FMSQL::sharedInstance();
    const Users friends = sql->fetchNotSystemFriends();
    Users out;
    for (const auto& user : friends) {
        // The query's result is narrowed again: null entries, ids in fixedIds() such as "10000",
        // and user types other than normal are dropped.
        if (!user || fixedIds().contains(user->userId) || user->userType() != FMUserTypeNormal) continue;
        out << user;
    }
    return out;
}

FMFriendManager::Users FMFriendManager::searchNotSystemFriendFromSQL(const QString& text) const {
    return FMSQL::sharedInstance()->fetchSearchFriendsWhereLike(text);
}

// The removal is noted before the row goes, so no list reply can slip in between and restore it.
// An empty id does nothing.
void FMFriendManager::deleteFriendFromSQL(const QString& userId) {
    if (userId.isEmpty()) return;
    // A friend list asked before does not bring the friend back.
    FMStoreWrites::noteRemoved(userId);
    FMSQL::sharedInstance()->deleteUserWithUserId(userId); // announces the removal
    FDBServer::deleteAllMsg(userId, 0);
}

bool FMFriendManager::update(const QString& userId, const QString& lastContent, qint64 lastTime,
                             bool isClearUnreadCount) {
    return FMStoreWrites::updatePreview(userId, lastContent, lastTime, isClearUnreadCount);
}

void FMFriendManager::startChatToUser(const FMUserModel& user) {
    if (user.userId.isEmpty()) return;
    // One reading of the clock serves the row and its last message, so both carry the same moment
    // when they are filled in below.
    const double now = TimeUtil::now();
    // A stored row wins: `user` only supplies the data when no row exists yet.
    auto row = FDBModel::FDB_read<FMUserModel>(user.userId);
    if (!row) {
        row = std::make_shared<FMUserModel>();
        row->setFromJSON(user.toJSONObject().toVariantMap());
        row->type = 1;
        row->content = user.content.isEmpty() ? QStringLiteral(" ") : user.content;
        // A new row keeps the time and text it was given. With time 0 and empty text it gets `now`
        // and a space, which pass the check below.
        row->setTimeSend(user.timeSend() != 0 ? user.timeSend() : now);
        if (!row->lastMessage.isEmpty()) {
            row->lastMessage.insert(QStringLiteral("type"), 1);
            row->lastMessage.insert(QStringLiteral("timeSend"), now);
            row->lastMessage.insert(QStringLiteral("content"), QStringLiteral(" "));
        }
    }
    // One missing part resets the whole preview: a row with the text "hi" but a lastMessage
    // without "content" has "hi" replaced by a space too.
    const bool incomplete = row->timeSend() <= 0 || isBlankText(row->content) || !lastMessageComplete(row->lastMessage);
    if (incomplete) resetPreview(*row, now);
    // Listed now, or once a file another process holds is free.
    FDBDatabase::shared()->lockWait().write([row] {
        // The table check belongs inside the write, which may run well after this method returned;
        // the captured shared pointer keeps the row alive until then.
        JXUserObject::sharedInstance()->checkTableCreatedInDb();
        return FMStoreWrites::updateConversation(*row, row->userId, {}, FMConversationUpdate::Changed, true);
    });
}
