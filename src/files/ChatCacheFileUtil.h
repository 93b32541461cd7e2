#pragma once

#include "foundation/FMSingleton.h"

#include <QString>
#include <QStringList>

// Per-friend chat folders under the account's folder:
//   userDocPath                       = libraryRootPath / account id /
//   chatCachePathWithFriendId(id, 1)  = userDocPath / "chatLog/<id>/voice/"
//   chatCachePathWithFriendId(id, 2)  = userDocPath / "chatLog/<id>/image/"
//   (any other type: the friend's folder itself)
// Folders are made on every call. A friend id that could climb out of the
// account folder (separators, ".", "..") names nothing.
class ChatCacheFileUtil : public FMSingleton {
    Q_GADGET
    FM_SINGLETON(ChatCacheFileUtil)
public:
    QString userDocPath();
    QString chatCachePathWithFriendId(const QString& friendId, int type);
    // true when nothing is at the path afterwards.
    static bool deleteWithContentPath(const QString& path);
    void deleteFriendChatCacheWithFriendId(const QString& friendId);
    void deleteAllFriendChatDoc();

private:
    ChatCacheFileUtil() = default;
};

// Path helpers of the file cache.
namespace JXFileInfo {
// Makes the folder (with its parents) when nothing is at the path.
void createDir(const QString& path);
// A new path in the file cache: fileCachePath / "<uuid>.<ext>" (no file is made).
QString getUUIDFileName(const QString& ext);
qint64 getFileSize(const QString& path);
// Full paths of the plain files directly in a folder.
QStringList getFiles(const QString& folder);
QStringList getFilesName(const QString& folder);
} // namespace JXFileInfo
