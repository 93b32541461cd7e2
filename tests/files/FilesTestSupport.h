#pragma once

// Shared set-up of the transfer tests: a fresh account (database) and an
// empty file cache per test, a fresh transfer registry on a clock the test
// moves, and the file server on 127.0.0.1.

#include "files/FMFileNames.h"
#include "files/FMOSSFileInfo.h"
#include "files/FMOSSFileManager.h"
#include "files/FMOSSFileTask.h"
#include "files/TestFileServer.h"
#include "foundation/FMFileManager.h"
#include "storage/FDBDatabase.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"
#include "support/TestAccount.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }

namespace files_test {

using quibtest::tempHome;

// Timers fire only when the test moves the clock; each runs at its own due
// time, in order, with the clock set to that time.
using ManualClock = quibtest::ManualClock;

// Runs the event loop until `done` holds or `ms` pass.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) { return quibtest::waitUntil(done, ms); }

// The transfers' work is done: their worker queue runs nothing and the
// reports it posted have reached the main thread's monitors.
inline bool drained() {
    if (auto transfers = FMSingletonSlot<FMOSSFileManager>::peek())
        if (!waitFor([&] { return transfers->ossQueue()->activeThreadCount() == 0; })) return false;
    return quibtest::waitIdle();
}

inline QByteArray pattern(int size, int seed = 1) {
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x & 0xff);
    }
    return b;
}

inline QString md5Hex(const QByteArray& b) {
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex());
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Everything a monitor heard, in order.
struct Heard : QObject {
    struct Entry {
        quint64 status;
        quint64 current;
        quint64 total;
        qint64 errorCode;
        bool hasError;
        bool onMainThread;
    };
    std::vector<Entry> entries;
    FMOSSFileTask::ContinueBlock block() {
        return [this](const FMOSSFileInfoPtr& info, const std::shared_ptr<FMError>& error) {
            entries.push_back({info->taskStatus, info->fileCurrentSize, info->fileTotalSize, error ? error->code : 0,
                               bool(error), QThread::currentThread() == QCoreApplication::instance()->thread()});
        };
    }
    bool sawStatus(quint64 s) const {
        return std::any_of(entries.begin(), entries.end(), [s](const Entry& e) { return e.status == s; });
    }
    bool sawError(qint64 code) const {
        return std::any_of(entries.begin(), entries.end(), [code](const Entry& e) { return e.hasError && e.errorCode == code; });
    }
    quint64 lastStatus() const { return entries.empty() ? 99 : entries.back().status; }
};

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        userId = QStringLiteral("9100%1").arg(++counter);
        signedIn.account.id = userId;
        FMFileManager::sharedManager()->setAccountId(userId);
        FDBDatabase::shared()->openForAccount(userId);
        cache = FMFileManager::sharedManager()->fileCachePath();
        QDir(cache).removeRecursively();
        cache = FMFileManager::sharedManager()->fileCachePath(); // made again
        FMOSSFileManager::sharedInstance()->setTimerSource(clock);
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        if (auto m = FMSingletonSlot<FMOSSFileManager>::peek()) {
            m->stopAll();
            m->destroyInstance();
        }
        drained();
        FDBDatabase::shared()->openForAccount(QString());
        FMFileManager::sharedManager()->setAccountId(QString());
    }

    QString inCache(const QString& name) const { return QDir(cache).filePath(name); }

    // Stored row of a URL, read straight from the table.
    static QVariantMap storedRow(const QString& url) {
        const auto rows =
            FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("SELECT * FROM OSSFile WHERE fileURL = ?"), {url});
        return rows && !rows->isEmpty() ? rows->first() : QVariantMap();
    }

    QString userId;
    quibtest::SignedIn signedIn;
    QString cache;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    quibtest::TestFileServer server;
};

} // namespace files_test
