#include "session/GroupServices.h"

#include "api/FMGroupInfoAPI.h"
#include "http/JXServer.h"
#include "im/JXRoomPool.h"
#include "im/JXXMPP.h"

GroupServices::GroupServices() = default;

GroupServices::~GroupServices() { *m_alive = false; }

void GroupServices::joinRoom(const QString& jid, const QString& title) {
    const auto session = JXXMPP::sharedInstance();
    if (!session || !session->roomPool()) return;
    session->roomPool()->joinRoom(jid, title, QVariant(), true);
}

void GroupServices::leaveRoom(const QString& jid) {
    const auto session = JXXMPP::sharedInstance();
    if (!session || !session->roomPool()) return;
    session->roomPool()->delRoom(jid);
}

void GroupServices::requestMemberList(const QString& roomId, int pageIndex, int pageSize,
                                      std::function<void(const MemberListReply&)> done) {
    std::weak_ptr<bool> alive = m_alive;
    // Member-list failures are silent: the caller keeps the stored members.
    JXServer::sharedInstance()->listRoomMember(
        roomId, pageIndex, pageSize, JXServer::quiet([alive, roomId, done](const FMAPIResult& result) {
            if (!alive.lock() || !done) return;
            MemberListReply r;
            r.roomId = roomId;
            if (result.isSuccess()) {
                // Anything but an array is no member list: replacing the
                // stored members with it would empty the group.
                const bool isList = result.data.typeId() == QMetaType::QVariantList;
                r.outcome = isList ? MemberListReply::Success : MemberListReply::ParseError;
                if (isList) r.members = result.data.toList();
            } else if (result.error.isTransportLevel()) {
                r.outcome = MemberListReply::ConnectError;
            } else {
                r.outcome = MemberListReply::Failed;
                r.failure = result.error.userInfo.toMap();
            }
            done(r);
        }));
}

void GroupServices::requestGroupInfo(const QString& roomId) {
    // Asked after another member's arrival: nobody waits for it, and a
    // failure is nobody's to hear.
    auto info = std::make_shared<FMGetGroupInfoAPI>();
    info->roomId = roomId;
    info->reportsWaiting = false;
    info->reportsFailure = false;
    info->request()();
}
