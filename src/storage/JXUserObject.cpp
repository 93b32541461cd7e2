/*
 * Reads and changes the rows of table "friend", where contacts, groups, blacklisted parties and
 * the fixed entries lie side by side, told apart by status, isGroup, userType and companyId. Most
 * list queries are one fixed SELECT passed to doFetch, which makes sure of the table and turns
 * rows into records. Writes go through the record (whole, or by named columns) or through an
 * UPDATE of one column keyed by userId, which creates no row. The static entry points work on the
 * shared instance.
 */
#include "storage/JXUserObject.h"
#include "storage/FDBRowPlan.h"

#include "storage/FMUserModel.h"
#include "storage/FDBChangeSerials.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "foundation/FMChanges.h"
#include "storage/FDBSharedTables.h"
#include "storage/FMSQL.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMString.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"

#include <mutex>

namespace {

const QString kFriend = QStringLiteral("friend");

// Finds the text anywhere in a value; SQLite's LIKE ignores case for ASCII letters by default.
// Empty text gives "%%", which matches every nickname that is not NULL.
QString likePattern(const QString& text) { return QLatin1Char('%') + text + QLatin1Char('%'); }

// The columns of "friend" carry no type, so a value keeps the form it was
// written in: the older record writes companyId as the integer 0, the newer
// one (FMUserModel, a text field) as the text '0', and SQL tells them apart.
// The list queries below accept both forms.

} // namespace

void JXUserObject::deleteUserAndMsg(const QString& userId) {
    FMUserModel user;
    user.userId = userId;
    sharedInstance()->remove(user);
    FDBServer::deleteAllMsg(userId, 0);
    // Posted last, so a listener that reads the table again does so after the deletions. The
    // result of remove is not consulted: the change is posted for a fixed entry too, whose row
    // stays.
    FMChangeHub::postContact(userId, FMContactUpdate::Removed);
}

// An empty id, an unknown id, a failed query and a NULL nickname all come back as null text, so
// the caller cannot tell them apart.
QString JXUserObject::getUserNameWithUserId(const QString& userId) {
    if (userId.isEmpty()) return {};
    sharedInstance()->checkTableCreatedInDb();
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select userNickname from friend where userId=?"), {userId});
    if (!rows || rows->isEmpty()) return {};
    const QVariant v = rows->first().value(QStringLiteral("userNickname"));
    return v.isValid() ? v.toString() : QString();
}

bool JXUserObject::checkTableCreatedInDb() {
    return FMSQL::sharedInstance()->createTableWithTableName(kFriend, &FMUserModel::staticMetaObject);
}

// Applies the preview and company rules of insert but adds no creation time or join sequence. For
// the signed-in user it returns silently, and the result of the write is not reported either.
void JXUserObject::insertFriend(FMUserModel& user) {
    if (user.userId == FMAccount::get().userId()) return;
    checkTableCreatedInDb();
    fillCompany(user);
    if (!user.content.isEmpty()) {
        if (!user.hasTimeSend()) user.setTimeSend(TimeUtil::now());
    } else {
        user.clearTimeSend();
    }
    user.FDB_write();
}

// Overwrites company, status and user type on the caller's record even where they were set;
// preview and send time are written as they stand.
bool JXUserObject::insertRoom(FMUserModel& user) {
    checkTableCreatedInDb();
    user.companyId = 0;
    user.status = FMFriendStatusFriend;
    user.setUserType(FMUserTypeGroup);
    return user.FDB_write();
}

void JXUserObject::showToMsgList(FMUserModel& user) {
    checkTableCreatedInDb();
    fillCompany(user);
    // A space, not empty text: insertFriend, insert and update take an empty preview as none and
    // clear the send time.
    if (user.content.isEmpty()) user.content = QStringLiteral(" ");
    if (!user.hasTimeSend()) user.setTimeSend(TimeUtil::now());
    user.FDB_writeWithKeys({QStringLiteral("content"), QStringLiteral("timeSend")});
}

bool JXUserObject::updateUserNickname(FMUserModel& user) {
    checkTableCreatedInDb();
    const QString nickname = user.userNickname();
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("update %1 set userNickname=? where userId=?").arg(quotedTable(user)),
        {nickname.isEmpty() ? QVariant() : QVariant(nickname), user.userId});
}

bool JXUserObject::updateLastInput(FMUserModel& user) {
    checkTableCreatedInDb();
    // Only null text becomes NULL here; empty but non-null text is bound as it is, whereas
    // updateUserNickname turns both into NULL.
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("update %1 set lastInput=? where userId=?").arg(quotedTable(user)),
        {user.lastInput.isNull() ? QVariant() : QVariant(user.lastInput), user.userId});
}

bool JXUserObject::updateGroupInvalid(FMUserModel& user) {
    checkTableCreatedInDb();
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("update %1 set groupStatus=? where userId=?").arg(quotedTable(user)),
        {user.groupStatus, user.userId});
}

bool JXUserObject::updateTopTime(FMUserModel& user) {
    checkTableCreatedInDb();
    return user.FDB_updateWithKeys({QStringLiteral("openTopChatTime")});
}

