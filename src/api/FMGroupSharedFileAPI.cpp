#include "api/FMGroupSharedFileAPI.h"

#include "foundation/FMNotification.h"
#include "storage/FDBServer.h"
#include "storage/FMSharedFileModel.h"
#include "storage/FMStoreChanges.h"

namespace {

void listChanged(const QString& roomId) {
    FMStoreChanges::sharedFilesChanged(roomId, QString(), FMSharedFileUpdate::Reloaded);
}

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
    for (const QVariant& element : elements) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap record = element.toMap();
        const QVariant id = record.value(QStringLiteral("shareId"));
        const QString shareId = id.typeId() == QMetaType::QString ? id.toString() : QString();
        auto file = FDBServer::fetchSharedFileFromRoom(roomId, shareId);
        if (!file) file = std::make_shared<FMSharedFileModel>();
        file->setFromJSON(record);
        file->roomId = roomId;
        files << file;
        out << QVariant::fromValue(file);
    }
    // One page of several says nothing about the files on the other pages.
    const bool wholeList = pageIndex == 0 && quint64(elements.size()) < effectivePageSize();
    FDBServer::saveSharedFileListToRoom(roomId, files, wholeList); // announces the list
    finishSuccess(out);
}

// --- room/add/share ------------------------------------------------------------------------

QVariantMap FMAddGroupSharedFileAPI::apiParams() const {
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("userId"), myUserId()},
            {QStringLiteral("url"), url},       {QStringLiteral("name"), name},
            {QStringLiteral("size"), size},     {QStringLiteral("type"), type}};
}

void FMAddGroupSharedFileAPI::apiDoSuccess(const QVariant& data) {
    const auto placeholder = FDBServer::fetchSharedFileFromRoom(roomId, shareId);
    if (!placeholder) {
        finishSuccess(data);
        return;
    }
    placeholder->FDB_delete();
    if (data.typeId() == QMetaType::QVariantMap && !data.toMap().isEmpty()) {
        placeholder->setFromJSON(data.toMap());
        placeholder->roomId = roomId;
        placeholder->isPrepareUpload = false;
        placeholder->FDB_write();
    }
    auto self = std::static_pointer_cast<FMAddGroupSharedFileAPI>(shared_from_this());
    auto reload = std::make_shared<FMGroupSharedFileListAPI>();
    reload->roomId = roomId;
    reload->isErrorHUD = isErrorHUD;
    reload->finished = [self, data](const FMAPIResult& result) {
        if (!result.isSuccess()) listChanged(self->roomId);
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

void FMDeleteGroupSharedFileAPI::apiDoError(const QVariant& reply) {
    const qint64 code = resultCode(reply);
    if (reply.typeId() == QMetaType::QVariantMap && !reply.toMap().isEmpty() && (code == 10102 || code == 1010101)) {
        // The server no longer has it: neither do we.
        FDBServer::deleteSharedFileFromRoom(roomId, shareId);
        finishHandledError(reply);
        return;
    }
    FMGroupAPIRequest::apiDoError(reply);
}

// --- room/share/get ------------------------------------------------------------------------

QVariantMap FMDownloadGroupSharedFileAPI::apiParams() const {
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("userId"), myUserId()}, {QStringLiteral("shareId"), shareId}};
}
