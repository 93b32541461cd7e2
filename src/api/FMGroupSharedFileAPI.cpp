/*
 * Keeps a group's stored shared-file list in step with the server. A finished upload is registered
 * from its placeholder row; once accepted, the server's record replaces the placeholder and the
 * first page of the list is loaded again. List replies are merged into the stored rows, and rows
 * missing from a reply are dropped only when it is known to be the whole list. A set of rows being
 * registered, shared by all requests and held in memory, prevents the same upload from being sent
 * twice at once.
 */
#include "api/FMGroupSharedFileAPI.h"

#include "foundation/FMNotification.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
#include "storage/FDBServer.h"
#include "storage/FMSharedFileModel.h"
#include "storage/FMStoreWrites.h"

#include <QHash>
#include <QSet>

namespace {

// The set lives as long as the process and is not stored, so after a restart a row still marked as
// an upload can be registered again. It has no lock, hence the main-thread rule.
QSet<QString>& registering() {
    static QSet<QString> rows; // "<room id>/<share id>"; main thread
    return rows;
}

// Share id "s1" in room "r1" gives "r1/s1", so equal share ids in different rooms do not block
// each other.
QString rowKey(const QString& roomId, const QString& shareId) { return roomId + QLatin1Char('/') + shareId; }


} // namespace

// --- room/share/find -----------------------------------------------------------------------

QVariantMap FMGroupSharedFileListAPI::apiParams() const {
    return {{QStringLiteral("roomId"), roomId},
            {QStringLiteral("pageIndex"), pageIndex},
            {QStringLiteral("pageSize"), effectivePageSize()}};
}

void FMGroupSharedFileListAPI::apiDoSuccess(const QVariant& data) {
    QList<std::shared_ptr<FMSharedFileModel>> files;
    QVariantList out;
    const QVariantList elements = data.typeId() == QMetaType::QVariantList ? data.toList() : QVariantList();
    // One read of the stored rows rather than one per record.
    QHash<QString, std::shared_ptr<FMSharedFileModel>> stored;
    if (!elements.isEmpty())
        for (const auto& f : FDBServer::fetchSharedFileListFromRoom(roomId)) stored.insert(f->shareId, f);
    for (const QVariant& element : elements) {
        // An element that is not a map is skipped here but still counts towards the page's length
        // below.
        if (element.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap record = element.toMap();
        const QVariant id = record.value(QStringLiteral("shareId"));
        const QString shareId = id.typeId() == QMetaType::QString ? id.toString() : QString();
        // Updating the stored object keeps its local fields; a fresh one would save them back as
        // defaults. A record without a string share id cannot be matched and gets a new object.
        auto file = shareId.isEmpty() ? nullptr : stored.value(shareId);
        if (!file) file = std::make_shared<FMSharedFileModel>();
        file->applyServerRecord(record); // a reply sets no local field
        file->roomId = roomId;
        files << file;
        out << QVariant::fromValue(file);
    }
    // One page of several says nothing about the files on the other pages.
    // A reply without a list says nothing either: only an actual list of the
    // first page, shorter than a page, is the whole list (empty too).
    const bool wholeList = data.typeId() == QMetaType::QVariantList && pageIndex == 0 &&
                           quint64(elements.size()) < effectivePageSize();
    // A failed save is only logged; the caller still gets the records the server sent.
    if (!FDBServer::saveSharedFileListToRoom(roomId, files, wholeList)) // announces the list
        qWarning("a group's shared files could not all be stored");
    finishSuccess(out);
}

// --- room/add/share ------------------------------------------------------------------------

QVariantMap FMAddGroupSharedFileAPI::apiParams() const {
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("userId"), myUserId()},
            {QStringLiteral("url"), url},       {QStringLiteral("name"), name},
            {QStringLiteral("size"), size},     {QStringLiteral("type"), type}};
}

bool FMAddGroupSharedFileAPI::awaitsRegistration(const FMSharedFileModel& file) {
    return file.isPrepareUpload && file.url.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
}

bool FMAddGroupSharedFileAPI::isRegistering(const QString& roomId, const QString& shareId) {
    return registering().contains(rowKey(roomId, shareId));
}

