#include "session/GroupServices.h"

#include "api/FMGroupInfoAPI.h"
#include "http/JXServer.h"
#include "im/JXRoomPool.h"
#include "im/JXXMPP.h"

// One member-list request's receiver: hands the outcome on once.
class GroupServices::MemberListReceiver : public JXServerResult {
public:
    MemberListReceiver(QString roomId, std::function<void(const MemberListReply&)> done)
        : m_roomId(std::move(roomId)), m_done(std::move(done)) {}

    std::function<void()> ended; // drops the receiver

    void didServerResultSucces(const Request&, const std::optional<QVariantMap>&,
                               const std::optional<QVariantList>& array) override {
        MemberListReply r;
        // Anything but an array is no member list: replacing the stored
        // members with it would empty the group.
        r.outcome = array ? MemberListReply::Success : MemberListReply::ParseError;
        r.members = array.value_or(QVariantList());
        finish(r);
    }
    std::optional<int> didServerResultFailed(const Request&, const std::optional<QVariantMap>& dict) override {
        MemberListReply r;
        r.outcome = MemberListReply::Failed;
        r.failure = dict.value_or(QVariantMap());
        finish(r);
        return 0; // member-list failures are silent
    }
    std::optional<int> didServerConnectError(const Request&, const FMError&) override {
        MemberListReply r;
        r.outcome = MemberListReply::ConnectError;
        finish(r);
        return 0;
    }

private:
    void finish(MemberListReply& r) {
        r.roomId = m_roomId;
        auto done = std::move(m_done);
        m_done = nullptr;
        auto drop = std::move(ended);
        ended = nullptr;
        if (done) done(r);
        if (drop) drop(); // may release this object: last
    }

    QString m_roomId;
    std::function<void(const MemberListReply&)> m_done;
};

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
    const auto server = JXServer::sharedInstance();
    auto receiver = std::make_shared<MemberListReceiver>(roomId, std::move(done));
    auto request = server->addTask(QStringLiteral("room/member/list"), QString(), receiver.get());
    if (!request) return;
    m_waiting.append(receiver);
    std::weak_ptr<bool> alive = m_alive;
    std::weak_ptr<MemberListReceiver> weak = receiver;
    receiver->ended = [this, alive, weak] {
        if (!alive.lock()) return;
        if (auto r = weak.lock()) m_waiting.removeAll(r);
    };
    request->setPostValue(pageIndex, QStringLiteral("pageIndex"));
    request->setPostValue(pageSize, QStringLiteral("pageSize"));
    request->setPostValue(roomId, QStringLiteral("roomId"));
    request->setPostValue(server->accessToken(), QStringLiteral("access_token"));
    request->go();
}

void GroupServices::requestGroupInfo(const QString& roomId) {
    auto info = std::make_shared<FMGetGroupInfoAPI>();
    info->roomId = roomId;
    info->request()();
}
