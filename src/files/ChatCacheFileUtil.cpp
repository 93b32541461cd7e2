/*
 * Works out where an account keeps its friends' chat files and removes a path, one friend's folder
 * or the whole chat tree. The per-friend methods and the two chat-folder deletions build on
 * userDocPath and give up when it is empty, so without a usable account id they touch nothing. The
 * JXFileInfo helpers do not use that root: they take the caller's path or the shared file cache
 * folder.
 */
#include "files/ChatCacheFileUtil.h"

#include "files/FMFileNames.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMLog.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

QString ChatCacheFileUtil::userDocPath() {
    auto fm = FMFileManager::sharedManager();
    const QString id = fm->accountId();
    // The empty result is what callers test for. A real result ends in a slash, so they append to
    // it directly.
    if (!FMFileManager::isUsableAccountId(id)) return {};
    const QString path = QDir(fm->libraryRootPath()).filePath(id) + QLatin1Char('/');
    FMFileManager::createDirectoryWithPath(path);
    return path;
}

QString ChatCacheFileUtil::chatCachePathWithFriendId(const QString& friendId, int type) {
    const QString root = userDocPath();
    if (root.isEmpty() || !FMFileNames::isSafeFileName(friendId)) return {};
    QString path = root + QStringLiteral("chatLog/") + friendId + QLatin1Char('/');
    if (type == 1) path += QStringLiteral("voice/");
    if (type == 2) path += QStringLiteral("image/");
    FMFileManager::createDirectoryWithPath(path);
    return path;
}

bool ChatCacheFileUtil::deleteWithContentPath(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is gone looks absent; isSymLink() still
    // catches it and it gets removed.
    if (path.isEmpty() || (!info.exists() && !info.isSymLink())) return true;
    // A link to a folder goes to the plain file removal below, which takes away the link and
    // leaves the target's contents alone.
    if (info.isDir() && !info.isSymLink()) {
        const bool removed = QDir(path).removeRecursively();
        if (!removed) qCWarning(lcFiles).noquote() << QStringLiteral("删除文件时出现问题:%1").arg("folder not removed");
        return removed;
    }
    QFile file(path);
    const bool removed = file.remove();
    if (!removed) qCWarning(lcFiles).noquote() << QStringLiteral("删除文件时出现问题:%1").arg(file.errorString());
    return removed;
}

void ChatCacheFileUtil::deleteFriendChatCacheWithFriendId(const QString& friendId) {
    const QString root = userDocPath();
    // The name check guards a recursive delete: ".." would turn chatLog/.. into the account folder
    // itself.
    if (root.isEmpty() || !FMFileNames::isSafeFileName(friendId)) return;
    QDir(root + QStringLiteral("chatLog/") + friendId).removeRecursively();
}

void ChatCacheFileUtil::deleteAllFriendChatDoc() {
    const QString root = userDocPath();
    // With an empty root the path would be a relative "chatLog", resolved against the working
    // directory.
    if (!root.isEmpty()) QDir(root + QStringLiteral("chatLog")).removeRecursively();
}

namespace JXFileInfo {

void createDir(const QString& path) {
    if (!path.isEmpty() && !QFileInfo::exists(path)) QDir().mkpath(path);
}

QString getUUIDFileName(const QString& ext) {
    const QString folder = FMFileManager::sharedManager()->fileCachePath();
    // The 36 characters lose their four dashes, leaving 32 lowercase hex digits.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).toLower();
    return QDir(folder).filePath(id + QLatin1Char('.') + ext);
}

qint64 getFileSize(const QString& path) { return FMFileNames::fileSize(path); }

QStringList getFiles(const QString& folder) {
    QStringList out;
    const QDir dir(folder);
    // Without the Hidden flag, dot files would be left out. NoSort means callers can't rely on the
    // order.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
        out << dir.filePath(name);
    return out;
}

QStringList getFilesName(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
}

} // namespace JXFileInfo
