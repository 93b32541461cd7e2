#include "files/FMFileServer.h"
#include "files/FMMessageFiles.h"
#include "files/FMImageLoader.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "api/FMGroupSharedFileAPI.h"
#include "files/FMFileNames.h"
#include "files/FMFileHelpers.h"
#include "files/FMOSSFileManager.h"
#include "files/FMVoiceSound.h"
#include "foundation/FMChanges.h"
#include "foundation/FMDispatch.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMLog.h"
#include "foundation/FMNotification.h"
#include "foundation/FMThread.h"
#include "im/JXXMPP.h"
#include "storage/FDBServer.h"
#include "storage/FMBurntFiles.h"
#include "storage/FMCollectModel.h"
#include "storage/FMKeptMessage.h"
#include "storage/FMSharedFileModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageType.h"
#include "storage/FMStoreWrites.h"

namespace {

bool isHttp(const QString& url) { return url.startsWith(QLatin1String("http")); }

// A favourite's type for a voice.
constexpr quint64 kCollectVoice = 4;

// An upload may start only from a file the user chose to send.
bool mayUpload(const QString& path) { return FMFileHelpers::isUploadSource(path); }

// An own message's file picked before a restart: the list of picked files is
// gone, but the account's transfer record of the unfinished upload is not
// (records are only made for picked files).
bool hasUnfinishedUploadRecord(const QString& path) {
    if (path.isEmpty()) return false;
    const auto record = FMOSSFileManager::readWithURL(QString(), path, QString());
    return record && record->fileURL.isEmpty() && record->filePath == path;
}

bool isUploaded(const JXMessageObject& m) { return m.isUpload.isValid() && !m.isUpload.isNull() && m.isUpload.toBool(); }

// Where a downloaded message's file belongs: a received message's own name
// in the cache, an own message's file name in the cache (where the front
// downloads it to).
QString ownCopyPath(const JXMessageObject& m) {
    if (!FMMessageFiles::madeHere(m)) return FMMessageFiles::downloadPath(m);
    return FMOSSFileManager::getFilePathWithFileName(FMFileNames::lastComponentOfPath(m.fileName()));
}

// Where a shared file's copy belongs: its name, made one safe component, in
// the cache.
QString ownCopyPath(const FMSharedFileModel& f) {
    return FMOSSFileManager::getFilePathWithFileName(FMFileNames::sanitizedFileName(f.name, f.shareId));
}

// The path itself, or a numbered sibling of it (the plain name was taken when
// the download started).
bool isCopyAt(const QString& path, const QString& own) {
    if (path == own) return true;
    const QFileInfo a(path), b(own);
    return a.absolutePath() == b.absolutePath() &&
           FMFileNames::Candidates(a.fileName()).at(0) == FMFileNames::Candidates(b.fileName()).at(0);
}

// Off the main thread: `own`, or its first numbered sibling that is free or
// already holds the bytes, made a copy of `source`; empty when none could be
// written.
QString copyToOwnPath(const QString& source, const QString& own, const QString& md5) {
    const QString folder = QFileInfo(own).absolutePath();
    const FMFileNames::Candidates names(own);
    for (int n = 0; n < 1000; ++n) {
        const QString candidate = n == 0 ? own : FMFileNames::pathInFolder(folder, names.at(n));
        if (candidate.isEmpty()) return {};
        // A link is nobody's copy: never written through, never taken.
        const bool link = QFileInfo(candidate).isSymLink();
        if (FMFileNames::nameTaken(candidate)) {
            if (!link && !md5.isEmpty() && FMFileNames::fileMD5(candidate) == md5) return candidate;
            continue;
        }
        // A copy appears under its name only once complete (a fresh file
        // renamed into place); another showing of the message may have made
        // it meanwhile.
        if (QFile::copy(source, candidate)) return candidate;
        if (!FMFileNames::nameTaken(candidate)) return {};
        if (!QFileInfo(candidate).isSymLink() && !md5.isEmpty() && FMFileNames::fileMD5(candidate) == md5)
            return candidate;
    }
    return {};
}

} // namespace

