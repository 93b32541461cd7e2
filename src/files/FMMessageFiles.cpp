#include "files/FMMessageFiles.h"

#include "files/FMFileNames.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMIOCounters.h"
#include "storage/JXMessageObject.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace FMMessageFiles {

namespace {
QString cacheFolder() { return FMFileManager::sharedManager()->fileCachePath(); }

} // namespace

bool madeHere(const JXMessageObject& m) { return m.getIsMySend() && m.fromId.isEmpty(); }

QString localCopy(const JXMessageObject& m) {
    const QString path = m.fileName();
    if (path.isEmpty()) return {};
    // A path outside the cache is believed only of a message this device
    // made (no sender address: it never came over the wire); anything
    // received, the account's other devices included, names a cached copy or nothing.
    if (!madeHere(m) && !FMFileNames::isInsideFolder(path, cacheFolder())) return {};
    FMIOCounters::noteFileCheck();
    const QFileInfo info(path);
    return info.isFile() ? info.absoluteFilePath() : QString();
}

bool hasLocalCopy(const JXMessageObject& m) { return !localCopy(m).isEmpty(); }

QString downloadPath(const JXMessageObject& m) {
    // A copy already in the cache (written back by an earlier download) stays.
    if (FMFileNames::isInsideFolder(m.fileName(), cacheFolder())) return m.fileName();
    if (!FMFileNames::isSafeFileName(m.messageId)) return {};
    QString original = FMFileNames::lastComponentOfPath(m.fileName());
    if (!FMFileNames::isSafeFileName(original)) original = FMFileNames::lastComponentOfURL(m.content);
    if (!FMFileNames::isSafeFileName(original)) original.clear();
    const QString prefix = QStringLiteral("msg_") + m.messageId;
    QString name = original.isEmpty() ? prefix : prefix + QLatin1Char('_') + original;
    // Never 32 characters before the extension: such a name is read as the
    // file's MD5 by the transfers.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if ((dot < 0 ? name.size() : dot) == 32) name.insert(prefix.size(), QLatin1Char('_'));
    if (!FMFileNames::isSafeFileName(name)) name = prefix;
    return FMFileNames::pathInFolder(cacheFolder(), name);
}

QString shownName(const JXMessageObject& m) {
    const QString name = FMFileNames::lastComponentOfPath(m.fileName());
    for (const QString& prefix : {QStringLiteral("msg_") + m.messageId + QStringLiteral("__"),
                                  QStringLiteral("msg_") + m.messageId + QLatin1Char('_')})
        if (!m.messageId.isEmpty() && name.startsWith(prefix) && name.size() > prefix.size()) return name.mid(prefix.size());
    return name;
}

} // namespace FMMessageFiles
