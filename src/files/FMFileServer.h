#pragma once

#include "files/FMOSSFileTask.h"
#include "foundation/FMSingleton.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

class JXMessageObject;
class FMSharedFileModel;
class FMCollectModel;

// The transfer front of one item: a chat message, a group shared file or a
// favourite.
// It holds its own copy of the item and the transfer task of the item's
// (URL, local path, MD5), forwards resume / pause / cancel / monitor to it,
// and subscribes a completion that writes the finished transfer back into
// the item and finishes its business: an own message is sent once its file is
// uploaded, an uploaded shared file is registered with the group. Main thread.
//
// Only an own message, or a shared file the user is uploading, whose local
// file the user chose to send (FMFileHelpers::isUploadSource) starts an
// upload: a received record's file name is never read as a path to upload.
//
// A downloaded message's or shared file's file always lies under the item's
// own name: one transfer record serves every item of one address (the same
// bytes sent under two names share it), so a record's file that is another
// item's is copied, off the main thread, before the item takes it.
class FMFileServer : public QObject, public std::enable_shared_from_this<FMFileServer> {
    Q_OBJECT
public:
    enum class Kind { Message, SharedFile, Collect };

    // The registered front of the item, else a new, registered, not resumed
    // one. Messages are looked up by their id, sender and conversation first,
    // so showing a message again while its file moves finds the same front.
    // A received message whose id can name no file gets no task.
    static std::shared_ptr<FMFileServer> initWithMsg(const JXMessageObject& msg);
    static std::shared_ptr<FMFileServer> initWithSharedFile(const FMSharedFileModel& file);
    // A favourite's file is only ever downloaded (nothing marks a favourite
    // for upload), into collectDownloadPath.
    static std::shared_ptr<FMFileServer> initWithCollect(const FMCollectModel& collect);
    // Where a favourite's file lands: its stored path when an earlier
    // download wrote one inside the file cache, else "collect_<key>_<name>"
    // in the cache, the key made from the address (so two favourites of one
    // file share one transfer) and the name one safe component of the
    // server's name or address; empty without an http address.
    static QString collectDownloadPath(const FMCollectModel& collect);

    Kind kind() const { return m_kind; }
    // The front's copies of the item (null for the other kind).
    std::shared_ptr<JXMessageObject> msg() const { return m_msg; }
    std::shared_ptr<FMSharedFileModel> sharedFile() const { return m_sharedFile; }
    std::shared_ptr<FMCollectModel> collect() const { return m_collect; }
    FMOSSFileTaskPtr ossTask() const { return m_task; }
    // The task's current record; null without a task.
    FMOSSFileInfoPtr fileInfo() const;

    void resume();
    void pause();
    void cancel();
    void monitor(const QObject* monitorObject, FMOSSFileTask::ContinueBlock block);
    // The item's file is still on its way: its transfer runs or restarts by
    // itself, or its finished download is being copied under the item's
    // own name. Otherwise nothing more comes of it unless it is resumed.
    bool isUnderWay() const;

    // Text sameness: both empty, or equal character for character.
    static bool sameText(const QString& a, const QString& b);

    explicit FMFileServer(Kind kind);

Q_SIGNALS:
    // A finished download left the item without a file of its own: the copy
    // under its name or the write of its row failed, or the item is gone.
    void ownCopyFailed();

private:
    void subscribeCompletion();
    void complete(const FMOSSFileInfoPtr& info, const std::shared_ptr<FMError>& error);
    void completeMessage(const FMOSSFileInfo& info);
    // Writes a downloaded message's finished file fields when they changed.
    void writeDownloadedMessage(const FMOSSFileInfo& info);
    using Write = std::function<void(FMFileServer&, const FMOSSFileInfo&)>;
    // Hands `write` the finished download with the item's own file: the
    // record's when it is the item's (`own`, a numbered sibling of it, or the
    // item's `current` file), else a copy under `own` made off the main thread.
    void takeOwnCopy(const FMOSSFileInfo& info, const QString& own, const QString& current, const QString& currentMD5,
                     const Write& write);
    void completeSharedFile(const FMOSSFileInfo& info);
    // Writes a finished shared file into its stored row (and registers an upload).
    void writeSharedFile(const FMOSSFileInfo& info);
    void completeCollect(const FMOSSFileInfo& info);
    void failMessageUpload();
    // A finished image file goes into the image loader's cache under its address.
    static void cacheFinishedImage(const FMOSSFileInfo& info);

    Kind m_kind;
    std::shared_ptr<JXMessageObject> m_msg;
    std::shared_ptr<FMSharedFileModel> m_sharedFile;
    std::shared_ptr<FMCollectModel> m_collect;
    FMOSSFileTaskPtr m_task;
    bool m_failedMarked = false;
    bool m_copying = false; // a downloaded file being copied under the item's own name
    // This front completed the finish of its task (a resume starts anew).
    bool m_finishCompleted = false;
};

// The fronts still transferring, so an item shown again gets the same front.
// Filled and emptied per account session.
class FMFileServerManager : public FMSingleton {
    Q_GADGET
    FM_ACCOUNT_SINGLETON(FMFileServerManager)
public:
    void addfileServer(const std::shared_ptr<FMFileServer>& server);
    void removefileServer(const std::shared_ptr<FMFileServer>& server);
    // A front whose record's URL, path and MD5 are those given.
    std::shared_ptr<FMFileServer> fileServerWithURL(const QString& url, const QString& filePath,
                                                    const QString& fileMD5) const;
    // The front of that message: its id from its sender in its conversation
    // (ids are unique only among one sender's messages).
    std::shared_ptr<FMFileServer> fileServerOfMessage(const JXMessageObject& m) const;
    QList<std::shared_ptr<FMFileServer>> taskSet() const { return m_set; }

private:
    FMFileServerManager() = default;
    QList<std::shared_ptr<FMFileServer>> m_set; // a set: each front at most once
};
