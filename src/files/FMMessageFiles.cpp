#include "files/FMMessageFiles.h"

#include "files/FMFileNames.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMIOCounters.h"
#include "foundation/FMIdentity.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageType.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace FMMessageFiles {

namespace {
QString cacheFolder() { return FMFileManager::sharedManager()->fileCachePath(); }

// "msg_<id>", the start of every name a received message's download took;
// empty when the id cannot be part of a name.
QString idPrefix(const JXMessageObject& m) {
    return FMFileNames::isSafeFileName(m.messageId) ? QStringLiteral("msg_") + m.messageId : QString();
}

// The account, conversation and sender of the message, as 16 hexadecimal
// digits: a message id is the sender's choice, unique only among its own.
// Older downloads carry the tag of the account and conversation alone.
QString scopeTag(const JXMessageObject& m, bool withSender = true) {
    QString key = FMAccount::get().userId() + QLatin1Char('\n') + m.sessionId();
    if (withSender) key += QLatin1Char('\n') + m.fromUserId();
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// A name directly in the cache folder (its numbering left out), or empty.
QString plainNameInCache(const QString& path) {
    const QString cache = cacheFolder();
    if (cache.isEmpty() || !QDir::isAbsolutePath(path)) return {};
    const QFileInfo info(QDir::cleanPath(path));
    if (info.absolutePath() != QDir::cleanPath(QFileInfo(cache).absoluteFilePath())) return {};
    return FMFileNames::Candidates(info.fileName()).at(0);
}

} // namespace

bool madeHere(const JXMessageObject& m) { return m.getIsMySend() && m.fromId.isEmpty(); }

QString ownName(const JXMessageObject& m) {
    if (!JXMessageTypes::carriesFile(m.typeValue())) return {};
    const QString path = m.fileName();
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return {};
    if (madeHere(m)) return path;
    // A name from the wire is never a path: a received record holds one only
    // once its download wrote it back. Older downloads were named without
    // the tag, so the id alone is checked.
    const QString prefix = idPrefix(m);
    if (prefix.isEmpty()) return {};
    const QString plain = plainNameInCache(path);
    if (plain != prefix && !plain.startsWith(prefix + QLatin1Char('_'))) return {};
    return path;
}

QString ownPath(const JXMessageObject& m) {
    const QString path = ownName(m);
    if (path.isEmpty() || madeHere(m)) return path;
    // A link there was not written by a download: it is never followed out of the cache.
    FMIOCounters::noteFileCheck();
    return QFileInfo(path).isSymLink() ? QString() : path;
}

QString localCopy(const JXMessageObject& m) {
    const QString path = ownPath(m);
    if (path.isEmpty()) return {};
    FMIOCounters::noteFileCheck();
    const QFileInfo info(path);
    return info.isFile() ? info.absoluteFilePath() : QString();
}

bool hasLocalCopy(const JXMessageObject& m) { return !localCopy(m).isEmpty(); }

QString downloadName(const JXMessageObject& m) {
    const QString id = idPrefix(m);
    if (id.isEmpty()) return {};
    // The sender's name, also when the record holds its download already.
    QString original = shownName(m);
    if (!FMFileNames::isSafeFileName(original)) original = FMFileNames::lastComponentOfURL(m.content);
    if (!FMFileNames::isSafeFileName(original)) original.clear();
    const QString prefix = id + QLatin1Char('_') + scopeTag(m);
    QString name = original.isEmpty() ? prefix : prefix + QLatin1Char('_') + original;
    // Never 32 characters before the extension: such a name is read as the
    // file's MD5 by the transfers.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if ((dot < 0 ? name.size() : dot) == 32) name.insert(prefix.size(), QLatin1Char('_'));
    return FMFileNames::isSafeFileName(name) ? name : prefix;
}

QString downloadPath(const JXMessageObject& m) {
    // An earlier download of it stays where it was written.
    const QString own = ownPath(m);
    if (!own.isEmpty() && FMFileNames::isInsideFolder(own, cacheFolder())) return own;
    const QString name = downloadName(m);
    return name.isEmpty() ? QString() : FMFileNames::pathInFolder(cacheFolder(), name);
}

QString shownName(const JXMessageObject& m) {
    const QString name = FMFileNames::lastComponentOfPath(m.fileName());
    const QString id = idPrefix(m);
    if (id.isEmpty()) return name;
    const QString tagged = id + QLatin1Char('_') + scopeTag(m);
    const QString older = id + QLatin1Char('_') + scopeTag(m, false);
    for (const QString& prefix : {tagged + QStringLiteral("__"), tagged + QLatin1Char('_'), older + QStringLiteral("__"),
                                  older + QLatin1Char('_'), id + QStringLiteral("__"), id + QLatin1Char('_')})
        if (name.startsWith(prefix) && name.size() > prefix.size()) return name.mid(prefix.size());
    return name;
}

} // namespace FMMessageFiles
