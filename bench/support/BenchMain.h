#pragma once

// The main of the database benchmarks: every folder (data, cache, config)
// under a temporary root, never the home folder; the root is removed after
// the run. `setUp` runs once the application object exists.

#include "foundation/FMIdentity.h"
#include "storage/FDBDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

// Keeps each run's CPU time per iteration (the machine may be shared while
// the run goes on), to print ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // A benchmark's time; names with options ("/iterations:5") match by their start.
    double time(const std::string& name) const {
        for (const auto& [key, value] : m_times)
            if (key == name || key.rfind(name + "/", 0) == 0) return value;
        return 0.0;
    }

private:
    std::map<std::string, double> m_times;
};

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
