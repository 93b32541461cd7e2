/*
 * Stores, probes and deletes one user record at a time in whichever table the record names, and
 * sends a plain message to the party it describes. Before touching a row the code makes sure of
 * that table, then either hands the whole record to its own FDB_write or runs SQL keyed by userId
 * with bound values. insert and update fill the gaps in the caller's object itself, so the caller
 * sees the defaults too. For the shared friend table, haveTheUser keeps its answers between calls.
 */
#include "storage/JXUserBaseObj.h"
#include "storage/FMUserModel.h"
#include "storage/FDBSharedTables.h"
#include "storage/FMSQL.h"

#include "foundation/FMIdentity.h"
#include "foundation/TimeUtil.h"
#include "storage/FDBChangeSerials.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"
#include "storage/FMMessageSender.h"
#include "storage/JXMessageObject.h"

#include <limits>

namespace {


// Empty text binds as NULL, and in SQL `userId=?` is not true for NULL, so a statement given an
// empty id matches no row.
QVariant textOrNull(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Leading decimal digits as a signed 32-bit integer (0 without any).
qint64 leadingInt(const QString& s) {
    int i = 0;
    bool negative = false;
    while (i < s.size() && s[i].isSpace()) ++i;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) negative = s[i++] == QLatin1Char('-');
    qint64 value = 0;
    for (; i < s.size() && s[i].isDigit(); ++i) {
        value = value * 10 + s[i].digitValue();
        // Tested after each digit, so the value cannot outgrow qint64 however long the id is:
        // "99999999999" stops at its tenth digit and gives 2147483647, with a minus sign
        // -2147483648.
        if (value > std::numeric_limits<qint32>::max()) return negative ? std::numeric_limits<qint32>::min()
                                                                        : std::numeric_limits<qint32>::max();
    }
    return negative ? -value : value;
}

} // namespace

QString JXUserBaseObj::quotedTable(const FMUserModel& user) { return FDBTableName::quoted(user.FDB_tableName()); }

bool JXUserBaseObj::checkTableCreatedInDb(FMUserModel& user) {
    const QString table = user.FDB_tableName();
    if (table == FDBSharedTables::friendTableName())
        return FMSQL::sharedInstance()->createTableWithTableName(table, &FMUserModel::staticMetaObject);
    return user.FDB_createTable();
}

void JXUserBaseObj::fillCompany(FMUserModel& user) {
    // The integer 0, as the store always wrote a missing company (the friend
    // lists select companyId 0: a NULL would hide the row).
    if (!user.companyId.isValid()) user.companyId = 0;
}

bool JXUserBaseObj::insert(FMUserModel& user) {
    checkTableCreatedInDb(user);
    fillCompany(user);
    // Set only when missing, so storing a record again keeps its first creation time.
    if (!user.timeCreate().isValid()) user.setTimeCreate(TimeUtil::now());
    if (user.joinSeqNo.isEmpty()) user.joinSeqNo = QStringLiteral("0");
    if (!user.content.isEmpty()) {
        if (!user.hasTimeSend()) user.setTimeSend(TimeUtil::now());
    } else {
        user.clearTimeSend();
    }
    return user.FDB_write();
}

// Unlike insert, leaves a missing creation time or join sequence missing.
bool JXUserBaseObj::update(FMUserModel& user) {
    checkTableCreatedInDb(user);
    if (!user.content.isEmpty()) {
        if (!user.hasTimeSend()) user.setTimeSend(TimeUtil::now());
    } else {
        user.clearTimeSend();
    }
    fillCompany(user);
    return user.FDB_write();
}

bool JXUserBaseObj::updateRemarkAndDes(FMUserModel& user) {
    checkTableCreatedInDb(user);
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("update %1 set remarkName=?,userDescription=? where userId=?").arg(quotedTable(user)),
        {textOrNull(user.remarkName), textOrNull(user.userDescription), textOrNull(user.userId)});
}

bool JXUserBaseObj::haveTheUser(FMUserModel& user) {
    const auto probe = [this, &user](const QString& userId) {
        checkTableCreatedInDb(user);
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("select 1 from %1 where userId=? limit 1").arg(quotedTable(user)), {textOrNull(userId)});
        // A failed query answers false, just as an absent row does.
        return rows && !rows->isEmpty();
    };
    // The kept answers below belong to the friend table alone; a record of any other table is
    // looked up afresh on each call.
    if (user.FDB_tableName() != FDBSharedTables::friendTableName()) return probe(user.userId);
    // Asked for the sender of every received record: a contact's answer is
    // kept until a row of the table changes.
    static FDBKeptByTable<bool> stored(FDBSharedTables::friendTableName());
    return stored.value(user.userId, probe);
}

bool JXUserBaseObj::remove(FMUserModel& user) {
    // Either test is enough: "10099" is refused and "10100" passes by number, while a 24-character
    // id starting with a letter counts as 0 but passes by length. A refused id returns before the
    // table is touched.
    if (!(leadingInt(user.userId) >= 10100 || user.userId.size() >= 16)) return false;
    checkTableCreatedInDb(user);
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("delete from %1 where userId=?").arg(quotedTable(user)), {user.userId});
}

void JXUserBaseObj::userFromDataset(FMUserModel& target, const QVariantMap& row) {
    target.yy_modelSetWithDictionary(row);
}

void JXUserBaseObj::userFromDictionary(FMUserModel& target, const QVariantMap& dictionary) {
    if (dictionary.isEmpty() || !dictionary.contains(QStringLiteral("userId"))) return;
    target.yy_modelSetWithDictionary(dictionary);
}

QString JXUserBaseObj::doSendMsg(const FMUserModel& user, int type, const QString& content) {
    auto m = std::make_shared<JXMessageObject>();
    const FMIdentity& me = FMAccount::get();
    m->setFromUserId(me.userId());
    m->fromUserName = me.nickname();
    m->setToUserId(user.userId);
    m->toUserName = user.userNickname();
    m->content = content;
    // The address the record holds, else the one built for the id.
    const QString stored = user.storedUserHead();
    m->setFileName(stored.isEmpty() ? user.userHead() : stored);
    m->type = qint64(type);
    m->timeSend = TimeUtil::now();
    m->isSend = 0;
    m->setMsgId();
    FMSender::get().sendMessage(m, QString());
    // The id is answered whether or not the message gets through, so it is no proof of delivery.
    return m->messageId;
}