bool FMAddGroupSharedFileAPI::registerUpload(const FMSharedFileModel& file, const QString& infoId) {
    if (!awaitsRegistration(file) || file.roomId.isEmpty() || isRegistering(file.roomId, file.shareId)) return false;
    // Entered before the request starts, so a second call for this row returns false until the
    // completion removes the key.
    registering().insert(rowKey(file.roomId, file.shareId));
    auto api = std::make_shared<FMAddGroupSharedFileAPI>();
    api->infoId = infoId;
    api->shareId = file.shareId;
    api->roomId = file.roomId;
    api->url = file.url;
    api->name = file.name;
    api->size = file.size;
    api->type = file.type;
    api->reportsFailure = false; // sent again at the next refresh
    const QString key = rowKey(file.roomId, file.shareId);
    // The key is captured by value because the caller's file may no longer exist when the answer
    // comes.
    api->completion = [key](const FMAPIResult&) { registering().remove(key); }; // every outcome
    api->request()();
    return true;
}

void FMAddGroupSharedFileAPI::apiDoSuccess(const QVariant& data) {
    const auto placeholder = FDBServer::fetchSharedFileFromRoom(roomId, shareId);
    // With the placeholder gone there is no row to replace, so the request ends without loading
    // the list.
    if (!placeholder) {
        finishSuccess(data);
        return;
    }
    // Announced once: by the list reload that follows, or here if it fails.
    placeholder->FDB_delete();
    // If the reply holds no record, nothing is written here and the reload has to bring the file
    // in.
    if (data.typeId() == QMetaType::QVariantMap && !data.toMap().isEmpty()) {
        placeholder->applyServerRecord(data.toMap());
        placeholder->roomId = roomId;
        // Clearing the mark makes this an ordinary row that awaitsRegistration no longer picks for
        // sending.
        placeholder->isPrepareUpload = false;
        placeholder->FDB_write();
    }
    auto self = std::static_pointer_cast<FMAddGroupSharedFileAPI>(shared_from_this());
    auto reload = std::make_shared<FMGroupSharedFileListAPI>();
    reload->roomId = roomId;
    reload->reportsFailure = reportsFailure;
    reload->completion = [self, data](const FMAPIResult& result) {
        // The empty step changes no row; the call is made for its announcement. Success is
        // reported either way, since the server has already taken the file.
        if (!result.isSuccess()) FMStoreWrites::replaceSharedFile(self->roomId, [] {});
        self->finishSuccess(data);
    };
    reload->request()();
}

// --- room/share/delete ---------------------------------------------------------------------

QVariantMap FMDeleteGroupSharedFileAPI::apiParams() const {
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("userId"), myUserId()}, {QStringLiteral("shareId"), shareId}};
}

void FMDeleteGroupSharedFileAPI::apiDoSuccess(const QVariant& data) {
    FDBServer::deleteSharedFileFromRoom(roomId, shareId);
    finishSuccess(data);
}

bool FMDeleteGroupSharedFileAPI::apiHandlesCode(qint64 code) const { return code == 10102 || code == 1010101; }

void FMDeleteGroupSharedFileAPI::apiDoError(const QVariant& reply) {
    // Code 10102 goes on to the local delete, whereas any code not claimed above goes straight to
    // the common error handling.
    if (!apiHandlesCode(resultCode(reply))) {
        FMGroupAPIRequest::apiDoError(reply);
        return;
    }
    // The server no longer has it: neither do we, now or once a file another
    // process holds is free; the run ends after it.
    auto self = std::static_pointer_cast<FMDeleteGroupSharedFileAPI>(shared_from_this());
    FDBDatabase::shared()->lockWait().write(
        [self] {
            FDBServer::deleteSharedFileFromRoom(self->roomId, self->shareId);
            return true;
        },
        [self, reply](FDBLockWait::Outcome, FDBDatabase::Fault) { self->FMGroupAPIRequest::apiDoError(reply); });
}

// --- room/share/get ------------------------------------------------------------------------

QVariantMap FMDownloadGroupSharedFileAPI::apiParams() const {
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("userId"), myUserId()}, {QStringLiteral("shareId"), shareId}};
}
