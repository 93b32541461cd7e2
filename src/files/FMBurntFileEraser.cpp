#include "files/FMBurntFileEraser.h"

#include "files/FMAudioPlayer.h"
#include "files/FMFileHelpers.h"
#include "files/FMFileNames.h"
#include "files/FMFileServer.h"
#include "files/FMImageLoader.h"
#include "files/FMOSSFileManager.h"
#include "files/FMOSSFileTask.h"
#include "files/FMMessageFiles.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMThread.h"
#include "storage/JXMessageObject.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace {

QString cacheFolder() { return FMFileManager::sharedManager()->fileCachePath(); }

bool isHttp(const QString& s) { return s.startsWith(QLatin1String("http")); }

// The plain name a copy was numbered from ("a(2).amr" -> "a.amr").
QString plainName(const QString& name) { return FMFileNames::Candidates(name).at(0); }

// The names, in the cache, under which the message's file was kept: the
// download's own name, and the stored path when it lies in the cache (a
// download wrote it back, or the client recorded it there).
QSet<QString> ownNames(const JXMessageObject& m) {
    QSet<QString> names;
    const QString cache = cacheFolder();
    for (const QString& path : {FMMessageFiles::madeHere(m) ? QString() : FMMessageFiles::downloadPath(m), m.fileName()})
        if (!path.isEmpty() && FMFileNames::isInsideFolder(path, cache)) names.insert(plainName(QFileInfo(path).fileName()));
    return names;
}

// The transfer of the message's address, when its record names one of
// those copies: stopped (a partial file goes with the copies) and forgotten
// with its record, so a later message of the same address downloads afresh
// under its own name instead of bringing this copy back.
void forgetTransfer(const JXMessageObject& m, const QSet<QString>& names) {
    if (const auto fronts = FMSingletonSlot<FMFileServerManager>::peek())
        if (const auto front = fronts->fileServerWithMessageId(m.messageId)) fronts->removefileServer(front);
    if (!isHttp(m.content) || names.isEmpty() || !FMSingletonSlot<FMOSSFileManager>::peek()) return;
    const auto ours = [&names](const QString& path) {
        return FMFileNames::isInsideFolder(path, cacheFolder()) && names.contains(plainName(QFileInfo(path).fileName()));
    };
    if (const auto task = FMOSSFileManager::taskWithURL(m.content, QString(), QString())) {
        if (ours(task->fileInfo()->filePath)) task->discard();
        return;
    }
    if (const auto record = FMOSSFileManager::readWithURL(m.content, QString(), QString()); record && ours(record->filePath))
        record->FDB_delete();
}

} // namespace

FMBurntFileEraser& FMBurntFileEraser::shared() {
    static FMBurntFileEraser eraser;
    return eraser;
}

QStringList FMBurntFileEraser::copiesOf(const JXMessageObject& m, const QStringList& cacheNames) {
    const QSet<QString> names = ownNames(m);
    QStringList out;
    if (names.isEmpty()) return out;
    const QDir cache(cacheFolder());
    for (const QString& name : cacheNames)
        if (names.contains(plainName(name))) out << cache.filePath(name);
    return out;
}

void FMBurntFileEraser::erase(const QList<std::shared_ptr<JXMessageObject>>& messages) {
    FM_ASSERT_MAIN_THREAD();
    const QString cache = cacheFolder();
    // One look at the cache for all of them (a cleared conversation may hold many).
    const QStringList cacheNames =
        cache.isEmpty() ? QStringList() : QDir(cache).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const auto& m : messages) {
        if (!m) continue;
        forgetTransfer(*m, ownNames(*m));
        if (isHttp(m->content)) {
            FMImageLoader::shared()->removeData(m->content);
            FMFileHelpers::forgetVideoCover(m->content);
        }
        // An own video's cover is keyed by the file the user chose, which stays.
        if (FMMessageFiles::madeHere(*m)) FMFileHelpers::forgetVideoCover(m->fileName());
        for (const QString& copy : copiesOf(*m, cacheNames)) {
            // A local video's cover is keyed by the file itself: known only while it is there.
            FMFileHelpers::forgetVideoCover(copy);
            QFile::remove(copy);
            if (const QString wav = FMAudioPlayer::wavPathFor(copy); wav != copy) QFile::remove(wav);
        }
    }
}
