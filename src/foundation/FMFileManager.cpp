/*
 * Works out the client's folder paths on first use, keeps each in a member slot and makes a
 * missing folder again on later reads. Most getters go through remembered(), while the database
 * folder has its own route, because a built path is made through FMNoLinkFolder and a path named
 * by the caller is not. One recursive mutex guards the slots, since getters call each other while
 * holding it.
 */
#include "foundation/FMFileManager.h"

#include "foundation/FMIdentity.h"
#include "foundation/FMNoLinkFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

bool FMFileManager::createDirectoryWithPath(const QString& path) {
    if (path.isEmpty()) return false;
    if (QFileInfo::exists(path)) return true;
    return QDir().mkpath(path);
}

// Fills the slot from build() only while it is empty. An empty result is not stored, so a missing
// base folder or account id is tried again on the next read. The lock is held while build() runs,
// and builders lock again through libraryRootPath(), cacheRootPath() or accountId(), which a plain
// mutex would not allow.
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

bool FMFileManager::isUsableAccountId(const QString& id) {
    // The id names a folder: one that could climb out of the root is refused.
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char('\\')) &&
           id != QLatin1String(".") && id != QLatin1String("..");
}

// Only the slots whose path contains the id are emptied; the roots and the shared file cache stay.
// Returning early for an unchanged id keeps paths that were put in those slots by the setters.
void FMFileManager::setAccountId(const QString& accountId) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (accountId == m_accountId) return;
    m_accountId = accountId;
    m_fileDBPath.clear();
    m_fileUploadRecordPath.clear();
    m_fileCachePathDestoryAfterRead.clear();
}

QString FMFileManager::accountId() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_accountId.isEmpty() ? FMAccount::get().userId() : m_accountId;
}

QString FMFileManager::fileDBPath() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_fileDBPath.isEmpty()) m_fileDBPath = dbFolder(accountId());
    if (m_fileDBPath.isEmpty()) return {};
    // A folder named by setFileDBPath() may lie behind links, so it is made the ordinary way; a
    // path built by dbFolder() must not be made through a link.
    if (m_fileDBPath == m_namedDBFolder) createDirectoryWithPath(m_fileDBPath);
    else FMNoLinkFolder::open(m_fileDBPath, true); // made again when removed while running
    return m_fileDBPath;
}

QString FMFileManager::fileDBPathFor(const QString& accountId) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // A folder named outright serves the signed-in account it was named
        // for; links on its way are the namer's, so it is answered resolved.
        if (!m_namedDBFolder.isEmpty() && accountId == this->accountId()) {
            // Made before it is resolved, because a folder that does not exist has no canonical
            // path.
            createDirectoryWithPath(m_namedDBFolder);
            return resolved(m_namedDBFolder);
        }
    }
    const QString folder = dbFolder(accountId);
    if (!folder.isEmpty()) FMNoLinkFolder::open(folder, true);
    return folder;
}

// canonicalFilePath() is empty for a missing folder; the fallback is then the absolute, tidied
// path with links left as they are.
QString FMFileManager::resolved(const QString& folder) {
    const QString real = QFileInfo(folder).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : real;
}

// Names the folder without making it; the callers do that. libraryRootPath() makes the root first,
// so its links can be resolved: with id "42" and a root linked to /mnt/d/quib, the answer is
// /mnt/d/quib/42/DB.
QString FMFileManager::dbFolder(const QString& accountId) {
    if (!isUsableAccountId(accountId)) return QString();
    const QString root = libraryRootPath();
    if (root.isEmpty()) return QString();
    // The data folder may lie behind links (a home or a data folder moved to
    // another disk and linked back): it is named resolved. Below it, the
    // account's folder and "DB" are never followed as links.
    return QDir(resolved(root)).filePath(accountId + QStringLiteral("/DB"));
}

QString FMFileManager::fileCachePath() {
    return remembered(m_fileCachePath, [this] {
        const QString root = cacheRootPath();
        return root.isEmpty() ? QString() : QDir(root).filePath(QStringLiteral("fileCaches"));
    });
}

// This is the account's own folder, the one that dbFolder() puts "DB" in. An unusable id yields an
// empty path, which remembered() neither stores nor creates.
QString FMFileManager::fileUploadRecordPath() {
    return remembered(m_fileUploadRecordPath, [this] {
        const QString userId = accountId();
        if (!isUsableAccountId(userId)) return QString();
        const QString root = libraryRootPath();
        return root.isEmpty() ? QString() : QDir(root).filePath(userId);
    });
}

QString FMFileManager::fileCachePathDestoryAfterRead() {
    return remembered(m_fileCachePathDestoryAfterRead, [this] {
        const QString userId = accountId();
        if (!isUsableAccountId(userId)) return QString();
        const QString root = cacheRootPath();
        return root.isEmpty() ? QString() : QDir(root).filePath(userId + QStringLiteral("/DestoryAfterRead"));
    });
}

// Paths already built from the old root stay in their slots, so a new root reaches only those
// worked out afterwards.
void FMFileManager::setLibraryRootPath(const QString& path) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_libraryRootPath = path;
}
void FMFileManager::setCacheRootPath(const QString& path) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_cacheRootPath = path;
}
// Kept twice: the first slot answers fileDBPath(), the second marks the folder as named by the
// caller. An empty path clears both and brings back the built folder.
void FMFileManager::setFileDBPath(const QString& path) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_fileDBPath = path;
    m_namedDBFolder = path;
}
void FMFileManager::setFileCachePath(const QString& path) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_fileCachePath = path;
}
void FMFileManager::setFileUploadRecordPath(const QString& path) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_fileUploadRecordPath = path;
}
void FMFileManager::setFileCachePathDestoryAfterRead(const QString& path) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_fileCachePathDestoryAfterRead = path;
}
