#include "api/FMGroupSettingsAPI.h"

#include "api/FMGroupInfoAPI.h"
#include "contacts/FMNickManager.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotification.h"
#include "foundation/TimeUtil.h"
#include "storage/FMStoreChanges.h"

namespace {

void rowChanged(const std::shared_ptr<FMUserModel>& row) {
    FMStoreChanges::contactChanged(row ? row->userId : QString(), row ? QVariant::fromValue(row) : QVariant(),
                                   FMContactUpdate::Changed, FMConversationUpdate::Changed);
}

} // namespace

// --- room/update ---------------------------------------------------------------------------

QVariantMap FMSetGroupInfoAPI::apiParams() const {
    QVariantMap p{{QStringLiteral("roomId"), roomId}};
    if (!roomName.isEmpty()) p.insert(QStringLiteral("roomName"), roomName);
    if (!strDesc.isEmpty()) p.insert(QStringLiteral("desc"), strDesc);
    if (!notice.isEmpty()) p.insert(QStringLiteral("notice"), notice);
    return p;
}

void FMSetGroupInfoAPI::apiDoSuccess(const QVariant& data) {
    auto self = std::static_pointer_cast<FMSetGroupInfoAPI>(shared_from_this());
    const auto refreshThenFinish = [self, data] {
        FMGetGroupInfoAPI::refresh(self->roomId, false, [self, data] { self->finishSuccess(data); });
    };
    const auto row = groupRowByRoomId(roomId);
    if (!row) {
        refreshThenFinish();
        return;
    }
    if (!roomName.isEmpty()) {
        FMNickManager::setNeedUpdateNick(row->userId);
        row->setUserNickname(roomName);
        row->FDB_updateWithKeys({QStringLiteral("userNickname")});
        rowChanged(row);
        finishSuccess(data);
    } else if (!strDesc.isEmpty()) {
        row->userDescription = strDesc;
        row->FDB_updateWithKeys({QStringLiteral("userDescription")});
        rowChanged(row);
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
        if (type == TypeNoPush) row->offlineNoPushMsg = isOn;
        else if (type == TypePin) row->setOpenTopChatTime(isOn ? TimeUtil::now() : 0);
        row->FDB_update();
    }
    rowChanged(row);
    finishSuccess(data);
}

QVariantMap FMSetGroupHideChatAPI::apiParams() const {
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("hideChatSwitch"), hideChatSwitch ? 1 : 0}};
}

void FMSetGroupHideChatAPI::apiDoSuccess(const QVariant& data) {
    const auto row = groupRowByRoomId(roomId);
    if (row) {
        row->setHideChatSwitch(hideChatSwitch);
        row->FDB_updateWithKeys({QStringLiteral("hideChatSwitch")});
    }
    FMStoreChanges::groupListChanged();
    rowChanged(row);
    finishSuccess(data);
}

QVariantMap FMSetGroupEncryptTypeAPI::apiParams() const {
    return {{QStringLiteral("roomId"), roomId}, {QStringLiteral("encryptType"), encryptType}};
}

void FMSetGroupEncryptTypeAPI::apiDoSuccess(const QVariant& data) {
    const auto row = groupRowByRoomId(roomId);
    if (row) {
        row->encryptType = uint(encryptType);
        row->FDB_updateWithKeys({QStringLiteral("encryptType")});
    }
    rowChanged(row);
    finishSuccess(data);
}
