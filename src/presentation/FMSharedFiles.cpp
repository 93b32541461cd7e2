/*
 * Keeps a group's shared file rows in step with the stored table, the server and the running
 * transfers. The table is the source of the rows: updateDataSource rebuilds them from it, and
 * requestDataSource does so before asking the server and again after a successful answer. Rows
 * with an http address or a pending upload get a transfer front in m_fronts, and transferChanged
 * copies that front's state into the row. Sharing and cancelling an upload write the table first
 * and rebuild the rows from the write's callback. setGroup has to come first, since share and
 * deleteFile do nothing while the room id is empty.
 */
#include "presentation/FMSharedFiles.h"

#include "api/FMGroupSharedFileAPI.h"
#include "files/FMFileHelpers.h"
#include "files/FMFileNames.h"
#include "files/FMFileServer.h"
#include "foundation/FMChanges.h"
#include "foundation/FMDate.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "storage/FMKeptWrite.h"
#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

FMSharedFileListModel::FMSharedFileListModel(QObject* parent)
    : FMRowListModel<FMSharedFileRow>(QString::fromLatin1(kRowKind),
                                      [](const FMSharedFileRow& r) { return r.file.shareId; },
                                      [](const FMSharedFileRow& r) { return r.file.name; }, parent),
      m_monitor(std::make_unique<QObject>()) {
    setSizeOf([](const FMSharedFileRow&) { return QSize(500, 80); });
    // Without the OnServer flag only the table has changed, so a reread of this room is enough.
    // The check for an empty room id keeps a model with no group yet from matching an update that
    // names no room.
    m_changes = FMChangeHub::shared().sharedFiles().subscribe([this](const FMSharedFileUpdate& u) {
        // A group file event (401 upload, 402 delete, 403 download) in any
        // group asks the server again; it names the group by its jid.
        if (u.has(FMSharedFileUpdate::OnServer)) requestDataSource();
        else if (!m_roomId.isEmpty() && u.roomId == m_roomId) updateDataSource();
    });
}

// Members are destroyed in reverse order of declaration: the subscriptions, then m_monitor, then
// m_fronts. The monitoring callbacks capture this and read m_fronts, so m_monitor must stay
// declared after it.
FMSharedFileListModel::~FMSharedFileListModel() = default;

void FMSharedFileListModel::setGroupId(const QString& groupId) {
    m_groupId = groupId;
    // Re-arms the signal, so that leaving the new group is reported even if the previous one was
    // already reported as left.
    m_left = false;
    m_membership = FMChangeHub::shared().contacts().subscribe([this](const FMContactUpdate& u) {
        // The group's own row, or a list read again (leaving deletes the row).
        if (u.userId.isEmpty() || u.userId == m_groupId) checkMembership();
    });
    // The check also runs at once, so groupLeft can be emitted from inside setGroupId; a listener
    // must be connected before the call.
    checkMembership();
}

// Emits groupLeft at most once for each setGroupId, with m_left as the latch. A missing row counts
// as having left, just like a row with another status.
void FMSharedFileListModel::checkMembership() {
    if (m_left || m_groupId.isEmpty()) return;
    const auto row = FDBModel::FDB_read<FMUserModel>(m_groupId);
    if (row && row->groupStatus == FMGroupStatusMember) return;
    // Set before the signal, so a slot that causes another contact update finds the latch closed
    // and the signal is not repeated.
    m_left = true;
    Q_EMIT groupLeft();
}

void FMSharedFileListModel::setGroup(const QString& roomId, const QString& myUserId, const QString& myNickname) {
    m_roomId = roomId;
    m_me = myUserId;
    m_myNickname = myNickname;
    // Comes last because the request reads m_roomId. Fronts of the previous group go during the
    // rebuild, as their share ids are no longer listed.
    requestDataSource();
}

// Rebuilds in three steps: replace the rows, drop fronts without a row, attach fronts to the rest.
// New rows start with status 3 and no progress; attach then restores the state of a transfer that
// is already running.
void FMSharedFileListModel::updateDataSource() {
    QList<FMSharedFileRow> rows;
    for (const auto& f : FDBServer::fetchSharedFileListFromRoom(m_roomId)) {
        FMSharedFileRow r;
        r.file = *f;
        rows << r;
    }
    setRows(rows);
    // A row no longer listed (registered under the group's id, cancelled,
    // deleted) lets go of its front.
    for (auto it = m_fronts.begin(); it != m_fronts.end();)
        it = rowOfKey(it.key()) < 0 ? m_fronts.erase(it) : std::next(it);
    // Fronts are attached after the reset: their first report updates rows.
    for (int i = 0; i < this->rows().size(); ++i) {
        // A copy, because attach ends in transferChanged, which replaces the row in the list.
        FMSharedFileRow r = valueAt(i);
        attach(r);
    }
}

