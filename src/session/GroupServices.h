#pragma once

#include "api/FMGroupAPIRequest.h"
#include "contacts/FMGroupManager.h"

#include <QList>

#include <memory>

// What the group endpoints and the member lists need from the layers above
// them: the rooms of the account's IM session, the older facade's member
// list request and a group refresh. The application installs one while it
// runs (the endpoints' FMGroupRooms, the member lists' FMGroupRequests).
class GroupServices : public FMGroupRooms, public FMGroupRequests {
public:
    GroupServices();
    ~GroupServices() override;

    // FMGroupRooms: through the room pool of JXXMPP::sharedInstance().
    void joinRoom(const QString& jid, const QString& title) override;
    void leaveRoom(const QString& jid) override;

    // FMGroupRequests.
    void requestMemberList(const QString& roomId, int pageIndex, int pageSize,
                           std::function<void(const MemberListReply&)> done) override;
    void requestGroupInfo(const QString& roomId) override;

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
