#include "storage/FDBAccountFolder.h"

#include "foundation/FMNoLinkFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using OpenCall = int (*)(const char*, int, int);
using UnlinkCall = int (*)(const char*);

struct Held {
    const FDBAccountFolder* owner;
    int fd;
};

// Process-wide and never destroyed: SQLite may open or remove a file while
// the process ends.
struct Registry {
    std::mutex lock;
    // Folder path → its holders' descriptors, the latest last.
    QHash<QByteArray, QList<Held>> folders;
    QHash<FDBAccountFolder*, std::shared_ptr<FMNoLinkFolder>> opened;
    OpenCall systemOpen = nullptr;
    UnlinkCall systemUnlink = nullptr;
};

Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

// The descriptor of a held folder (the lock held), or -1.
int heldFolder(Registry& r, const QByteArray& folder) {
    const auto it = r.folders.constFind(folder);
    return it == r.folders.constEnd() || it->isEmpty() ? -1 : it->last().fd;
}

int steeredOpen(const char* path, int flags, int mode) {
    Registry& r = registry();
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    if (slash && slash != path) {
        // The lock stays held while the descriptor is used: a release on
        // another thread cannot close it under the call.
        std::lock_guard<std::mutex> lock(r.lock);
        // The folder itself, opened to sync what was made in it.
        if (const int self = heldFolder(r, QByteArray(path)); self >= 0) return ::openat(self, ".", flags, mode);
        if (const int folder = heldFolder(r, QByteArray(path, int(slash - path))); folder >= 0) {
            // Not blocking: a pipe planted there opens at once, to be refused.
            const int fd = ::openat(folder, slash + 1, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
            if (fd < 0) return fd;
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
                return fd;
            ::close(fd);
            errno = EPERM;
            return -1;
        }
    }
    return r.systemOpen(path, flags, mode);
}

int steeredUnlink(const char* path) {
    Registry& r = registry();
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    if (slash && slash != path) {
        std::lock_guard<std::mutex> lock(r.lock);
        if (const int folder = heldFolder(r, QByteArray(path, int(slash - path))); folder >= 0)
            return ::unlinkat(folder, slash + 1, 0);
    }
    return r.systemUnlink(path);
}

} // namespace

bool FDBAccountFolder::steer() {
    static const bool steered = [] {
        // The unix file layer names its calls and lets them be replaced.
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (!vfs || !vfs->zName || std::strncmp(vfs->zName, "unix", 4) != 0 || vfs->iVersion < 3 ||
            !vfs->xGetSystemCall || !vfs->xSetSystemCall)
            return false;
        Registry& r = registry();
        r.systemOpen = reinterpret_cast<OpenCall>(vfs->xGetSystemCall(vfs, "open"));
        r.systemUnlink = reinterpret_cast<UnlinkCall>(vfs->xGetSystemCall(vfs, "unlink"));
        if (!r.systemOpen || !r.systemUnlink) return false;
        return vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&steeredOpen)) == SQLITE_OK &&
               vfs->xSetSystemCall(vfs, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(&steeredUnlink)) == SQLITE_OK;
    }();
    return steered;
}

std::unique_ptr<FDBAccountFolder> FDBAccountFolder::hold(const QString& file) {
    if (!steer() || !QDir::isAbsolutePath(file)) return nullptr;
    auto folder = std::make_shared<FMNoLinkFolder>(FMNoLinkFolder::open(QFileInfo(file).path(), false));
    if (!folder->isOpen()) return nullptr;
    std::unique_ptr<FDBAccountFolder> held(new FDBAccountFolder(QFile::encodeName(folder->path())));
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    r.folders[held->m_key].append(Held{held.get(), folder->fd()});
    r.opened.insert(held.get(), std::move(folder));
    return held;
}

FDBAccountFolder::~FDBAccountFolder() {
    Registry& r = registry();
    std::shared_ptr<FMNoLinkFolder> folder; // closed once the lock is let go
    std::lock_guard<std::mutex> lock(r.lock);
    auto it = r.folders.find(m_key);
    if (it != r.folders.end()) {
        it->removeIf([this](const Held& h) { return h.owner == this; });
        if (it->isEmpty()) r.folders.erase(it);
    }
    folder = r.opened.take(this);
}

bool FDBAccountFolder::keepFor(sqlite3* handle, std::unique_ptr<FDBAccountFolder> held) {
    if (!handle || !held) return false;
    // SQLite lets a connection's functions go only once the connection has
    // really ended: after its last cursor when it was closed while one still
    // read, and after its log was copied in and removed. The hold goes with
    // this one (also when it cannot be made).
    const auto answerNothing = [](sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_null(context); };
    const auto letGo = [](void* folder) { delete static_cast<FDBAccountFolder*>(folder); };
    return sqlite3_create_function_v2(handle, "quib_account_folder", 0, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                      held.release(), answerNothing, nullptr, nullptr, letGo) == SQLITE_OK;
}
