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
//   fileDBPath       = libraryRootPath / account id ("myUserId") / "DB"
//   fileCachePath    = cacheRootPath / "fileCaches"
class FMFileManager : public FMSingleton {
    Q_GADGET
    FM_SINGLETON(FMFileManager)
public:
    static std::shared_ptr<FMFileManager> sharedManager() { return sharedInstance(); }

    // YES when something already exists at the path or the folder (with its
    // missing parents) was made.
    static bool createDirectoryWithPath(const QString& path);

    QString libraryRootPath();
    QString cacheRootPath();
    // Empty while no account id is stored: nothing is made then.
    QString fileDBPath();
    QString fileCachePath();

    // Replace the remembered path; an empty text makes the next read work it
    // out again.
    void setLibraryRootPath(const QString& path);
    void setCacheRootPath(const QString& path);
    void setFileDBPath(const QString& path);
    void setFileCachePath(const QString& path);

private:
    FMFileManager() = default;
    QString remembered(QString& slot, const std::function<QString()>& build);

    std::recursive_mutex m_mutex;
    QString m_libraryRootPath;
    QString m_cacheRootPath;
    QString m_fileDBPath;
    QString m_fileCachePath;
};
