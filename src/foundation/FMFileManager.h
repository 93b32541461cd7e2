#pragma once

#include "foundation/FMSingleton.h"

#include <QString>
#include <mutex>

// Owner of the client's local folder names. Every path getter answers its
// folder and makes sure it exists; a path is worked out once per process (one
// process serves one account) and only re-created afterwards.
//
//   libraryRootPath  = XDG data folder / "quib"
//   cacheRootPath    = XDG cache folder / "quib"
//   fileDBPath       = libraryRootPath / account id / "DB", with the root's
//                      links resolved; the account's folder and "DB" are made
//                      without following a link (FMNoLinkFolder)
//
// The account id is told by the account session (setAccountId); until it is,
// the installed identity's user id stands for it. Nothing is read from the
// user defaults.
//   fileCachePath    = cacheRootPath / "fileCaches"   (shared by every account)
//   fileUploadRecordPath          = libraryRootPath / account id
//   fileCachePathDestoryAfterRead = cacheRootPath / account id / "DestoryAfterRead"
class FMFileManager : public FMSingleton {
    Q_GADGET
    FM_SINGLETON(FMFileManager)
public:
    static std::shared_ptr<FMFileManager> sharedManager() { return sharedInstance(); }

    // true when something already exists at the path or the folder (with its
    // missing parents) was made.
    static bool createDirectoryWithPath(const QString& path);

    QString libraryRootPath();
    QString cacheRootPath();
    // Empty while there is no account id: nothing is made then.
    QString fileDBPath();
    // The same folder for a given account (made when missing), whatever
    // account the manager is told of (the folder named by setFileDBPath for
    // the signed-in account); empty for an id that cannot name one. Answered
    // with no link in it; where the account's folder or "DB" is a link,
    // nothing is made through it (the database refuses such a folder).
    QString fileDBPathFor(const QString& accountId);

    // The account whose folders fileDBPath names; a different id forgets the
    // remembered folder. Empty goes back to the installed identity's id.
    void setAccountId(const QString& accountId);
    QString accountId();
    // An id that can name a folder below the root (no separators, not "." or "..").
    static bool isUsableAccountId(const QString& accountId);
    QString fileCachePath();
    // Per-account folders; empty (nothing made) while there is no usable id.
    QString fileUploadRecordPath();
    QString fileCachePathDestoryAfterRead();

    // Replace the remembered path; an empty text makes the next read work it
    // out again.
    void setLibraryRootPath(const QString& path);
    void setCacheRootPath(const QString& path);
    void setFileDBPath(const QString& path);
    void setFileCachePath(const QString& path);
    void setFileUploadRecordPath(const QString& path);
    void setFileCachePathDestoryAfterRead(const QString& path);

private:
    FMFileManager() = default;
    QString remembered(QString& slot, const std::function<QString()>& build);
    QString dbFolder(const QString& accountId);
    // The folder's path with its links resolved (as given when it does not exist).
    static QString resolved(const QString& folder);

    std::recursive_mutex m_mutex;
    QString m_libraryRootPath;
    QString m_cacheRootPath;
    QString m_fileDBPath;
    QString m_namedDBFolder; // set outright (setFileDBPath), for the signed-in account
    QString m_fileCachePath;
    QString m_fileUploadRecordPath;
    QString m_fileCachePathDestoryAfterRead;
    QString m_accountId;
};