void FMSharedFileListModel::requestDataSource() {
    updateDataSource();
    if (m_roomId.isEmpty()) return;
    for (const auto& f : FDBServer::fetchSharedFileListFromRoom(m_roomId))
        if (FMAddGroupSharedFileAPI::awaitsRegistration(*f)) FMAddGroupSharedFileAPI::registerUpload(*f);
    auto api = std::make_shared<FMGroupSharedFileListAPI>();
    api->roomId = m_roomId;
    api->pageIndex = 0;
    api->pageSize = kPageSize;
    api->reportsWaiting = false;
    // The answer may arrive after the model is destroyed; the QPointer is then null and the answer
    // is dropped.
    QPointer<FMSharedFileListModel> self(this);
    api->completion = [self](const FMAPIResult& result) {
        if (!result.isSuccess()) return;
        // The answer itself is not read here, only the table. Since the reread uses the current
        // m_roomId, a late answer for an earlier group cannot put that group's files in the list.
        if (self) self->updateDataSource();
    };
    api->request()();
}

// Runs for each row on every rebuild, so it has to cope with a row whose front is already known.
void FMSharedFileListModel::attach(FMSharedFileRow& row) {
    const QString id = row.file.shareId;
    // Nothing moves for a row neither on the server nor being uploaded.
    if (!row.file.url.startsWith(QLatin1String("http"), Qt::CaseInsensitive) && !row.file.isPrepareUpload) {
        m_fronts.remove(id);
        return;
    }
    auto front = FMFileServer::initWithSharedFile(row.file);
    if (!front) return;
    // Monitoring is added only for a front new to this row; otherwise each rebuild would add one
    // more callback to the same front.
    const bool known = m_fronts.value(id) == front;
    m_fronts.insert(id, front);
    if (!known) {
        // Held weakly, because the front keeps this callback: a strong pointer would make the
        // front own itself and never be freed.
        std::weak_ptr<FMFileServer> weak = front;
        front->monitor(m_monitor.get(), [this, id, weak](const FMOSSFileInfoPtr&, const std::shared_ptr<FMError>&) {
            // A front this row no longer shows says nothing about it.
            if (weak.lock() == m_fronts.value(id)) transferChanged(id);
        });
    }
    // Reads the front's state now, since the rebuilt row holds defaults and a front already known
    // may have nothing new to report.
    transferChanged(id);
    // An upload starts (or goes on) whenever its row is listed.
    if (row.file.isPrepareUpload && row.file.url.isEmpty()) front->resume();
}

// Copies the front's state into the row. A report for a row that has gone, or whose front was
// dropped, is ignored.
void FMSharedFileListModel::transferChanged(const QString& shareId) {
    const int at = rowOfKey(shareId);
    const auto front = m_fronts.value(shareId);
    if (at < 0 || !front) return;
    FMSharedFileRow r = valueAt(at);
    const auto info = front->fileInfo();
    r.hasTransfer = info != nullptr;
    r.taskStatus = info ? info->taskStatus : quint64(FMOSSFileTaskStatusFailed);
    r.progress = info ? info->fileCurrentProgress() : 0;
    // Only the row's copy changes, not the table. It matters to press: once the status is 6,
    // Cancel no longer treats the row as an upload and leaves its record alone.
    if (lookOf(r.taskStatus).uploadDone) r.file.isPrepareUpload = false;
    updateRow(at, r);
}