// --- registry ------------------------------------------------------------------------

void FMFileServerManager::addfileServer(const std::shared_ptr<FMFileServer>& server) {
    if (server && !m_set.contains(server)) m_set.append(server);
}

void FMFileServerManager::removefileServer(const std::shared_ptr<FMFileServer>& server) { m_set.removeAll(server); }

std::shared_ptr<FMFileServer> FMFileServerManager::fileServerWithURL(const QString& url, const QString& filePath,
                                                                     const QString& fileMD5) const {
    for (const auto& s : m_set) {
        const auto info = s->fileInfo();
        const QString u = info ? info->fileURL : QString();
        const QString p = info ? info->filePath : QString();
        const QString m = info ? info->fileMD5 : QString();
        if (FMFileServer::sameText(u, url) && FMFileServer::sameText(p, filePath) && FMFileServer::sameText(m, fileMD5))
            return s;
    }
    return nullptr;
}

std::shared_ptr<FMFileServer> FMFileServerManager::fileServerOfMessage(const JXMessageObject& m) const {
    if (m.messageId.isEmpty()) return nullptr;
    for (const auto& s : m_set) {
        const auto mine = s->kind() == FMFileServer::Kind::Message ? s->msg() : nullptr;
        if (mine && mine->isSameMessage(m)) return s;
    }
    return nullptr;
}

// --- fronts ------------------------------------------------------------------------------

FMFileServer::FMFileServer(Kind kind) : m_kind(kind) {}

bool FMFileServer::sameText(const QString& a, const QString& b) { return (a.isEmpty() && b.isEmpty()) || a == b; }

FMOSSFileInfoPtr FMFileServer::fileInfo() const { return m_task ? m_task->fileInfo() : nullptr; }

bool FMFileServer::isUnderWay() const {
    // A finish this front has not completed yet (its report still queued
    // while another monitor hears the task first) is under way too.
    const auto info = fileInfo();
    const bool finishToComplete = info && info->status() == FMOSSFileTaskStatusFinished && !m_finishCompleted;
    return m_copying || finishToComplete || (m_task && m_task->isGoingOn());
}

void FMFileServer::resume() {
    // A new run can fail anew (a resend after a failed upload): its failure
    // marks the message again instead of leaving it "sending".
    m_failedMarked = false;
    m_finishCompleted = false;
    if (m_task) m_task->resume();
}
void FMFileServer::pause() {
    if (m_task) m_task->pause();
}
void FMFileServer::cancel() {
    if (m_task) m_task->cancel();
}

void FMFileServer::monitor(const QObject* monitorObject, FMOSSFileTask::ContinueBlock block) {
    if (!m_task || !block) return;
    m_task->monitor(monitorObject, [block](const FMOSSFileInfoPtr& info, const std::shared_ptr<FMError>& error) {
        block(info, error);
    });
}

