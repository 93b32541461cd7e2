/*
 * Copies a message about a room into a reminder and posts it as a notification through
 * FMAfterCommit. Storage code reaches this through the FMRoomReminders interface that reminders()
 * returns.
 */
#include "im/JXRoomRemind.h"

#include "storage/JXUserObject.h"
#include "foundation/FMAfterCommit.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMNotificationCenter.h"
#include "storage/FMRoomReminders.h"
#include "storage/JXMessageObject.h"

void JXRoomRemind::fromObject(const JXMessageObject& m) {
    userId = m.fromUserId();
    fromUserName = m.fromUserName;
    fromUserId = m.fromUserId();
    objectId = m.objectId;
    // Without a valid send time the reminder's time stays as it was. Seconds become milliseconds:
    // 1.5 gives 1500.
    if (m.timeSend.isValid())
        time = QDateTime::fromMSecsSinceEpoch(qint64(m.timeSend.toDouble() * 1000.0));
    toUserId = m.toUserId();
    content = m.content;
    type = m.type;
    // For these messages the file name field carries the room id.
    roomId = m.fileName();
    fileSize = m.fileSize;
    toUserName = m.toUserName;
    isGroup = m.getIsGroup();
}

void JXRoomRemind::notify() const {
    // The room's event is told once the record it came with is kept.
    FMAfterCommit::run([remind = std::make_shared<JXRoomRemind>(*this)] {
        FMNotificationCenter::defaultCenter().postNotificationName(FMNotificationNames::xmppRoomNotifaction,
                                                                   QVariant::fromValue(remind));
    });
}

std::shared_ptr<FMUserModel> JXRoomRemind::dissolvedGroup() const {
    // The new status is set on the returned row object only; nothing here saves it.
    if (type.toInt() != 903 || objectId.isEmpty()) return nullptr;
    auto row = JXUserObject::sharedInstance()->getUserById(objectId);
    if (row) row->groupStatus = 2;
    return row;
}

namespace {

class Poster final : public FMRoomReminders {
public:
    void roomRemind(const std::shared_ptr<JXMessageObject>& msg) override {
        if (!msg) return;
        JXRoomRemind remind;
        remind.fromObject(*msg);
        remind.notify();
    }
};

} // namespace

FMRoomReminders& JXRoomRemind::reminders() {
    // One poster serves all callers and lives until the program ends, so the returned reference
    // can be kept.
    static Poster poster;
    return poster;
}
