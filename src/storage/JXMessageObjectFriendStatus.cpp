// The notice line shown in a conversation when the relation with its user
// changes (added as a friend, taken off the blacklist, a friend event).

#include "storage/JXMessageObject.h"

#include "foundation/FMIdentity.h"
#include "foundation/TimeUtil.h"
#include "storage/FMMessageTexts.h"
#include "storage/JXMessageType.h"

namespace {

// Long ids (16 characters or more, not the 13 of rooms) get the wording of
// blocking and receiving messages instead of blacklist and friendship.
QString friendStatusKey(const QString& userId, int status) {
    const bool service = userId.size() >= 16;
    switch (status) {
    case -1: return service ? QStringLiteral("JXMessageObject_ShieldMessage") : QStringLiteral("JXMessageObject_AddBlack");
    case 0: return QStringLiteral("JXMessageObject_NotFriend");
    case 1: return QStringLiteral("JXMessageObject_FollowHim");
    case 2: return service ? QStringLiteral("JXMessageObject_ReceMessage") : QStringLiteral("JXMessageObject_BeFriendAndChat");
    default: return {};
    }
}

} // namespace

void JXMessageObject::msgWithFriendStatus(const QString& userId, int status) {
    LocalLine line;
    const QString key = friendStatusKey(userId, status);
    if (!key.isEmpty()) line.content = FMMessageTexts::L(key);
    line.type = qint64(JXMessageTypeRemind);
    line.toUserId = userId;
    const FMIdentity& me = FMAccount::get();
    line.fromUserId = me.userId();
    line.fromUserName = me.nickname();
    line.timeSend = TimeUtil::now(); // the local clock: the notice is made here
    writeLocalLine(line, LocalLineShows::WithPreview);
}
