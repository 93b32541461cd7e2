/*
 * Builds the parameters of the favourites requests and carries their successful replies into the
 * local store. Each success handler writes through FDBServer first and calls the base handler
 * last, so a completion that reads the store finds the change already made.
 */
#include "api/FMCollectAPIs.h"

#include "foundation/FMIdentity.h"
#include "storage/FDBServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QVariantMap FMAddCollectsAPI::apiParams() const {
    QJsonArray array;
    // Null entries are skipped, so a list of two records and one null sends an array of two.
    for (const auto& c : collects)
        if (c) array.append(QJsonObject::fromVariantMap(c->toDictionary()));
    return {{QStringLiteral("emoji"), QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact))}};
}

QVariantMap FMCollectListAPI::apiParams() const {
    return {{QStringLiteral("userId"), FMAccount::get().userId()},
            {QStringLiteral("type"), type},
            {QStringLiteral("pageIndex"), pageIndex},
            {QStringLiteral("pageSize"), pageSize >= 1 ? pageSize : 20}};
}

void FMCollectListAPI::apiDoSuccess(const QVariant& data) {
    // The reply holds the asked category only; the others stay as stored.
    FDBServer::writeCollectsList(data, type);
    FMAPIRequest::apiDoSuccess(data);
}

QVariantMap FMCollectDetailsAPI::apiParams() const {
    return {{QStringLiteral("userId"), FMAccount::get().userId()}, {QStringLiteral("recordId"), recordId}};
}

void FMCollectDetailsAPI::apiDoSuccess(const QVariant& data) {
    FDBServer::writeCollectsDetailsList(recordId, data);
    FMAPIRequest::apiDoSuccess(data);
}

void FMDeleteCollectAPI::apiDoSuccess(const QVariant& data) {
    // The local delete goes by recordId alone; emojiId plays no part in it.
    FDBServer::deleteCollect(recordId);
    FMAPIRequest::apiDoSuccess(data);
}
