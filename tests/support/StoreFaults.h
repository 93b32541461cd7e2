#pragma once

// Faults of the signed-in account's store, put on and lifted by a test, and
// the alerts the application shows about them.
#include "storage/FDBDatabase.h"
#include "support/Wait.h"

#include <QApplication>
#include <QElapsedTimer>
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
// succeed in memory until its commit fails.
struct FileSizeLimit {
    rlimit before{};
    void (*signalBefore)(int) = nullptr;
    bool active = false;
    void on() {
        const auto db = FDBDatabase::shared();
        const QString log = db->dbPath() + QStringLiteral("-wal");
        ASSERT_TRUE(waitUntil([&] {
            db->FDB_executeQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            return QFileInfo(log).size() == 0;
        }, quibtest::kHangMs)) << "the log emptied";
        signalBefore = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit limited = before;
        limited.rlim_cur = rlim_t(QFileInfo(log).size());
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        active = true;
    }
    void off() {
        if (!std::exchange(active, false)) return;
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, signalBefore);
    }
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

// The longest the main thread's loop went without turning: a timer of the
// toolkit that cannot fire while the thread is held.
struct StallMeter {
    QTimer timer;
    QElapsedTimer since;
    qint64 longest = 0;
    StallMeter() {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { longest = std::max(longest, since.restart()); });
        reset();
        timer.start();
    }
    void reset() {
        since.restart();
        longest = 0;
    }
};

#if defined(__SANITIZE_ADDRESS__)
// An instrumented build runs several times slower; its bound still lies far
// below a wait for the lock (seconds of real time).
constexpr int kLongestStallMs = 2000;
#else
constexpr int kLongestStallMs = 100;
#endif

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
