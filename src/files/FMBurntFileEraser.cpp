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
#include "storage/JXMessageType.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString cacheFolder() { return FMFileManager::sharedManager()->fileCachePath(); }

bool isHttp(const QString& s) { return s.startsWith(QLatin1String("http")); }

// The plain name a copy was numbered from ("a(2).amr" -> "a.amr").
QString plainName(const QString& name) { return FMFileNames::Candidates(name).at(0); }

// What this client made of the message's file in the cache: the exact path
// the record holds when this client wrote it there, and the plain name of
// its download (any numbered sibling of it is one too).
struct OwnFiles {
    QString path;
    QString download;

    explicit OwnFiles(const JXMessageObject& m) {
        if (!JXMessageTypes::carriesFile(m.typeValue())) return;
        const QString cache = cacheFolder();
        if (const QString own = FMMessageFiles::ownPath(m); FMFileNames::isInsideFolder(own, cache))
            path = QDir::cleanPath(own);
        if (!FMMessageFiles::madeHere(m)) download = plainName(FMMessageFiles::downloadName(m));
    }
    bool isEmpty() const { return path.isEmpty() && download.isEmpty(); }
    bool contains(const QString& file) const {
        if (file.isEmpty()) return false;
        const QString clean = QDir::cleanPath(file);
        if (!path.isEmpty() && clean == path) return true;
        const QFileInfo info(clean);
        return !download.isEmpty() && info.absolutePath() == QDir::cleanPath(QFileInfo(cacheFolder()).absoluteFilePath()) &&
               plainName(info.fileName()) == download;
    }
};

// Removes a file this client made; a link in its place is left alone (it
// was never made here, and its target is someone else's).
void removeOwn(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink() && info.isFile()) QFile::remove(path);
}

// The transfer of the message's address, when its record names one of
// those copies: stopped (a partial file goes with the copies) and forgotten
// with its record, so a later message of the same address downloads afresh
// under its own name instead of bringing this copy back.
void forgetTransfer(const JXMessageObject& m, const OwnFiles& own) {
    if (const auto fronts = FMSingletonSlot<FMFileServerManager>::peek())
        if (const auto front = fronts->fileServerOfMessage(m)) fronts->removefileServer(front);
    if (!isHttp(m.content) || own.isEmpty() || !FMSingletonSlot<FMOSSFileManager>::peek()) return;
    if (const auto task = FMOSSFileManager::taskWithURL(m.content, QString(), QString())) {
        if (own.contains(task->fileInfo()->filePath)) task->discard();
        return;
    }
    if (const auto record = FMOSSFileManager::readWithURL(m.content, QString(), QString());
        record && own.contains(record->filePath))
        record->FDB_delete();
}

} // namespace

FMBurntFileEraser& FMBurntFileEraser::shared() {
    static FMBurntFileEraser eraser;
    return eraser;
}

QStringList FMBurntFileEraser::copiesOf(const JXMessageObject& m, const QStringList& cacheNames) {
    const OwnFiles own(m);
    QStringList out;
    if (own.isEmpty()) return out;
    const QDir cache(cacheFolder());
    for (const QString& name : cacheNames)
        if (own.contains(cache.filePath(name))) out << cache.filePath(name);
    return out;
}

void FMBurntFileEraser::erase(const QList<std::shared_ptr<JXMessageObject>>& messages) {
    FM_ASSERT_MAIN_THREAD();
    const QString cache = cacheFolder();
    // One look at the cache for all of them (a cleared conversation may hold many).
    const QStringList cacheNames =
        cache.isEmpty() ? QStringList() : QDir(cache).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const auto& m : messages) {
        if (!m || !JXMessageTypes::carriesFile(m->typeValue())) continue;
        forgetTransfer(*m, OwnFiles(*m));
        if (isHttp(m->content)) {
            FMImageLoader::shared()->removeData(m->content);
            FMFileHelpers::forgetVideoCover(m->content);
        }
        // An own video's cover is keyed by the file the user chose, which stays.
        if (FMMessageFiles::madeHere(*m)) FMFileHelpers::forgetVideoCover(m->fileName());
        for (const QString& copy : copiesOf(*m, cacheNames)) {
            // A local video's cover is keyed by the file itself: known only while it is there.
            FMFileHelpers::forgetVideoCover(copy);
            removeOwn(copy);
            if (const QString wav = FMAudioPlayer::wavPathFor(copy); wav != copy) removeOwn(wav);
        }
    }
}