std::shared_ptr<FMFileServer> FMFileServer::initWithMsg(const JXMessageObject& item) {
    FM_ASSERT_MAIN_THREAD();
    auto manager = FMFileServerManager::sharedInstance();
    if (auto known = manager->fileServerOfMessage(item)) return known;
    const bool download = isHttp(item.content);
    // A received message's file name is the sender's text, never a path here:
    // its copy goes to the cache under a name made from the message id.
    const bool received = download && !FMMessageFiles::madeHere(item);
    const QString localPath = received ? FMMessageFiles::downloadPath(item) : item.fileName();
    auto front = std::make_shared<FMFileServer>(Kind::Message);
    front->m_msg = item.copyModel();
    if (received && localPath.isEmpty()) {
        // No name of its own (an id that cannot be part of one): no file at all.
        qCWarning(lcFiles) << "a received message without a usable id gets no file";
        return front;
    }
    if (auto known = manager->fileServerWithURL(item.content, localPath, item.fileMD5)) return known;

    if (download) {
        front->m_task = FMOSSFileTask::initWithURL(item.content, localPath, item.fileMD5);
        // A voice's file is no larger than its stated length allows: a
        // larger one is not fetched past that.
        if (front->m_task && item.typeValue() == JXMessageTypeVoice)
            front->m_task->boundDownload(quint64(FMVoiceSound::bytesAllowed(item.timeLen.toDouble())));
    } else if (item.getIsMySend() && (mayUpload(item.fileName()) || hasUnfinishedUploadRecord(item.fileName()))) {
        front->m_task = FMOSSFileTask::initWithURL(QString(), item.fileName(), item.fileMD5);
    } else {
        qCWarning(lcFiles) << "a message's file is not one the user chose to send; not uploaded";
    }
    // An own message that can never be uploaded is failed, not "sending" for ever.
    if (!front->m_task && item.getIsMySend() && !isUploaded(item) && item.isSend.toInt() == 0)
        front->failMessageUpload();
    // A front with nothing to move is not kept: the next look-up of the id
    // (a resend once the file is back) would find it and move nothing.
    if (!front->m_task) return front;
    front->subscribeCompletion();
    manager->addfileServer(front);
    return front;
}

std::shared_ptr<FMFileServer> FMFileServer::initWithSharedFile(const FMSharedFileModel& item) {
    FM_ASSERT_MAIN_THREAD();
    // A server's name is only ever one component inside the cache folder.
    const QString path = !item.filePath.isEmpty() ? item.filePath : ownCopyPath(item);
    auto manager = FMFileServerManager::sharedInstance();
    if (auto known = manager->fileServerWithURL(item.url, path, item.fileMD5)) return known;

    auto front = std::make_shared<FMFileServer>(Kind::SharedFile);
    front->m_sharedFile = std::static_pointer_cast<FMSharedFileModel>(item.copy());
    if (isHttp(item.url)) {
        front->m_task = FMOSSFileTask::initWithURL(item.url, path, item.fileMD5);
    } else if (item.isPrepareUpload && mayUpload(path)) {
        front->m_task = FMOSSFileTask::initWithURL(QString(), path, item.fileMD5);
    } else {
        qCWarning(lcFiles) << "a shared file is not one the user chose to upload; not uploaded";
    }
    front->subscribeCompletion();
    manager->addfileServer(front);
    return front;
}

QString FMFileServer::collectDownloadPath(const FMCollectModel& item) {
    const QString cache = FMFileManager::sharedManager()->fileCachePath();
    // A copy already in the cache (written back by an earlier download) stays.
    if (FMFileNames::isInsideFolder(item.fileName, cache) && FMFileNames::fileExists(item.fileName))
        return item.fileName;
    if (!isHttp(item.msg)) return {};
    // The server's name is a text, never a path: only its last component,
    // made safe, names the copy.
    QString name = FMFileNames::lastComponentOfPath(item.fileName);
    if (!FMFileNames::isSafeFileName(name)) name = FMFileNames::lastComponentOfURL(item.msg);
    name = FMFileNames::sanitizedFileName(name, QStringLiteral("file"));
    const QString key =
        QString::fromLatin1(QCryptographicHash::hash(item.msg.toUtf8(), QCryptographicHash::Md5).toHex().left(12));
    QString full = QStringLiteral("collect_") + key + QLatin1Char('_') + name;
    // Never 32 characters before the extension: such a name is read as an MD5.
    const int dot = full.lastIndexOf(QLatin1Char('.'));
    if ((dot < 0 ? full.size() : dot) == 32) full.insert(8 + key.size(), QLatin1Char('_'));
    if (!FMFileNames::isSafeFileName(full)) full = QStringLiteral("collect_") + key;
    return FMFileNames::pathInFolder(cache, full);
}

