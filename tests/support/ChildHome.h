#pragma once

// A child process a test starts (this test executable run again) works in
// its parent's temporary home: the parent's database, caches and user
// defaults, never a home of its own.

#include "foundation/FMFileManager.h"
#include "support/TempHome.h"

#include <QByteArray>
#include <QDir>
#include <QSettings>
#include <QString>

namespace quibtest {

inline void useParentHome(const QString& home) {
    QDir(tempHome().root).removeRecursively();
    for (const char* name : {"data", "cache", "config"}) {
        const QByteArray var = QByteArray("XDG_") + QByteArray(name).toUpper() + "_HOME";
        qputenv(var.constData(), (home + "/" + name).toLocal8Bit());
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home + "/config");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home + "/config");
    FMFileManager::sharedManager()->setLibraryRootPath(QString());
    FMFileManager::sharedManager()->setCacheRootPath(QString());
    FMFileManager::sharedManager()->setFileCachePath(QString());
}

} // namespace quibtest
