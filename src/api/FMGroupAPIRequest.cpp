/*
 * Helpers the group endpoints share: they read ids and codes out of loosely typed replies, look up
 * a group's stored row and end a run. A value of an unexpected type yields an empty id, a code of
 * 0 or a null row, so callers test for those.
 */
#include "api/FMGroupAPIRequest.h"

#include "foundation/FMIdentity.h"
#include "foundation/FMModel.h"
#include "http/FMRequestSigning.h"
#include "storage/FDBModel.h"

#include <cmath>

void FMGroupRooms::joinRoom(const QString&, const QString&) {}
void FMGroupRooms::leaveRoom(const QString&) {}

FMGroupRooms& FMGroupRooms::fallback() {
    static FMGroupRooms quiet;
    return quiet;
}

QString FMGroupAPIRequest::idText(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return value.toString();
    // A bool is turned away by name, so true cannot end up as an id.
    if (!FMRequestSigning::isNumber(value) || value.typeId() == QMetaType::Bool) return {};
    const QVariant text = FMModel::coerce(value, QMetaType(QMetaType::QString));
    return text.isValid() ? text.toString() : QString();
}

qint64 FMGroupAPIRequest::resultCode(const QVariant& reply) {
    if (reply.typeId() != QMetaType::QVariantMap) return 0;
    const QVariant code = reply.toMap().value(QStringLiteral("resultCode"));
    if (!FMRequestSigning::isNumber(code)) return 0;
    const double d = code.toDouble();
    // Tested before the cast, since converting NaN or infinity to qint64 is undefined.
    return std::isfinite(d) ? qint64(std::trunc(d)) : 0;
}

std::shared_ptr<FMUserModel> FMGroupAPIRequest::groupRowByRoomId(const QString& roomId) {
    if (roomId.isEmpty()) return nullptr;
    const auto rows = FDBModel::FDB_readWhereKey<FMUserModel>(QStringLiteral("roomId"), roomId);
    return rows && !rows->isEmpty() ? rows->first() : nullptr;
}

QString FMGroupAPIRequest::myUserId() { return FMAccount::get().userId(); }

void FMGroupAPIRequest::finishSuccess(const QVariant& data) { FMAPIRequest::apiDoSuccess(data); }
