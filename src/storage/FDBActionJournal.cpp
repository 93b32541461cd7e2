#include "storage/FDBActionJournal.h"

#include "foundation/FMLog.h"
#include "foundation/FMNoLinkFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FDBActionJournal::~FDBActionJournal() { close(); }

void FDBActionJournal::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_next = 1;
    m_waiting.clear();
}

QList<FDBActionJournal::Entry> FDBActionJournal::open(const QString& databasePath) {
    close();
    if (databasePath.isEmpty()) return {};
    const QFileInfo file(databasePath);
    const FMNoLinkFolder folder = FMNoLinkFolder::open(file.path(), false);
    if (!folder.isOpen()) return {};
    const QByteArray name = QFile::encodeName(file.fileName()) + "-actions";
    const int fd = ::openat(folder.fd(), name.constData(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcStorage) << "the journal of kept actions cannot be opened; they last only this session";
        return {};
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        qCWarning(lcStorage) << "the journal of kept actions is no file of its own; it is not used";
        return {};
    }
    m_fd = fd;
    QByteArray bytes;
    char buffer[8192];
    for (qint64 at = 0;;) {
        const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        bytes.append(buffer, n);
        at += n;
    }
    // Entries in the order they were taken; a line cut short by a kill
    // while it was written names nothing the person was told of.
    QList<Entry> entries;
    QSet<quint64> finished;
    for (const QByteArray& line : bytes.split('\n')) {
        const QJsonObject json = QJsonDocument::fromJson(line).object();
        const quint64 seq = quint64(json.value(QStringLiteral("seq")).toInteger());
        if (seq == 0) continue;
        m_next = std::max(m_next, seq + 1);
        if (json.value(QStringLiteral("done")).toBool()) {
            finished.insert(seq);
        } else if (const auto action = FMKeptAction::fromJson(json.value(QStringLiteral("action")).toObject())) {
            entries.append({seq, *action});
        }
    }
    entries.removeIf([&](const Entry& e) { return finished.contains(e.seq); });
    for (const Entry& e : std::as_const(entries)) m_waiting.append(e.seq);
    if (m_waiting.isEmpty() && st.st_size > 0 && ::ftruncate(m_fd, 0) == 0) m_next = 1;
    return entries;
}

bool FDBActionJournal::writeLine(const QByteArray& line, bool sync) {
    if (m_fd < 0) return false;
    const QByteArray whole = line + '\n';
    // A line not wholly written (or not synced, when it must be) is taken
    // back: the next one must not join it, nor a later opening find it.
    const off_t before = ::lseek(m_fd, 0, SEEK_END);
    const auto takeBack = [&] {
        if (before >= 0) (void)::ftruncate(m_fd, before);
        return false;
    };
    qsizetype at = 0;
    while (at < whole.size()) {
        const ssize_t n = ::write(m_fd, whole.constData() + at, size_t(whole.size() - at));
        if (n <= 0) return takeBack();
        at += n;
    }
    return !sync || ::fdatasync(m_fd) == 0 || takeBack();
}

quint64 FDBActionJournal::append(const FMKeptAction& action) {
    // Its number is used whatever comes of it: no later entry shares it.
    const quint64 seq = m_next++;
    const QJsonObject json{{QStringLiteral("seq"), qint64(seq)}, {QStringLiteral("action"), action.toJson()}};
    if (!writeLine(QJsonDocument(json).toJson(QJsonDocument::Compact), true)) {
        qCWarning(lcStorage) << "a kept action could not be written to its journal; it lasts only this session";
        return 0;
    }
    m_waiting.append(seq);
    return seq;
}

void FDBActionJournal::done(quint64 seq) {
    if (seq == 0 || !m_waiting.removeOne(seq)) return;
    if (m_waiting.isEmpty()) {
        // Nothing waits: the file starts again empty.
        if (m_fd >= 0 && ::ftruncate(m_fd, 0) == 0) {
            m_next = 1;
            return;
        }
    }
    // A done line lost to a kill leaves a write that finds itself made.
    const QJsonObject json{{QStringLiteral("seq"), qint64(seq)}, {QStringLiteral("done"), true}};
    writeLine(QJsonDocument(json).toJson(QJsonDocument::Compact), false);
}
