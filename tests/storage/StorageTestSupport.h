#pragma once

// Points every folder the storage code touches (XDG data, cache and config:
// the account database, the user defaults) at a temporary folder before the
// application object exists, so tests never touch the real home folder. Each
// test that includes this gets a fresh account, hence a fresh database.

#include "foundation/FMFileManager.h"
#include "storage/FDBDatabase.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <atomic>
#include <cstdlib>
#include "support/TempHome.h"
#include "support/TestAccount.h"

#include <gtest/gtest.h>

namespace storage_test {

using quibtest::tempHome;

// Signs a fresh account in: new user id, new database file.
inline QString useFreshAccount(const QString& prefix = QStringLiteral("acct")) {
    static std::atomic<int> counter{0};
    const QString id = QStringLiteral("%1%2").arg(prefix).arg(++counter);
    QSettings().setValue(QStringLiteral("myUserId"), id);
    FMFileManager::sharedManager()->setFileDBPath(QString());
    FDBDatabase::shared()->close();
    FDBDatabase::shared()->setAccountId(id);
    return id;
}

// A fresh account per test, signed in (FMAccount) for the test's lifetime.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override { userId = useFreshAccount(); signedIn.account.id = userId; }
    // Switches the account: its database (told its account, as the account
    // session does) and the signed-in id the store reads.
    void signIn(const QString& id) {
        QSettings().setValue(QStringLiteral("myUserId"), id);
        FDBDatabase::shared()->setAccountId(id);
        signedIn.account.id = id;
    }
    void signOut() {
        QSettings().remove(QStringLiteral("myUserId"));
        FDBDatabase::shared()->setAccountId(QString());
        signedIn.account.id.clear();
    }
    QString userId;
    quibtest::SignedIn signedIn;
};

// Column names of a table, in order.
inline QStringList tableColumns(const QString& table) {
    QStringList names;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
    if (rows) for (const auto& r : *rows) names << r.value("name").toString();
    return names;
}

// The raw bytes of a database file and of every file SQLite keeps beside it.
inline QByteArray onDisk(const QString& path) {
    QByteArray all;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile f(path + QLatin1String(suffix));
        if (f.open(QIODevice::ReadOnly)) all += f.readAll();
    }
    return all;
}

inline qint64 countRows(const QString& table) {
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("SELECT count(*) AS n FROM \"%1\"").arg(table));
    return rows && !rows->isEmpty() ? rows->first().value("n").toLongLong() : -1;
}

} // namespace storage_test
