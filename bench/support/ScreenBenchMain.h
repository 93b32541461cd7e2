#pragma once

// The main of the screens' benchmarks: the temporary home of BenchMain.h, a
// QApplication (offscreen unless a platform is set) with the theme's
// palette, and `userId` signed in to a fresh database. `setUp` runs before
// the benchmarks, `report` after them with the times they took.

#include "BenchMain.h"
#include "RatioReporter.h"

#include "foundation/FMFileManager.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>

inline int runScreenBenchmarksInTempHome(int argc, char** argv, const QString& userId,
                                         const std::function<void()>& setUp,
                                         const std::function<void(const RatioReporter&)>& report) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QString root;
    if (!useTempHome(root)) return 1;
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quib-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("quib-bench"));
    QApplication::setPalette(FMTheme::palette());
    FMScopedWiring<FMIdentity> signedIn(&benchAccount());
    benchSignIn(userId);
    FMFileManager::sharedManager()->setFileDBPath(QString());
    FDBDatabase::shared()->close();
    if (setUp) setUp();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (report) report(reporter);
    FDBDatabase::shared()->close();
    QDir(root).removeRecursively();
    return 0;
}
