#include "files/FMMessageFiles.h"

#include "files/FMFileNames.h"
#include "foundation/FMFileManager.h"
#include "storage/JXMessageObject.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace FMMessageFiles {

namespace {
QString cacheFolder() { return FMFileManager::sharedManager()->fileCachePath(); }

// A short extension of letters and digits; empty otherwise.
QString plainExtension(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    const QString ext = name.mid(dot + 1);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    return plain.match(ext).hasMatch() ? ext : QString();
}
} // namespace

QString localCopy(const JXMessageObject& m) {
    const QString path = m.fileName();
    if (path.isEmpty()) return {};
    if (!m.getIsMySend() && !FMFileNames::isInsideFolder(path, cacheFolder())) return {};
    const QFileInfo info(path);
    return info.isFile() ? info.absoluteFilePath() : QString();
}

bool hasLocalCopy(const JXMessageObject& m) { return !localCopy(m).isEmpty(); }

QString downloadPath(const JXMessageObject& m) {
    // A copy already in the cache (written back by an earlier download) stays.
    if (FMFileNames::isInsideFolder(m.fileName(), cacheFolder())) return m.fileName();
    if (!FMFileNames::isSafeFileName(m.messageId)) return {};
    QString ext = plainExtension(FMFileNames::lastComponentOfPath(m.fileName()));
    if (ext.isEmpty()) ext = plainExtension(FMFileNames::lastComponentOfURL(m.content));
    // Never 32 characters before the extension: such a name is read as the
    // file's MD5 by the transfers.
    QString base = QStringLiteral("msg_") + m.messageId;
    if (base.size() == 32) base += QLatin1Char('_');
    const QString name = ext.isEmpty() ? base : base + QLatin1Char('.') + ext;
    return FMFileNames::pathInFolder(cacheFolder(), name);
}

} // namespace FMMessageFiles
