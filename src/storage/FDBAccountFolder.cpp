#include "storage/FDBAccountFolder.h"

#include "foundation/FMNoLinkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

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
using StatCall = int (*)(const char*, struct stat*);
using AccessCall = int (*)(const char*, int);
using ReadlinkCall = ssize_t (*)(const char*, char*, size_t);

// The names SQLite is given for held folders: this prefix and the hold's
// number name the folder, one short component whatever the folder's own
// path. Every call by a name under the prefix is answered through the held
// descriptor, or refused: none reaches the file system as a path.
constexpr char kPrefix[] = "/.quib-account-folder-";
constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;

// Process-wide and never destroyed: SQLite may open or remove a file while
// the process ends.
struct Registry {
    std::mutex lock;
    // A hold's folder name (the prefix and its number) → its folder.
    QHash<QByteArray, std::shared_ptr<FMNoLinkFolder>> folders;
    quint64 holds = 0;
    OpenCall systemOpen = nullptr;
    UnlinkCall systemUnlink = nullptr;
    StatCall systemStat = nullptr;
    StatCall systemLstat = nullptr;
    AccessCall systemAccess = nullptr;
    ReadlinkCall systemReadlink = nullptr;
};

Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

bool isHeldName(const char* path) { return path && std::strncmp(path, kPrefix, kPrefixLength) == 0; }

// Where a held name leads (looked up with the registry's lock held, which
// stays held while the descriptor is used: a release on another thread
// cannot close it under the call). `fd` is -1 when it leads nowhere: a
// folder no longer held, or a name that would leave the folder.
struct Place {
    int fd = -1;
    const char* name = nullptr; // in the folder; null: the folder itself
};

Place placeOf(Registry& r, const char* path) {
    const char* slash = std::strchr(path + 1, '/');
    const QByteArray key = slash ? QByteArray(path, int(slash - path)) : QByteArray(path);
    const auto it = r.folders.constFind(key);
    if (it == r.folders.constEnd()) return {};
    if (!slash) return {it.value()->fd(), nullptr};
    const char* name = slash + 1;
    if (!*name || std::strchr(name, '/') || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return {};
    return {it.value()->fd(), name};
}

int refused(int error) {
    errno = error;
    return -1;
}

int steeredOpen(const char* path, int flags, int mode) {
    Registry& r = registry();
    if (!isHeldName(path)) return r.systemOpen(path, flags, mode);
    std::lock_guard<std::mutex> lock(r.lock);
    const Place place = placeOf(r, path);
    if (place.fd < 0) return refused(ENOENT);
    // The folder itself, opened to sync what was made in it.
    if (!place.name) return ::openat(place.fd, ".", flags | O_CLOEXEC, mode);
    // Not blocking: a pipe planted there opens at once, to be refused.
    const int fd = ::openat(place.fd, place.name, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) return fd;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        return fd;
    ::close(fd);
    return refused(EPERM);
}

int steeredUnlink(const char* path) {
    Registry& r = registry();
    if (!isHeldName(path)) return r.systemUnlink(path);
    std::lock_guard<std::mutex> lock(r.lock);
    const Place place = placeOf(r, path);
    if (place.fd < 0 || !place.name) return refused(ENOENT);
    return ::unlinkat(place.fd, place.name, 0);
}

// A held name's status, never through a link (a link in the folder shows
// as one).
int statHeld(const char* path, struct stat* st) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    const Place place = placeOf(r, path);
    if (place.fd < 0) return refused(ENOENT);
    if (!place.name) return ::fstat(place.fd, st);
    return ::fstatat(place.fd, place.name, st, AT_SYMLINK_NOFOLLOW);
}

int steeredStat(const char* path, struct stat* st) {
    return isHeldName(path) ? statHeld(path, st) : registry().systemStat(path, st);
}

int steeredLstat(const char* path, struct stat* st) {
    return isHeldName(path) ? statHeld(path, st) : registry().systemLstat(path, st);
}

int steeredAccess(const char* path, int mode) {
    Registry& r = registry();
    if (!isHeldName(path)) return r.systemAccess(path, mode);
    std::lock_guard<std::mutex> lock(r.lock);
    const Place place = placeOf(r, path);
    if (place.fd < 0) return refused(ENOENT);
    return ::faccessat(place.fd, place.name ? place.name : ".", mode, AT_SYMLINK_NOFOLLOW);
}

ssize_t steeredReadlink(const char* path, char* buffer, size_t size) {
    Registry& r = registry();
    // A link in the folder is never followed, nor read to be.
    if (isHeldName(path)) return refused(EPERM);
    return r.systemReadlink(path, buffer, size);
}

template <class Call>
bool steerCall(sqlite3_vfs* vfs, const char* name, Call& system, Call steered) {
    system = reinterpret_cast<Call>(vfs->xGetSystemCall(vfs, name));
    return system && vfs->xSetSystemCall(vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(steered)) == SQLITE_OK;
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
        // Every call SQLite makes by a file's name: opening, removing, and
        // looking up (whether a journal or a log is there, the database's
        // mode for them, and the links on the way to a name).
        // A layer without the calls that look for links never makes them.
        const auto optional = [vfs](const char* name) { return !vfs->xGetSystemCall(vfs, name); };
        return steerCall(vfs, "open", r.systemOpen, &steeredOpen) &&
               steerCall(vfs, "unlink", r.systemUnlink, &steeredUnlink) &&
               steerCall(vfs, "stat", r.systemStat, &steeredStat) &&
               steerCall(vfs, "access", r.systemAccess, &steeredAccess) &&
               (optional("lstat") || steerCall(vfs, "lstat", r.systemLstat, &steeredLstat)) &&
               (optional("readlink") || steerCall(vfs, "readlink", r.systemReadlink, &steeredReadlink));
    }();
    return steered;
}

std::unique_ptr<FDBAccountFolder> FDBAccountFolder::hold(const QString& file) {
    if (!steer() || !QDir::isAbsolutePath(file)) return nullptr;
    const QFileInfo info(file);
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty() || name == "." || name == "..") return nullptr;
    auto folder = std::make_shared<FMNoLinkFolder>(FMNoLinkFolder::open(info.path(), false));
    if (!folder->isOpen()) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    QByteArray key = QByteArray(kPrefix) + QByteArray::number(++r.holds);
    QByteArray held = key + '/' + name;
    r.folders.insert(key, std::move(folder));
    return std::unique_ptr<FDBAccountFolder>(new FDBAccountFolder(std::move(key), std::move(held)));
}

FDBAccountFolder::~FDBAccountFolder() {
    Registry& r = registry();
    std::shared_ptr<FMNoLinkFolder> folder; // closed once the lock is let go
    std::lock_guard<std::mutex> lock(r.lock);
    folder = r.folders.take(m_key);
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