// Checks run from cheap to costly: the size limit comes before the MD5, so a file that is too
// large is refused without being hashed.
FMSharedFileListModel::Share FMSharedFileListModel::share(const QString& path) {
    if (m_roomId.isEmpty()) return Share::NoGroup;
    const qint64 size = FMFileNames::fileSize(path);
    if (size > FMFileHelpers::kMaxUploadSize) return Share::TooLarge;
    const QString md5 = FMFileNames::fileMD5(path);
    if (md5.isEmpty()) return Share::Unreadable;
    // Done before the write, because the write's callback can start the upload through
    // updateDataSource and attach.
    FMFileHelpers::allowUploadSource(path);
    FMSharedFileModel f;
    // Id128 gives 32 hex digits without braces or dashes. This id is the row's key and the key of
    // its front.
    f.shareId = QUuid::createUuid().toString(QUuid::Id128).toLower();
    f.userId = m_me;
    f.nickname = m_myNickname;
    f.roomId = m_roomId;
    f.filePath = path;
    f.fileMD5 = md5;
    f.name = QFileInfo(path).fileName();
    f.size = quint64(size);
    f.time = TimeUtil::now();
    // The new record has no address yet; this mark is what makes attach give it a front and start
    // the upload.
    f.isPrepareUpload = true;
    f.type = FMSharedFileModel::typeForPath(path);
    // Listed (and its upload begun) once its row is written: now, or once a
    // file another process holds is free.
    auto outcome = std::make_shared<std::optional<FDBLockWait::Outcome>>();
    QPointer<FMSharedFileListModel> self(this);
    // The lambda owns a copy of the record, since the write may take place after share has
    // returned.
    FMKeptWrite::write([f]() mutable { return f.FDB_write(); },
                                            [self, outcome](FDBLockWait::Outcome o, FDBDatabase::Fault) {
                                                *outcome = o;
                                                if (self && o == FDBLockWait::Outcome::Kept) self->updateDataSource();
                                            });
    // An outcome is present only if the callback ran before write returned. Finished and not kept
    // gives Unreadable; still waiting gives Shared, and the row appears when the write succeeds.
    // The outcome lives in a shared_ptr because the callback may outlast this call.
    if (outcome->has_value() && **outcome != FDBLockWait::Outcome::Kept) return Share::Unreadable;
    return Share::Shared;
}

QString FMSharedFileListModel::press(const QString& shareId, Button button) {
    const int at = rowOfKey(shareId);
    if (at < 0) return {};
    const FMSharedFileRow row = valueAt(at);
    const auto front = m_fronts.value(shareId);
    switch (button) {
    case Button::Start: {
        if (!front) break;
        const quint64 s = row.taskStatus;
        // Matches the images of lookOf: 0, 2 and 5 show the start image and resume, 1 and 4 show
        // the suspend image and pause. 3 is the status of a row without a transfer, so it resumes
        // too.
        if (s == 0 || s == 2 || s == 3 || s == 5) front->resume();
        else front->pause();
        break;
    }
    case Button::Cancel: {
        if (front) front->cancel();
        // Only an upload loses its record. A cancelled download stays listed and can be started
        // again.
        if (row.file.isPrepareUpload) {
            // Dropped before the delete, so late reports of the cancelled front no longer reach
            // the row.
            m_fronts.remove(shareId);
            // Now, or once a file another process holds is free.
            QPointer<FMSharedFileListModel> self(this);
            FMKeptWrite::write(
                [stored = row.file]() mutable { return stored.FDB_delete(); },
                [self](FDBLockWait::Outcome, FDBDatabase::Fault) {
                    // Rereads whatever the outcome, so the list shows what the table really holds.
                    if (self) self->updateDataSource();
                });
        }
        break;
    }
    case Button::Download: {
        // Asks the table first, because the row's copy dates from the last rebuild and may lack a
        // local path stored since.
        const auto stored = record(shareId);
        if (stored && hasLocalFile(*stored)) return stored->filePath;
        if (front) front->resume();
        break;
    }
    }
    return {};
}

std::shared_ptr<FMSharedFileModel> FMSharedFileListModel::record(const QString& shareId) const {
    if (auto stored = FDBServer::fetchSharedFileFromRoom(m_roomId, shareId)) return stored;
    const int at = rowOfKey(shareId);
    if (at < 0) return nullptr;
    return std::make_shared<FMSharedFileModel>(valueAt(at).file);
}

// Forward and Delete need an address, Preview and SaveAs a local file. A file still uploading
// gives Preview, SaveAs; one on the server but not downloaded gives Forward, Delete.
QList<FMSharedFileListModel::MenuItem> FMSharedFileListModel::menuItems(const QString& shareId) const {
    const auto f = record(shareId);
    if (!f) return {};
    QList<MenuItem> items;
    const bool local = hasLocalFile(*f);
    if (local) items << MenuItem::Preview;
    if (!f->url.isEmpty()) items << MenuItem::Forward << MenuItem::Delete;
    if (local) items << MenuItem::SaveAs;
    return items;
}