std::shared_ptr<FMFileServer> FMFileServer::initWithCollect(const FMCollectModel& item) {
    FM_ASSERT_MAIN_THREAD();
    const QString path = collectDownloadPath(item);
    auto manager = FMFileServerManager::sharedInstance();
    if (auto known = manager->fileServerWithURL(item.msg, path, item.fileMD5)) return known;
    // Two favourites of one file: the running download's record already
    // names its path (and maybe its MD5), which the item may not hold yet.
    for (const auto& s : manager->taskSet()) {
        const auto info = s->fileInfo();
        if (s->kind() == Kind::Collect && info && !path.isEmpty() && info->fileURL == item.msg &&
            info->filePath == path)
            return s;
    }

    auto front = std::make_shared<FMFileServer>(Kind::Collect);
    front->m_collect = std::static_pointer_cast<FMCollectModel>(item.copy());
    front->m_collect->normalise();
    if (!path.isEmpty()) front->m_task = FMOSSFileTask::initWithURL(item.msg, path, item.fileMD5);
    // A voice favourite's file, as a voice message's.
    if (front->m_task && item.type == kCollectVoice)
        front->m_task->boundDownload(quint64(FMVoiceSound::bytesAllowed(item.fileLength)));
    // A front with nothing to move is not kept: it would never leave.
    if (!front->m_task) return front;
    front->subscribeCompletion();
    manager->addfileServer(front);
    return front;
}

void FMFileServer::subscribeCompletion() {
    if (!m_task) return;
    // The registry (or a caller) keeps the front while its file moves; the
    // task must not: a front holding its task, whose subscription held the
    // front, would keep both for ever. The subscription ends with the front.
    std::weak_ptr<FMFileServer> weak = weak_from_this();
    m_task->monitor(this, [weak](const FMOSSFileInfoPtr& info, const std::shared_ptr<FMError>& error) {
        if (auto self = weak.lock()) self->complete(info, error);
    });
}

// --- completion ------------------------------------------------------------------------

void FMFileServer::cacheFinishedImage(const FMOSSFileInfo& info) {
    // Extensions as written in lower case only: what the image rows look up.
    static const QStringList kinds{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg"),
                                   QStringLiteral("bmp"), QStringLiteral("gif")};
    if (info.filePath.isEmpty() || !isHttp(info.fileURL)) return;
    if (!kinds.contains(QFileInfo(info.filePath).suffix())) return;
    QFile file(info.filePath);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    // Only what reads as an image is kept; the header says so without decoding.
    QBuffer buffer;
    buffer.setData(bytes);
    if (!QImageReader(&buffer).canRead()) return;
    FMImageLoader::shared()->storeData(info.fileURL, bytes);
}

void FMFileServer::complete(const FMOSSFileInfoPtr& info, const std::shared_ptr<FMError>& error) {
    if (!info) return;
    const auto status = info->status();
    if (status == FMOSSFileTaskStatusFinished) {
        // A burn message's picture is never kept beyond its own file, which goes with it.
        if (m_kind != Kind::Message || !m_msg->isReadDel.toBool()) cacheFinishedImage(*info);
        if (m_kind == Kind::Message)
            completeMessage(*info);
        else if (m_kind == Kind::Collect)
            completeCollect(*info);
        else
            completeSharedFile(*info);
        m_finishCompleted = true;
    } else if (m_kind == Kind::Message && !isUploaded(*m_msg) && !info->isDownload() &&
               (status == FMOSSFileTaskStatusFailed || (error && status != FMOSSFileTaskStatusUploading))) {
        // An upload that ended in failure: the message is failed, not
        // "sending" for ever; a resume that succeeds still sends it.
        failMessageUpload();
    }
    if (status == FMOSSFileTaskStatusFinished || status == FMOSSFileTaskStatusFailed) {
        if (auto manager = FMFileServerManager::sharedInstance()) manager->removefileServer(shared_from_this());
    }
}

void FMFileServer::failMessageUpload() {
    if (m_failedMarked) return;
    m_failedMarked = true;
    m_msg->markSendFailed();
}

