#pragma once

// Faults of the signed-in account's store, put on and lifted by a test, and
// the alerts the application shows about them.
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"
#include "support/StallMeter.h"
#include "support/Wait.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>

namespace quibtest {

// The log the store writes to, emptied: with the file size limit at its
// size no write of the store lands, and the statements of a transaction
// succeed in memory until its commit fails. With `room`, a disk nearly
// full: every file may grow to that many bytes past the emptied log's size
// (the store goes on; a larger file does not fit).
struct FileSizeLimit {
    rlimit before{};
    void (*signalBefore)(int) = nullptr;
    bool active = false;
    void on(qint64 room = 0) {
        const auto db = FDBDatabase::shared();
        const QString log = db->dbPath() + QStringLiteral("-wal");
        ASSERT_TRUE(waitUntil([&] {
            db->FDB_executeQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            return QFileInfo(log).size() == 0;
        }, quibtest::kHangMs)) << "the log emptied";
        signalBefore = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit limited = before;
        limited.rlim_cur = rlim_t(QFileInfo(log).size() + room);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        active = true;
    }
    void off() {
        if (!std::exchange(active, false)) return;
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, signalBefore);
    }
};

// A disk with no room left for a conversation's next row: the file may grow
// no further, and every row stored in that conversation needs room of its
// own beyond what the file has.
struct NoRoomFor {
    QString conversation;
    bool active = false;
    static bool run(const QString& statement) { return FDBDatabase::shared()->FDB_executeUpdate(statement); }
    void on(const QString& chat) {
        conversation = chat;
        const auto db = FDBDatabase::shared();
        ASSERT_TRUE(run(QStringLiteral("CREATE TABLE IF NOT EXISTS no_room (room BLOB)")));
        ASSERT_TRUE(run(QStringLiteral("CREATE TRIGGER no_room_left AFTER INSERT ON %1 "
                                       "BEGIN INSERT INTO no_room VALUES (zeroblob(65536)); END")
                            .arg(FDBTableName::quoted(FDBTableName::messageTable(chat)))));
        const auto pages = db->FDB_executeQuery(QStringLiteral("PRAGMA page_count"));
        ASSERT_TRUE(pages && !pages->isEmpty());
        db->FDB_executeQuery(
            QStringLiteral("PRAGMA max_page_count=%1").arg(pages->first().value("page_count").toLongLong()));
        active = true;
    }
    void off() {
        if (!std::exchange(active, false)) return;
        FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("PRAGMA max_page_count=1073741823"));
        run(QStringLiteral("DROP TRIGGER IF EXISTS no_room_left"));
        run(QStringLiteral("DROP TABLE IF EXISTS no_room"));
    }
    ~NoRoomFor() { off(); }
};

// The alerts on screen: the application's own windows and sheets.
inline QList<QMessageBox*> alertsShown() {
    QList<QMessageBox*> out;
    const auto add = [&out](QMessageBox* box) {
        if (box && box->isVisible() && !out.contains(box)) out << box;
    };
    for (QWidget* top : QApplication::topLevelWidgets()) {
        add(qobject_cast<QMessageBox*>(top));
        for (auto* box : top->findChildren<QMessageBox*>()) add(box);
    }
    return out;
}

// A second connection to the account's file, as a backup tool or the
// sqlite3 shell holds it (the signed-in account's file, or the one named).
struct OtherConnection {
    sqlite3* db = nullptr;
    bool hold(const QString& path = QString()) {
        const QString file = path.isEmpty() ? FDBDatabase::shared()->dbPath() : path;
        if (!db && sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK) return false;
        return sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    void letGo() {
        if (!db) return;
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        db = nullptr;
    }
    ~OtherConnection() { letGo(); }
};

} // namespace quibtest
