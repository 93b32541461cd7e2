/*
 * Keeps users' public keys in a database table where one user can have several, read back newest
 * first. An object stands for one row: insert and remove work from its own fields, while the fetch
 * and the delete by user take the id as an argument. Each of these first makes sure that the table
 * exists.
 */
#include "storage/JXUserPublicKeyObj.h"

#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"

#include <mutex>

namespace {
QVariant dateValue(const QDateTime& d) {
    // Stored as seconds with a fraction: 1700000000500 ms becomes 1700000000.5. An invalid date is
    // bound as null.
    return d.isValid() ? QVariant(d.toMSecsSinceEpoch() / 1000.0) : QVariant();
}
// Keeps null and empty apart: a null text is bound as a database null, an empty one as empty text.
QVariant textValue(const QString& s) { return s.isNull() ? QVariant() : QVariant(s); }
} // namespace

std::shared_ptr<JXUserPublicKeyObj> JXUserPublicKeyObj::sharedManager() {
    static std::once_flag once;
    static std::shared_ptr<JXUserPublicKeyObj> instance;
    // Runs the creation once even when several threads ask at the same time.
    std::call_once(once, [] { instance = std::make_shared<JXUserPublicKeyObj>(); });
    return instance;
}

bool JXUserPublicKeyObj::checkTableCreatedInDb() {
    auto database = FDBDatabase::shared();
    const QString table = getTableName();
    if (database->isKnownTable(table)) return true;
    const bool ok = database->FDB_executeUpdate(
        QStringLiteral("CREATE  TABLE  IF NOT EXISTS %1 ('userId' VARCHAR,'publicKey' VARCHAR,'keyCreateTime' DATETIME DEFAULT 0)")
            .arg(FDBTableName::quoted(table)));
    // Remembered only on success, so a failed creation is tried again at the next call.
    if (ok) database->rememberTable(table);
    return ok;
}

bool JXUserPublicKeyObj::insert() {
    checkTableCreatedInDb();
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("INSERT INTO %1 ('userId','publicKey','keyCreateTime') VALUES (?,?,?)")
            .arg(FDBTableName::quoted(getTableName())),
        {textValue(userId), textValue(publicKey), dateValue(keyCreateTime)});
}

// Matches on the key text alone, so userId plays no part. A null key matches no row, since SQL
// equality with null is never true.
bool JXUserPublicKeyObj::remove() {
    checkTableCreatedInDb();
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("delete from %1 where publicKey=?").arg(FDBTableName::quoted(getTableName())),
        {textValue(publicKey)});
}

QList<JXUserPublicKeyObj> JXUserPublicKeyObj::fetchPublicKeyWithUserId(const QString& id) {
    QList<JXUserPublicKeyObj> out;
    checkTableCreatedInDb();
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select * from PublicKey where userId = ? order by keyCreateTime desc"), {textValue(id)});
    // A failed query gives the same empty list as a user without keys.
    if (!rows) return out;
    for (const QVariantMap& row : *rows) {
        JXUserPublicKeyObj key;
        key.userId = row.value(QStringLiteral("userId")).toString();
        key.publicKey = row.value(QStringLiteral("publicKey")).toString();
        const QVariant time = row.value(QStringLiteral("keyCreateTime"));
        // Turns the stored seconds back into milliseconds, the reverse of dateValue.
        if (time.isValid())
            key.keyCreateTime = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time.toDouble() * 1000.0));
        out.append(key);
    }
    return out;
}

// Removes every key held for this user, not just the newest.
bool JXUserPublicKeyObj::deletePublicKeyWIthUserId(const QString& id) {
    checkTableCreatedInDb();
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("delete from %1 where userId=?").arg(FDBTableName::quoted(getTableName())), {textValue(id)});
}