bool JXUserObject::updateUserWithKeyNames(FMUserModel& user, const QStringList& keyNames,
                                          const QVariantList& keyValues) {
    QString column;
    QString value;
    const qsizetype n = std::min(keyNames.size(), keyValues.size());
    // Each usable pair replaces the one before, so one call writes a single column. Names
    // {"remarkName", "lastInput"} with values {"A", 5} write remarkName = "A", because the number
    // 5 is skipped. Surplus names or values are ignored.
    for (qsizetype i = 0; i < n; ++i) {
        const QVariant v = keyValues[i];
        if (keyNames[i].isEmpty() || v.typeId() != QMetaType::QString || v.toString().isEmpty()) continue;
        column = keyNames[i];
        value = v.toString();
    }
    // The column name comes from the caller: only a column of the table is written.
    if (column.isEmpty() || !FDBSharedTables::friendColumns().contains(column)) return false;
    checkTableCreatedInDb();
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("UPDATE %1 SET %2=? WHERE userId=?").arg(quotedTable(user), FDBTableName::quoted(column)),
        {value, user.userId});
}

std::optional<QList<std::shared_ptr<FMUserModel>>> JXUserObject::doFetch(const QString& sql,
                                                                         const QVariantList& values) {
    checkTableCreatedInDb();
    QList<std::shared_ptr<FMUserModel>> out;
    out = FDBRows::read<FMUserModel>(sql, values);
    // A list that is returned therefore has at least one record, which lets getUserById take
    // first() without a check.
    if (out.isEmpty()) return std::nullopt;
    return out;
}

std::shared_ptr<FMUserModel> JXUserObject::getUserById(const QString& userId) {
    if (userId.isEmpty()) return nullptr;
    const auto list = doFetch(QStringLiteral("select * from friend where userId=?"), {userId});
    return list ? list->first() : nullptr;
}

int JXUserObject::getNewTotal() {
    checkTableCreatedInDb();
    // Counts at or below 0 are left out so they cannot lower the sum: 3, -1 and 2 give 5. With no
    // matching row SQLite still answers one row holding NULL, which toInt() reads as 0.
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select sum(unReadMsgs) as total from friend where unReadMsgs>0"));
    if (!rows || rows->isEmpty()) return 0;
    return rows->first().value(QStringLiteral("total")).toInt();
}

namespace {

// Relies on the caller to have made sure of the table. Fields other than the four copied keep a
// new record's defaults, so these records do not stand for the stored rows.
std::optional<QList<std::shared_ptr<FMUserModel>>> roomsOfStatus(int status) {
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select * from friend where isGroup=1 and groupStatus = ?  order by status desc, timeCreate desc"),
        {status});
    if (!rows || rows->isEmpty()) return std::nullopt;
    QList<std::shared_ptr<FMUserModel>> out;
    for (const QVariantMap& row : *rows) {
        auto room = std::make_shared<FMUserModel>();
        room->userId = row.value(QStringLiteral("userId")).toString();
        room->setTimeCreate(row.value(QStringLiteral("timeCreate")));
        room->joinSeqNo = row.value(QStringLiteral("joinSeqNo")).toString();
        room->maxSeqNo = row.value(QStringLiteral("maxSeqNo")).toLongLong();
        out.append(std::move(room));
    }
    return out;
}

} // namespace

std::optional<QList<std::shared_ptr<FMUserModel>>> JXUserObject::fetchAllRoomsFromLocalInJionAllRoom() {
    checkTableCreatedInDb();
    return roomsOfStatus(FMGroupStatusMember);
}

std::optional<QList<std::shared_ptr<FMUserModel>>> JXUserObject::fetchAllFriendsFromLocal() {
    // Status 8 sorts ahead of 2, and the newest come first within each. A row whose userType or
    // isGroup is NULL drops out, since comparing NULL is not true in SQL.
    return doFetch(QStringLiteral("select * from friend where (status=8 or status=2) and companyId IN (0,'0') and isGroup=0 "
                                  "and userType != 2 order by status desc, timeCreate desc"));
}

std::optional<QList<std::shared_ptr<FMUserModel>>> JXUserObject::fetchAllFriendsOrNotFromLocal() {
    // Takes status 1 in place of 8 and has no userType condition, so type 2 rows, the creator
    // accounts, can appear here.
    return doFetch(QStringLiteral("select * from friend where (status=1 or status=2) and companyId IN (0,'0') and isGroup=0 "
                                  "order by status desc, timeCreate desc"));
}

std::optional<QList<std::shared_ptr<FMUserModel>>> JXUserObject::fetchNormalFriendListFromLocal() {
    // Has no company condition, so company contacts are included. As status is 2 throughout, the
    // order is by creation time alone.
    return doFetch(QStringLiteral("SELECT * FROM friend WHERE userType=0 AND isGroup=0 AND status=2 AND userId!=? "
                                  "ORDER BY status DESC, timeCreate DESC"),
                   {FMAccount::get().userId()});
}