QString FMSharedFileListModel::menuTitle(MenuItem item) {
    switch (item) {
    case MenuItem::Preview: return QStringLiteral("预览");
    case MenuItem::Forward: return QStringLiteral("转发");
    case MenuItem::Delete: return QStringLiteral("删除");
    case MenuItem::SaveAs: return QStringLiteral("另存为");
    }
    return {};
}

void FMSharedFileListModel::deleteFile(const QString& shareId) {
    if (m_roomId.isEmpty() || shareId.isEmpty()) return;
    auto api = std::make_shared<FMDeleteGroupSharedFileAPI>();
    api->roomId = m_roomId;
    api->shareId = shareId;
    api->request()(); // the store's change redraws the list
}

// The message leaves here without a receiver. Its content is the file's address, which is why
// menuItems offers Forward only when there is one.
std::shared_ptr<JXMessageObject> FMSharedFileListModel::forwardMessage(const FMSharedFileModel& file,
                                                                       const QString& myUserId) {
    auto msg = std::make_shared<JXMessageObject>();
    msg->timeSend = TimeUtil::now();
    msg->setFromUserId(myUserId);
    msg->setIsGroup(false);
    msg->setFileName(file.filePath);
    msg->content = file.url;
    msg->type = 9;
    msg->isSend = 0;
    msg->isRead = false;
    msg->isUpload = false;
    msg->isReadDel = false;
    msg->fileSize = FMFileNames::fileSize(file.filePath);
    msg->setMsgId();
    return msg;
}

bool FMSharedFileListModel::hasLocalFile(const FMSharedFileModel& file) {
    return !file.filePath.isEmpty() && FMFileNames::fileExists(file.filePath);
}

QString FMSharedFileListModel::openTarget(const FMSharedFileModel& file) {
    return hasLocalFile(file) ? file.filePath : file.url;
}

QString FMSharedFileListModel::saveCopy(const FMSharedFileModel& file, const QString& target) {
    if (!hasLocalFile(file) || target.isEmpty()) return {};
    // Without this check, saving a file onto itself would delete the only copy in the step below.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(file.filePath).absoluteFilePath()) return {};
    // QFile::copy does not overwrite, so an existing target has to be removed first.
    if (QFileInfo::exists(target)) {
        QFile old(target);
        if (!old.remove()) return old.errorString();
    }
    QFile source(file.filePath);
    if (!source.copy(target)) return source.errorString();
    return {};
}

// Status 3 and unknown values fall to the default, so a row without a transfer offers the download
// button.
FMSharedFileTransferLook FMSharedFileListModel::lookOf(quint64 taskStatus) {
    FMSharedFileTransferLook look;
    switch (taskStatus) {
    case 6:
        look.downloadShown = true;
        look.downloadImage = QStringLiteral("button_download_showfinder");
        look.uploadDone = true;
        break;
    case 1:
    case 4:
        look.progressShown = true;
        look.startImage = QStringLiteral("button_download_suspend");
        look.activeBar = true;
        break;
    case 0:
    case 2:
    case 5:
        look.progressShown = true;
        look.startImage = QStringLiteral("button_download_start");
        break;
    default:
        look.downloadShown = true;
        look.downloadImage = QStringLiteral("button_shared_file_download");
        break;
    }
    return look;
}

QString FMSharedFileListModel::dateText(double seconds) {
    // Written as a negation so that NaN is refused along with zero and negative values, before the
    // cast to an integer.
    if (!(seconds > 0)) return {};
    return FMDate::fm_stringValueWithFormat(QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC),
                                            JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("yyyy年MM月dd日")));
}

QString FMSharedFileListModel::sizeText(quint64 size) {
    return FMFileHelpers::getSizeStringWithSize(double(size)).value_or(QString());
}

QString FMSharedFileListModel::extensionOf(const FMSharedFileModel& file) {
    // suffix takes what follows the last dot: "a.tar.gz" gives "gz". The local path is the
    // fallback, for instance for an upload that has no address yet.
    QString ext = QFileInfo(FMFileNames::lastComponentOfURL(file.url)).suffix();
    if (ext.isEmpty() && !file.filePath.isEmpty()) ext = QFileInfo(file.filePath).suffix();
    return ext;
}
