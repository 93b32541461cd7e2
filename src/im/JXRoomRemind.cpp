#include "im/JXRoomRemind.h"

#include "storage/JXUserObject.h"
#include "foundation/FMNotificationCenter.h"
#include "storage/FMMessageStoreHooks.h"
#include "storage/JXMessageObject.h"

void JXRoomRemind::fromObject(const JXMessageObject& m) {
    userId = m.fromUserId();
    fromUserName = m.fromUserName;
    fromUserId = m.fromUserId();
    objectId = m.objectId;
    if (m.timeSend.isValid())
        time = QDateTime::fromMSecsSinceEpoch(qint64(m.timeSend.toDouble() * 1000.0));
    toUserId = m.toUserId();
    content = m.content;
    type = m.type;
    roomId = m.fileName();
    fileSize = m.fileSize;
    toUserName = m.toUserName;
    isGroup = m.getIsGroup();
}

void JXRoomRemind::notify() const {
    FMNotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("xmppRoomNotifaction"), QVariant::fromValue(std::make_shared<JXRoomRemind>(*this)));
}

std::shared_ptr<JXUserObject> JXRoomRemind::dissolvedGroup() const {
    if (type.toInt() != 903 || objectId.isEmpty()) return nullptr;
    auto row = JXUserObject::sharedInstance()->getUserById(objectId);
    if (row) row->setGroupStatus(2);
    return row;
}

void JXRoomRemind::install() {
    FMMessageStoreHooks::roomRemind() = [](const FMMessageStoreHooks::MessagePtr& msg) {
        if (!msg) return;
        JXRoomRemind remind;
        remind.fromObject(*msg);
        remind.notify();
    };
}
