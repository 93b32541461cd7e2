/*
 * Creates a group on the server and mirrors it locally. The checks run first, then building the
 * parameters also makes a secret group's room key, which stays in the object until the reply
 * brings the room id needed to wrap it. The success path joins the room, writes the conversation
 * row and then starts the invitation, whose end is the end of this run.
 */
#include "api/FMGroupCreateAPI.h"

#include "api/FMGroupMemberAPI.h"
#include "encryption/FMEncryptionManager.h"
#include "encryption/JXMsgUtil.h"
#include "foundation/FMChanges.h"
#include "foundation/FMLog.h"
#include "foundation/FMNotification.h"
#include "foundation/FMReports.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "foundation/versionManage.h"
#include "storage/FMStoreWrites.h"
#include "storage/JXMessageObject.h"

#include <QUuid>

QString FMCreatGroupAPI::jid() const {
    // Kept once made, so each later call names the same group. The 36 characters of a UUID without
    // braces lose their 4 hyphens, which leaves 32.
    if (m_jid.isEmpty()) m_jid = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).toLower();
    return m_jid;
}

bool FMCreatGroupAPI::apiIsCanRequest() const {
    // Only a secret group with secure chat open needs the account's RSA public key; without that
    // key the run is refused and reported.
    if (!isSecretGroup || !versionManage::sharedInstance()->isOpenSecureChat()) return true;
    const auto keys = JXMsgUtil::sharedManager();
    if (keys && !keys->rsaPublicKey().isEmpty()) return true;
    FMReports::send(FMReport::Kind::PrivateGroupUnsupported);
    return false;
}

QVariantMap FMCreatGroupAPI::apiParams() const {
    QVariantMap p{{QStringLiteral("jid"), jid()}, {QStringLiteral("isSecretGroup"), isSecretGroup ? 1 : 0}};
    // Null means not given; an empty but non-null text is still sent.
    if (!name.isNull()) p.insert(QStringLiteral("name"), name);
    if (!desc.isNull()) p.insert(QStringLiteral("desc"), desc);
    // Dropped on every build, so a key from an earlier one cannot reach the row when this request
    // carries no keys.
    m_roomKey.clear();
    if (isSecretGroup && versionManage::sharedInstance()->isOpenSecureChat()) {
        const auto made = FMEncryptionManager::keysForNewSecretGroup();
        if (!made.keys.isEmpty()) {
            m_roomKey = made.roomKey;
            p.insert(QStringLiteral("keys"), made.keys);
        }
    }
    return p;
}

void FMCreatGroupAPI::apiDoSuccess(const QVariant& data) {
    if (data.typeId() != QMetaType::QVariantMap) {
        finishSuccess(data);
        return;
    }
    const auto model = FMBaseModel::yy_modelWithDictionary<FMUserModel>(data.toMap(), apiUrl());
    // A room joined already is not joined again.
    FMGroupRoomLink::get().joinRoom(model->userId, model->showNickName());

    const double now = TimeUtil::now();
    const QString welcome = JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("JX_WelcomeGroupChat"));
    FMUserModel row;
    row.setUserNickname(model->userNickname());
    row.userId = model->userId;
    row.roomId = model->roomId;
    row.userDescription = model->userDescription;
    row.type = 10;
    row.content = welcome;
    row.setTimeSend(now);
    JXMessageObject last;
    last.type = qint64(10);
    last.content = welcome;
    last.timeSend = now;
    row.lastMessage = last.toJSONObject().toVariantMap();
    row.status = FMFriendStatusFriend;
    row.setUserType(FMUserTypeGroup);
    // A secret group's row says so from the start (its messages are sent
    // end-to-end) and keeps the key, wrapped, for the invitations.
    row.isSecretGroup = model->isSecretGroup || isSecretGroup;
    row.encryptType = model->encryptType;
    // The wrapping takes the room id, which is known only from the reply, so it cannot happen
    // while the parameters are built.
    if (!m_roomKey.isEmpty() && !row.roomId.isEmpty()) {
        row.chatKeyGroup = JXMsgUtil::encryptRoomMsgKey(row.roomId, m_roomKey);
        row.setIsLostChatKeyGroup(0);
    }
    // The plain key goes once the row keeping it wrapped is written (the
    // writing runs again whole when a lock stops it).
    afterStored([self = std::static_pointer_cast<FMCreatGroupAPI>(shared_from_this())] { self->m_roomKey.clear(); });
    if (!FMStoreWrites::writeContact(std::make_shared<FMUserModel>(row), {}, FMContactUpdate::Added,
                                     FMConversationUpdate::Added))
        qCWarning(lcApi) << "room/add: the group row was not stored";

    if (inviteUserIdArr.isEmpty()) {
        finishSuccess(data);
        return;
    }
    // Started after the row is written, because the invitation's parameters look the row up by
    // room id and add key copies only if its chatKeyGroup is set.
    auto invite = std::make_shared<FMSetGroupMemberAPI>();
    invite->apiStyle = FMSetGroupMemberAPI::StyleInvite;
    invite->roomId = model->roomId;
    invite->operationType = 2;
    invite->userIds = inviteUserIdArr;
    auto self = std::static_pointer_cast<FMCreatGroupAPI>(shared_from_this());
    // The invitation's result is ignored: the group exists by now, so the run succeeds with the
    // data of "room/add" either way. Holding self keeps this object alive until then.
    invite->completion = [self, data](const FMAPIResult&) { self->finishSuccess(data); };
    invite->request()();
}
