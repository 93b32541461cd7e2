#include "foundation/FMNoLinkFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

FMNoLinkFolder::~FMNoLinkFolder() {
    if (m_fd >= 0) ::close(m_fd);
}

FMNoLinkFolder::FMNoLinkFolder(FMNoLinkFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

FMNoLinkFolder& FMNoLinkFolder::operator=(FMNoLinkFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

FMNoLinkFolder FMNoLinkFolder::open(const QString& path, bool make) {
    FMNoLinkFolder out;
    if (!QDir::isAbsolutePath(path)) return out;
    const QString cleaned = QDir::cleanPath(path);
    // O_PATH: a folder on the way may grant search and nothing else.
    constexpr int kStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open("/", kStep);
    for (const QString& name : cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (fd < 0) return out;
        const QByteArray step = QFile::encodeName(name);
        int next = ::openat(fd, step.constData(), kStep);
        if (next < 0 && errno == ENOENT && make) {
            // Made here, in the folder just opened; one made meanwhile by
            // someone else is opened as any other (a link still is not).
            if (::mkdirat(fd, step.constData(), 0777) == 0 || errno == EEXIST)
                next = ::openat(fd, step.constData(), kStep);
        }
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return out;
    out.m_fd = fd;
    out.m_path = cleaned;
    return out;
}