std::optional<QList<std::shared_ptr<FMUserModel>>> JXUserObject::fetchAllBlackFromLocal() {
    return doFetch(QStringLiteral("select * from friend where status<0 order by status desc, timeCreate desc"));
}

bool JXUserObject::hasBlackListed(const QStringList& userIds) {
    // Asked for every received record: each id's answer is kept until a row
    // of the table changes (a backlog's slice of records changes none), so
    // a change by any writer counts from the next record on. A miss is one
    // cached statement, an index probe (a list, "userId in (...)", made
    // SQLite build a temporary table each time).
    static FDBKeptByTable<bool> blacklisted(kFriend);
    // Read once, so all ids of the call are checked against the same state of the table.
    const quint64 serial = blacklisted.serial();
    for (const QString& id : userIds) {
        const bool black = blacklisted.value(serial, id, [this](const QString& key) {
            checkTableCreatedInDb();
            bool found = false;
            // EXISTS yields one row, 0 or 1, even for an unknown id; `found` keeps its false if
            // the query delivers nothing.
            FDBDatabase::shared()->FDB_enumerateQuery(
                QStringLiteral("SELECT EXISTS(SELECT 1 FROM friend WHERE userId=? AND status<0) AS black"), {key},
                [&found](const QVariantMap& row) { found = row.value(QStringLiteral("black")).toBool(); });
            return found;
        });
        if (black) return true;
    }
    return false;
}

std::optional<QList<std::shared_ptr<FMUserModel>>> JXUserObject::fetchFriendsFromLocalWhereLike(const QString& text) {
    return doFetch(QStringLiteral("select * from friend where (status=8 or status=2) and companyId IN (0,'0') and isGroup=0  "
                                  "and userNickname like ? order by status desc, timeCreate desc"),
                   {likePattern(text)});
}

std::optional<QList<std::shared_ptr<FMUserModel>>> JXUserObject::fetchBlackFromLocalWhereLike(const QString& text) {
    return doFetch(QStringLiteral("select * from friend where status<0 and userNickname like ? "
                                  "order by status desc, timeCreate desc"),
                   {likePattern(text)});
}

std::optional<QList<std::shared_ptr<FMUserModel>>> JXUserObject::fetchAllRoomsFromLocal() {
    return doFetch(QStringLiteral(
        "select * from friend where isGroup=1 and companyId IN (0,'0') order by status desc, timeCreate desc"));
}

std::optional<QList<std::shared_ptr<FMUserModel>>> JXUserObject::fetchAllCompanyFromLocal() {
    // The cast is needed because SQLite ranks any text above any number: in an untyped column '0'
    // > 0 is true, and ordinary contacts stored with the text form would be listed. Cast, '0'
    // becomes 0.0 and drops out, while '7' and 7 both stay.
    return doFetch(QStringLiteral("select * from friend where CAST(companyId AS REAL)>0 and isGroup=0 and userId!=? "
                                  "order by status desc, timeCreate desc"),
                   {FMAccount::get().userId()});
}

std::optional<QList<std::shared_ptr<FMUserModel>>> JXUserObject::fetchAllPayFromLocal() {
    return doFetch(QStringLiteral("select * from friend where status=1 and companyId IN (0,'0') and isGroup=0 and userId!=? "
                                  "order by status desc, timeCreate desc"),
                   {FMAccount::get().userId()});
}

std::optional<QList<std::shared_ptr<FMUserModel>>> JXUserObject::fetchAllUserFromLocal() {
    // Narrower than fetchAllFriendsFromLocal: status 8 and the signed-in user's own row are left
    // out.
    return doFetch(QStringLiteral("select * from friend where status=2 and companyId IN (0,'0') and isGroup=0  "
                                  "and userType != 2 and userId!=? order by status desc, timeCreate desc"),
                   {FMAccount::get().userId()});
}

void JXUserObject::createSystemFriend() {
    struct Fixed { const char* id; const char* nameKey; int status; int userType; };
    // remove refuses all three ids: "10000" is below 10100, and the LOCAL_ ones have no leading
    // digits and only 11 characters. The merge of the recent-conversation list updates
    // "LOCAL_10005" but does not create it, so that row has to come from here.
    static const Fixed rows[] = {
        {"10000", "奎布团队", FMFriendStatusFriend, FMUserTypeService},
        {"LOCAL_10005", "创作号消息", FMFriendStatusFriend, FMUserTypeLocal},
        {"LOCAL_10001", "JXNewFriendVC_NewFirend", FMFriendStatusSystem, FMUserTypeLocal},
    };
    for (const Fixed& fixed : rows) {
        FMUserModel user;
        user.userId = QString::fromUtf8(fixed.id);
        user.setUserNickname(JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(fixed.nameKey)));
        // A stored row gets only its name renewed, in the current language; its status, preview
        // and times stay as they are.
        if (haveTheUser(user)) {
            updateUserNickname(user);
            continue;
        }
        user.status = fixed.status;
        user.setUserType(fixed.userType);
        // With an empty preview insert stores no send time, so the new row carries no message;
        // insert also supplies the creation time, company 0 and join sequence "0".
        user.content.clear();
        user.clearTimeSend();
        insert(user);
    }
}
