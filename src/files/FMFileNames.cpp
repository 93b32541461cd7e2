/*
 * Derives file names from URLs and paths, keeps a name inside its folder, numbers alternatives for
 * a taken name, and hashes, measures and replaces files. The functions share no changing state. A
 * caller needing a free name walks Candidates, builds each path with pathInFolder and tests it
 * with nameTaken, as copyToOwnPath does.
 */
#include "files/FMFileNames.h"

#include "files/FMDigestStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>

#include <cstdio>

namespace FMFileNames {

QString lastComponentOfURL(const QString& url) {
    // Split the still-encoded path, so an encoded "/" stays inside its component
    // (and is refused by isSafeFileName) instead of making a new one.
    const QUrl u(url, QUrl::TolerantMode);
    const QString encoded = u.path(QUrl::FullyEncoded);
    const int slash = encoded.lastIndexOf(QLatin1Char('/'));
    const QString last = slash < 0 ? encoded : encoded.mid(slash + 1);
    return QUrl::fromPercentEncoding(last.toLatin1());
}

QString pathInFolder(const QString& folder, const QString& name) {
    if (folder.isEmpty() || !isSafeFileName(name)) return {};
    return QDir(folder).filePath(name);
}

bool isInsideFolder(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    const QString p = QDir::cleanPath(path);
    const QString f = QDir::cleanPath(folder);
    // The added slash keeps "/cache2/x" from counting as inside "/cache", and the folder itself is
    // not inside either. Cleaning works on the text alone: ".." is folded, links are not resolved.
    return p.startsWith(f + QLatin1Char('/')) && !p.mid(f.size() + 1).isEmpty();
}

Candidates::Candidates(const QString& fileName) {
    const QString name = lastComponentOfPath(fileName);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString ext;
    // A leading dot starts no extension, so ".profile" is all base.
    if (dot > 0) {
        base = name.left(dot);
        ext = name.mid(dot + 1);
    } else {
        base = name;
    }
    static const QRegularExpression numbered(QStringLiteral("\\(\\d+\\)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Only the last number goes: "a(1)(2).pdf" leaves "a(1)", while "invoice(3).pdf" leaves
    // "invoice", so at(1) gives "invoice(1).pdf".
    base.remove(numbered);
    suffix = ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
}

QString Candidates::at(int n) const {
    if (n <= 0) return base + suffix;
    return base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + suffix;
}

QString fileMD5(const QString& path) {
    if (!fileExists(path)) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    FMDigestStream digest;
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(1 << 20);
        // A read error gives no digest at all, rather than one of the part read so far; an empty
        // chunk without an error is the end.
        if (chunk.isEmpty() && f.error() != QFileDevice::NoError) return {};
        if (chunk.isEmpty()) break;
        digest.add(chunk);
    }
    return digest.result();
}

qint64 fileSize(const QString& path) {
    if (path.isEmpty()) return 0;
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

bool fileExists(const QString& path) {
    if (path.isEmpty()) return false;
    return QFileInfo(path).isFile();
}

bool nameTaken(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    // exists() follows links and is false for one that leads nowhere, so links are asked for
    // separately.
    return info.exists() || info.isSymLink();
}

bool writeReplacing(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty()) return false;
    // Made in the target's own folder because rename cannot cross file systems. On an early return
    // the temporary file removes itself.
    QTemporaryFile fresh(QFileInfo(path).absolutePath() + QStringLiteral("/.quib-XXXXXX"));
    if (!fresh.open() || fresh.write(bytes) != bytes.size() || !fresh.flush()) return false;
    // rename(2) replaces whatever the name holds, a link itself included.
    if (::rename(QFile::encodeName(fresh.fileName()).constData(), QFile::encodeName(path).constData()) != 0) return false;
    fresh.setAutoRemove(false);
    return true;
}

// Only the length is tested, not the characters, so names meant otherwise must avoid 32
// characters, as collectDownloadPath does.
QString md5FromName(const QString& name) {
    const QString last = lastComponentOfPath(name);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? last : last.left(dot);
    return base.size() == 32 ? base : QString();
}

} // namespace FMFileNames