void FMFileServer::completeMessage(const FMOSSFileInfo& info) {
    JXMessageObject& m = *m_msg;
    if (isUploaded(m)) {
        const QString own = info.isDownload() ? ownCopyPath(m) : QString();
        takeOwnCopy(info, own, m.fileName(), m.fileMD5,
                    [](FMFileServer& self, const FMOSSFileInfo& mine) { self.writeDownloadedMessage(mine); });
        return;
    }
    const auto before = m.copyModel();
    m.content = info.fileURL;
    m.setFileName(info.filePath);
    m.fileMD5 = info.fileMD5;
    m.isUpload = true;
    // It leaves only with its address stored, as every send is kept: while
    // another process holds the file the address waits for it (the upload
    // is not thrown away), and one the store refuses leaves the message as
    // it was, unsent and failed (its resend uploads it again), and the
    // person is told.
    const auto msg = m_msg;
    FMKeptMessage::keepChangeWhenFree(
        [msg] {
            return msg->updateKeysAnnouncing({QStringLiteral("content"), QStringLiteral("fileName"),
                                              QStringLiteral("fileMD5"), QStringLiteral("isUpload")},
                                             FMMessageUpdate::Edited);
        },
        [weak = weak_from_this(), msg, before](bool kept) {
            if (!kept) {
                msg->content = before->content;
                msg->setFileName(before->fileName());
                msg->fileMD5 = before->fileMD5;
                msg->isUpload = before->isUpload;
                if (const auto self = weak.lock()) self->failMessageUpload();
                else msg->markSendFailed();
                return;
            }
            if (auto session = JXXMPP::sharedInstance())
                session->sendMessage(msg, msg->getIsGroup() ? msg->toUserId() : QString());
            else
                qCWarning(lcFiles) << "an uploaded message was not sent: no IM session";
        });
}

void FMFileServer::takeOwnCopy(const FMOSSFileInfo& info, const QString& own, const QString& current,
                               const QString& currentMD5, const Write& write) {
    // One record serves every item of one address, and the same bytes under
    // another name get the same address: the record's copy may be another
    // item's, named after it and deleted with it. This item keeps a copy of
    // its own under its own name.
    if (own.isEmpty() || info.filePath == current || isCopyAt(info.filePath, own)) {
        write(*this, info);
        return;
    }
    // Copied already (the item says so): not hashed again at every showing.
    if (!current.isEmpty() && isCopyAt(current, own) && sameText(currentMD5, info.fileMD5) &&
        FMFileNames::fileExists(current)) {
        FMOSSFileInfo mine = info;
        mine.filePath = current;
        write(*this, mine);
        return;
    }
    // Every report of the finished record comes here: one copy at a time.
    if (m_copying) return;
    m_copying = true;
    auto self = shared_from_this();
    std::weak_ptr<FMFileServerManager> session = FMFileServerManager::sharedInstance();
    FMDispatch::background([self, session, info, own, write] {
        const QString copy = copyToOwnPath(info.filePath, own, info.fileMD5);
        FMDispatch::mainAsync([self, session, info, copy, write] {
            self->m_copying = false;
            // Signed out meanwhile: the open rows are no longer this account's.
            const auto registry = session.lock();
            if (!registry || registry != FMSingletonSlot<FMFileServerManager>::peek()) return;
            if (copy.isEmpty()) {
                qCWarning(lcFiles) << "a downloaded file could not be copied under its item's own name";
                Q_EMIT self->ownCopyFailed();
                return;
            }
            FMOSSFileInfo mine = info;
            mine.filePath = copy;
            write(*self, mine);
        });
    });
}

