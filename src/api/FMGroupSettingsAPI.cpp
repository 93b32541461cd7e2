/*
 * Sends changes to a group's settings and carries the accepted ones into the stored group row.
 * Each success handler looks the row up by room id, sets the changed field and writes it through
 * one shared helper that also announces the change. Notices take another path: the group is
 * fetched again, and success is reported from that refresh's callback. Renames are guarded by a
 * serial taken before sending, so a late reply cannot overwrite a newer name.
 */
#include "api/FMGroupSettingsAPI.h"

#include "api/FMGroupInfoAPI.h"
#include "contacts/FMNickManager.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotification.h"
#include "foundation/TimeUtil.h"
#include "storage/FMStoreWrites.h"

namespace {

// The group's row: `keys` written (all when empty), row and conversation announced.
void writeRow(const std::shared_ptr<FMUserModel>& row, const QStringList& keys, int also = FMStoreWrites::RowOnly) {
    FMStoreWrites::updateContact(row, keys, FMContactUpdate::Changed, FMConversationUpdate::Changed, also);
}

} // namespace

// --- room/update ---------------------------------------------------------------------------

QVariantMap FMSetGroupInfoAPI::apiParams() const {
    QVariantMap p{{QStringLiteral("roomId"), roomId}};
    // An empty name or notice means "not part of this request", so neither can be cleared this
    // way.
    if (!roomName.isEmpty()) p.insert(QStringLiteral("roomName"), roomName);
    // An empty, set description clears it; an unset one is not sent.
    if (!strDesc.isNull()) p.insert(QStringLiteral("desc"), strDesc);
    if (!notice.isEmpty()) p.insert(QStringLiteral("notice"), notice);
    return p;
}

void FMSetGroupInfoAPI::apiRequest() {
    // The serial must be read before the request goes out; read later, it could already include a
    // rename that arrived in between.
    m_nameSerial = FMStoreWrites::groupNameSerial(roomId);
    FMGroupAPIRequest::apiRequest();
}

void FMSetGroupInfoAPI::apiDoSuccess(const QVariant& data) {
    // The callback holds a shared pointer to this request, keeping it alive until the refresh
    // ends.
    auto self = std::static_pointer_cast<FMSetGroupInfoAPI>(shared_from_this());
    const auto refreshThenFinish = [self, data] {
        FMGetGroupInfoAPI::refresh(self->roomId, false, [self, data] { self->finishSuccess(data); });
    };
    const auto row = groupRowByRoomId(roomId);
    // Without a stored row there is nothing to edit, so the refresh fetches the group instead.
    if (!row) {
        refreshThenFinish();
        return;
    }
    // The first set field decides what is stored, in the order name, description, notice, which is
    // why a request should carry just one.
    if (!roomName.isEmpty()) {
        // A rename taken since this was asked may be one the service made
        // after it: the name then waits for this one's event, in its order.
        if (FMStoreWrites::groupNameSerial(roomId) == m_nameSerial) {
            FMNickManager::setNeedUpdateNick(row->userId);
            FMStoreWrites::renameGroup(row, roomName);
        }
        finishSuccess(data);
    } else if (!strDesc.isNull()) {
        row->userDescription = strDesc;
        writeRow(row, {QStringLiteral("userDescription")});
        finishSuccess(data);
    } else if (!notice.isEmpty()) {
        refreshThenFinish();
    } else {
        // Nothing was changed: the caller still hears the end.
        finishSuccess(data);
    }
}

// --- notices -------------------------------------------------------------------------------

void FMReadGroupNoticeAPI::apiDoSuccess(const QVariant& data) {
    auto self = std::static_pointer_cast<FMReadGroupNoticeAPI>(shared_from_this());
    FMGetGroupInfoAPI::refresh(roomId, true, [self, data] { self->finishSuccess(data); });
}

void FMDeleteGroupNoticeAPI::apiDoSuccess(const QVariant& data) {
    auto self = std::static_pointer_cast<FMDeleteGroupNoticeAPI>(shared_from_this());
    FMGetGroupInfoAPI::refresh(roomId, true, [self, data] { self->finishSuccess(data); });
}

// --- the user's switches -------------------------------------------------------------------

QVariantMap FMSetGroupNoPushMsgAPI::apiParams() const {
    return {{QStringLiteral("userId"), myUserId()},
            {QStringLiteral("roomId"), roomId},
            {QStringLiteral("offlineNoPushMsg"), isOn ? 1 : 0},
            {QStringLiteral("type"), type}};
}

void FMSetGroupNoPushMsgAPI::apiDoSuccess(const QVariant& data) {
    const auto row = groupRowByRoomId(roomId);
    if (row) {
        // A pin is stored as the time it was set, with 0 for unpinned, while do-not-disturb is a
        // plain flag.
        if (type == TypeNoPush) row->offlineNoPushMsg = isOn;
        else if (type == TypePin) row->setOpenTopChatTime(isOn ? TimeUtil::now() : 0);
    }
    // Either switch may have changed, so no single key is named and the whole row is written.
    writeRow(row, {});
    finishSuccess(data);
}

QVariantMap FMSetGroupHideChatAPI::apiParams() const {
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("hideChatSwitch"), hideChatSwitch ? 1 : 0}};
}

void FMSetGroupHideChatAPI::apiDoSuccess(const QVariant& data) {
    const auto row = groupRowByRoomId(roomId);
    if (row) row->setHideChatSwitch(hideChatSwitch);
    writeRow(row, {QStringLiteral("hideChatSwitch")}, FMStoreWrites::GroupList);
    finishSuccess(data);
}

QVariantMap FMSetGroupEncryptTypeAPI::apiParams() const {
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("encryptType"), encryptType}};
}

void FMSetGroupEncryptTypeAPI::apiDoSuccess(const QVariant& data) {
    const auto row = groupRowByRoomId(roomId);
    // The row's field is narrower than the request's, so the mode has to fit in a uint.
    if (row) row->encryptType = uint(encryptType);
    writeRow(row, {QStringLiteral("encryptType")});
    finishSuccess(data);
}
