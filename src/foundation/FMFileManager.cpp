#include "foundation/FMFileManager.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

bool FMFileManager::createDirectoryWithPath(const QString& path) {
    if (path.isEmpty()) return false;
    if (QFileInfo::exists(path)) return true;
    return QDir().mkpath(path);
}

QString FMFileManager::remembered(QString& slot, const std::function<QString()>& build) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (slot.isEmpty()) {
        const QString path = build();
        if (path.isEmpty()) return {};
        slot = path;
    }
    createDirectoryWithPath(slot); // made again when removed while running
    return slot;
}

QString FMFileManager::libraryRootPath() {
    return remembered(m_libraryRootPath, [] {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("quib"));
    });
}

QString FMFileManager::cacheRootPath() {
    return remembered(m_cacheRootPath, [] {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("quib"));
    });
}

QString FMFileManager::fileDBPath() {
    return remembered(m_fileDBPath, [this] {
        const QString userId = QSettings().value(QStringLiteral("myUserId")).toString();
        // The id names a folder: one that could climb out of the root is refused.
        if (userId.isEmpty() || userId.contains(QLatin1Char('/')) || userId.contains(QLatin1Char('\\')) ||
            userId == QLatin1String(".") || userId == QLatin1String(".."))
            return QString();
        const QString root = libraryRootPath();
        if (root.isEmpty()) return QString();
        return QDir(root).filePath(userId + QStringLiteral("/DB"));
    });
}

QString FMFileManager::fileCachePath() {
    return remembered(m_fileCachePath, [this] {
        const QString root = cacheRootPath();
        return root.isEmpty() ? QString() : QDir(root).filePath(QStringLiteral("fileCaches"));
    });
}

void FMFileManager::setLibraryRootPath(const QString& path) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_libraryRootPath = path;
}
void FMFileManager::setCacheRootPath(const QString& path) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_cacheRootPath = path;
}
void FMFileManager::setFileDBPath(const QString& path) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_fileDBPath = path;
}
void FMFileManager::setFileCachePath(const QString& path) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_fileCachePath = path;
}
