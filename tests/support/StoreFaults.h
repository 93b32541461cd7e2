#pragma once

// Faults of the signed-in account's store, put on and lifted by a test, and
// the alerts the application shows about them.
#include "storage/FDBDatabase.h"
#include "support/Wait.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <csignal>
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

} // namespace quibtest