void FMFileServer::writeDownloadedMessage(const FMOSSFileInfo& info) {
    JXMessageObject& m = *m_msg;
    // A message gone meanwhile (deleted, burnt, expired, taken back) gets
    // nothing written into what is left of its row; a burn message keeps
    // no file: what arrived for it after its erase goes the same way.
    const auto stored = m.storedCopy();
    if (!stored || stored->typeValue() != m.typeValue()) {
        if (m.isReadDel.toBool()) {
            auto gone = m.copyModel();
            gone->setFileName(info.filePath);
            FMBurntMessages::erase({gone});
        }
        Q_EMIT ownCopyFailed();
        return;
    }
    // Weighed against the row as stored, not this front's copy of it: a
    // road that rewrote the row since (a merge of the server's copy) left
    // it without the file this front wrote before.
    const bool differs = !sameText(stored->content, info.fileURL) || !sameText(stored->fileName(), info.filePath) ||
                         (!sameText(stored->fileMD5, info.fileMD5) && stored->typeValue() != 2);
    if (!differs) return;
    m.content = info.fileURL;
    m.setFileName(info.filePath);
    m.fileMD5 = info.fileMD5;
    if (!m.updateKeysAnnouncing({QStringLiteral("content"), QStringLiteral("fileName"), QStringLiteral("fileMD5")},
                                FMMessageUpdate::Received)) {
        qCWarning(lcFiles) << "a message's file fields could not be written";
        Q_EMIT ownCopyFailed();
    }
}

void FMFileServer::completeSharedFile(const FMOSSFileInfo& info) {
    // A download lands under the row's own name; an upload's row keeps the
    // file it was shared from.
    if (info.isDownload() && !m_sharedFile->isPrepareUpload) {
        const auto stored = FDBServer::fetchSharedFileFromRoom(m_sharedFile->roomId, m_sharedFile->shareId);
        if (!stored) return;
        if (!stored->isPrepareUpload) {
            takeOwnCopy(info, ownCopyPath(*stored), stored->filePath, stored->fileMD5,
                        [](FMFileServer& self, const FMOSSFileInfo& mine) { self.writeSharedFile(mine); });
            return;
        }
    }
    writeSharedFile(info);
}

void FMFileServer::writeSharedFile(const FMOSSFileInfo& info) {
    FMSharedFileModel& f = *m_sharedFile;
    // A finished file is reported again to every front of it whenever a new
    // one starts following it, so the stored row, not this front's copy, says
    // what is left to do. A row that is gone (cancelled, or replaced by the
    // group's record) is neither written back nor registered again.
    const auto stored = FDBServer::fetchSharedFileFromRoom(f.roomId, f.shareId);
    if (!stored) return;
    const bool upload = stored->isPrepareUpload;
    // Recorded already: a refresh retries its registration.
    if (upload && (!stored->url.isEmpty() || !isHttp(info.fileURL))) return;
    if (!upload && sameText(stored->url, info.fileURL) && sameText(stored->filePath, info.filePath) &&
        sameText(stored->fileMD5, info.fileMD5))
        return;
    stored->url = info.fileURL;
    stored->filePath = info.filePath;
    stored->fileMD5 = info.fileMD5;
    f.url = stored->url;
    f.filePath = stored->filePath;
    f.fileMD5 = stored->fileMD5;
    f.isPrepareUpload = stored->isPrepareUpload;
    if (!FMStoreWrites::updateSharedFile(*stored, f.roomId, f.shareId,
                                         {QStringLiteral("url"), QStringLiteral("filePath"), QStringLiteral("fileMD5")}))
        qCWarning(lcFiles) << "a shared file's row could not be written";
    // Still marked until the group has taken it: a merge keeps the row, and a
    // failed registration is sent again at the next refresh.
    if (upload) FMAddGroupSharedFileAPI::registerUpload(*stored, info.infoId);
}

void FMFileServer::completeCollect(const FMOSSFileInfo& info) {
    FMCollectModel& c = *m_collect;
    const bool upload = c.isPrepareUpload;
    if (!upload && sameText(c.msg, info.fileURL) && sameText(c.fileName, info.filePath) &&
        sameText(c.fileMD5, info.fileMD5))
        return;
    c.msg = info.fileURL;
    c.fileName = info.filePath;
    c.fileMD5 = info.fileMD5;
    c.fileSize = double(info.fileTotalSize);
    c.isPrepareUpload = false;
    FDBServer::updateCollect(c); // announces the favourite
}
