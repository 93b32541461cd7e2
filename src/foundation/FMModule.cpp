/*
 * Finds a loadable module in the one folder that applies to the running executable, loads it and
 * looks up its entry point. resolve asks searchFolders for the folder, and accepts then compares
 * the version of the call table the module handed over. Each failure ends in an empty or null
 * result for the caller to handle, not in an exception.
 */
#include "foundation/FMModule.h"

#include "foundation/FMLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

QStringList FMModule::searchFolders(const QString& executableDir) {
    QFile marker(executableDir + QLatin1Char('/') + QLatin1String(kBuildTreeMarker));
    // Without an executable folder the path would become "/quib-build-tree" at the root, so the
    // marker is not opened then.
    if (!executableDir.isEmpty() && marker.open(QIODevice::ReadOnly)) {
        const QString folder = QString::fromUtf8(marker.readAll()).trimmed();
        if (QDir::isAbsolutePath(folder)) return {QDir::cleanPath(folder)};
        qCWarning(lcFoundation).noquote() << "the build tree's marker names no absolute folder:" << marker.fileName();
        // A marker with unusable content gives no folder at all, rather than falling back to the
        // installed one.
        return {};
    }
    return {QStringLiteral(QUIB_MODULE_DIR_INSTALLED)};
}

QFunctionPointer FMModule::resolve(const QString& fileName, const char* symbol) {
    // A plain file name: the folder below is the only one looked in.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/'))) {
        qCWarning(lcFoundation).noquote() << "not a module name:" << fileName;
        return nullptr;
    }
    // applicationDirPath needs an application object; without one, the installed folder is used.
    const QString executableDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    for (const QString& folder : searchFolders(executableDir)) {
        const QString place = folder + QLatin1Char('/') + fileName;
        if (!QFileInfo::exists(place)) continue;
        QLibrary module(place); // not unloaded when it goes out of scope
        if (QFunctionPointer f = module.resolve(symbol)) return f;
        // The loop goes on after this, so a module that fails to load also gets the "not
        // available" warning below.
        qCWarning(lcFoundation).noquote() << "the module" << fileName << "could not be used:" << module.errorString();
    }
    qCWarning(lcFoundation).noquote() << "the module" << fileName << "is not available";
    return nullptr;
}

bool FMModule::accepts(const QString& fileName, const uint32_t* found, uint32_t expected) {
    // No table to judge; resolve has already logged a missing module or symbol.
    if (!found) return false;
    // Only an exact match passes, because callers reach the table's members at offsets fixed when
    // they were built: version 3 is refused where 2 is expected, as is 1.
    if (*found == expected) return true;
    qCWarning(lcFoundation).noquote() << "the module" << fileName << "was built for call table version" << *found
                                      << "and this build needs version" << expected << "- it is not used";
    return false;
}
