#include "foundation/FMModule.h"

#include "foundation/FMLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

QFunctionPointer FMModule::resolve(const QString& fileName, const char* symbol) {
    // A plain file name: the places below are the only ones looked in.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/'))) {
        qCWarning(lcFoundation).noquote() << "not a module name:" << fileName;
        return nullptr;
    }
    QStringList places;
    if (QCoreApplication::instance()) places << QCoreApplication::applicationDirPath() + "/" + fileName;
#ifdef QUIB_MODULE_DIR_INSTALLED
    places << QStringLiteral(QUIB_MODULE_DIR_INSTALLED "/") + fileName;
#endif
#ifdef QUIB_MODULE_DIR_BUILT
    places << QStringLiteral(QUIB_MODULE_DIR_BUILT "/") + fileName;
#endif
    for (const QString& place : places) {
        if (!QFileInfo::exists(place)) continue;
        QLibrary module(place); // not unloaded when it goes out of scope
        if (QFunctionPointer f = module.resolve(symbol)) return f;
        qCWarning(lcFoundation).noquote() << "the module" << fileName << "could not be used:" << module.errorString();
    }
    qCWarning(lcFoundation).noquote() << "the module" << fileName << "is not available";
    return nullptr;
}
