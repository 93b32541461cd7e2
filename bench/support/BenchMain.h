#pragma once

// The main of the database benchmarks: every folder (data, cache, config)
// under a temporary root, never the home folder; the root is removed after
// the run. `setUp` runs once the application object exists.

#include "foundation/FMIdentity.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"
#include "storage/JXMessageObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <functional>

// The signed-in account the store reads (FMAccount), for the run.
struct BenchAccount : FMIdentity {
    QString id;
    QString userId() const override { return id; }
};
inline BenchAccount& benchAccount() {
    static BenchAccount account;
    return account;
}
// Signs `id` in: its database (the user default it follows) and the account.
inline void benchSignIn(const QString& id) {
    QSettings().setValue(QStringLiteral("myUserId"), id);
    benchAccount().id = id;
}

// Points the data, cache and config folders at a new temporary root (made
// before any application object); false when it cannot be made.
inline bool useTempHome(QString& root) {
    char pattern[] = "/tmp/quib-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return false;
    root = QString::fromLocal8Bit(made);
    for (const char* name : {"data", "cache", "config"}) QDir().mkpath(root + "/" + name);
    setenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit().constData(), 1);
    return true;
}

// Makes a conversation's table and its indexes with one first message of
// `peer` (a bulk statement then adds the rest); answers the quoted table name.
inline QString seedConversation(const QString& me, const QString& peer) {
    auto seed = std::make_shared<JXMessageObject>();
    seed->messageId = QStringLiteral("seed");
    seed->setFromUserId(peer);
    seed->setToUserId(me);
    seed->type = qint64(1);
    seed->content = QStringLiteral("first");
    seed->timeSend = 1500000000.0;
    seed->insert();
    return FDBTableName::quoted(FDBTableName::messageTable(peer));
}

inline int runBenchmarksInTempHome(int argc, char** argv, QString& root,
                                   const std::function<void()>& setUp = {}) {
    if (!useTempHome(root)) return 1;
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quib-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("quib-bench"));
    FMScopedWiring<FMIdentity> signedIn(&benchAccount());
    if (setUp) setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FDBDatabase::shared()->close();
    QDir(root).removeRecursively();
    return 0;
}
