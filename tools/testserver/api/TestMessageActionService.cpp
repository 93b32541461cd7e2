#include "api/TestMessageActionService.h"

#include "api/TestRoomService.h"
#include "im/Message.pb.h"
#include "im/TestIMServer.h"

#include <QJsonDocument>

namespace quibtest {

TestMessageActionService::TestMessageActionService(TestApiServer& api, TestIMServer& im, TestRoomService* rooms)
    : m_api(api), m_im(im), m_rooms(rooms) {
    api.setHandler("tigase/deleteMsg", [this](const RecordedRequest& r) { return deleteMsg(r); });
    api.setHandler("user/emoji/add", [this](const RecordedRequest& r) { return addCollects(r); });
}

QString TestMessageActionService::requester(const RecordedRequest& r) const {
    const QString token = r.headers.contains("access_token") ? r.header("access_token") : r.param("access_token");
    return m_api.sessionUserId(token);
}

CannedReply TestMessageActionService::deleteMsg(const RecordedRequest& r) {
    const QString me = requester(r);
    if (me.isEmpty()) return CannedReply::error(1030101, "access_token expired");
    const QString id = r.param("messageId");
    const QString room = r.param("roomJid");
    const bool group = r.param("type") == QLatin1String("2");
    const bool withdraw = r.param("delete") == QLatin1String("2");
    if (id.isEmpty() || room.isEmpty()) return CannedReply::error(1010102, "missing message");
    const QString conversation =
        group ? TestIMServer::roomConversation(room) : TestIMServer::chatConversation(me, room);
    // The messages of that id in the conversation: a sender chooses its own
    // ids, so two senders may have used one.
    QStringList senders;
    for (const auto& logged : m_im.messageLog()) {
        if (logged.conversation != conversation) continue;
        Message::ChatMessage m;
        if (!m.ParseFromArray(logged.chat.constData(), int(logged.chat.size()))) continue;
        if (QString::fromStdString(m.messagehead().messageid()) != id) continue;
        senders << QString::fromStdString(m.fromuserid());
    }
    if (senders.isEmpty()) return CannedReply::error(kNoSuchMessage, "no such message");
    if (group && m_rooms) {
        TestRoomService::Room* g = m_rooms->roomByJid(room);
        TestRoomService::Member* member = g ? g->member(me) : nullptr;
        if (!member) return CannedReply::error(TestRoomService::kNotMember, "not a member");
        if (withdraw && !senders.contains(me) && member->role != 1 && member->role != 2)
            return CannedReply::error(kNoRight, "only the sender or an administrator withdraws");
    } else if (withdraw && !senders.contains(me)) {
        // The requester withdraws its own message of that id.
        return CannedReply::error(kNoRight, "only the sender withdraws");
    }
    return CannedReply::ok();
}

CannedReply TestMessageActionService::addCollects(const RecordedRequest& r) {
    if (requester(r).isEmpty()) return CannedReply::error(1030101, "access_token expired");
    const QJsonDocument doc = QJsonDocument::fromJson(r.param("emoji").toUtf8());
    if (!doc.isArray() || doc.array().isEmpty()) return CannedReply::error(1010102, "no favourites");
    for (const QJsonValue& v : doc.array()) m_collects.append(v);
    return CannedReply::ok();
}

} // namespace quibtest
