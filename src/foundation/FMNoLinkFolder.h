#pragma once

#include <QString>

// A folder held by its descriptor, reached from the root of the file system
// without following a link at any step. What is opened, made or removed
// relative to it (openat, mkdirat, unlinkat) stays in that folder whatever is
// renamed or linked along its path afterwards.
class FMNoLinkFolder {
public:
    FMNoLinkFolder() = default;
    ~FMNoLinkFolder();
    FMNoLinkFolder(FMNoLinkFolder&& other) noexcept;
    FMNoLinkFolder& operator=(FMNoLinkFolder&& other) noexcept;
    FMNoLinkFolder(const FMNoLinkFolder&) = delete;
    FMNoLinkFolder& operator=(const FMNoLinkFolder&) = delete;

    // `path` is absolute and names no link anywhere (a resolved path). With
    // `make`, a missing folder is made on the way, each inside the one opened
    // before it. Not open when a step is a link or no folder, or cannot be
    // opened or made.
    static FMNoLinkFolder open(const QString& path, bool make);

    bool isOpen() const { return m_fd >= 0; }
    // A path-only descriptor (search rights are all it needs): for the *at
    // calls, not for reading.
    int fd() const { return m_fd; }
    // The cleaned path it was opened by.
    const QString& path() const { return m_path; }

private:
    int m_fd = -1;
    QString m_path;
};
