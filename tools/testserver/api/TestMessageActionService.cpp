/*
 * Judges delete and withdraw requests against the IM server's message log and the room roles, and
 * gathers favourites. The constructor registers both handlers with `this` captured, so the service
 * must outlive their use by the API server. Each handler resolves the session's user before it
 * looks at the parameters. An accepted deletion changes nothing here, the reply being its whole
 * result, while favourites stay in m_collects.
 */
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
    // The header wins whenever it is present, even empty; the parameter counts only without it.
    const QString token = r.headers.contains("access_token") ? r.header("access_token") : r.param("access_token");
    return m_api.sessionUserId(token);
}

namespace {

// A refusal in the asker's language, as the service words it: English for
// "en", else Chinese ("zh", "big5").
CannedReply refusal(const RecordedRequest& r, int code, const char* english, const char* chinese) {
    return CannedReply::error(code, QString::fromUtf8(r.param("language") == QLatin1String("en") ? english : chinese));
}

} // namespace

CannedReply TestMessageActionService::deleteMsg(const RecordedRequest& r) {
    const QString me = requester(r);
    if (me.isEmpty()) return CannedReply::error(1030101, "access_token expired");
    const QString id = r.param("messageId");
    const QString room = r.param("roomJid");
    const bool group = r.param("type") == QLatin1String("2");
    const bool withdraw = r.param("delete") == QLatin1String("2");
    if (id.isEmpty() || room.isEmpty()) return refusal(r, 1010102, "missing message", "缺少消息");
    // In a chat roomJid is the other side, so the key needs the requester too; a group's key comes
    // from the room alone.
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
    if (senders.isEmpty()) return refusal(r, kNoSuchMessage, "no such message", "消息不存在");
    // Deleting needs membership as well, and an unknown room counts as not a member. Without a
    // room service, groups fall to the sender-only rule below.
    if (group && m_rooms) {
        TestRoomService::Room* g = m_rooms->roomByJid(room);
        TestRoomService::Member* member = g ? g->member(me) : nullptr;
        if (!member) return refusal(r, TestRoomService::kNotMember, "not a member", "不是群成员");
        // With senders A and B, A may withdraw whatever its role; C, who sent none, needs role 1
        // or 2.
        if (withdraw && !senders.contains(me) && member->role != 1 && member->role != 2)
            return refusal(r, kNoRight, "only the sender or an administrator withdraws", "只有发送者或管理员可以撤回");
    } else if (withdraw && !senders.contains(me)) {
        // The requester withdraws its own message of that id.
        return refusal(r, kNoRight, "only the sender withdraws", "只有发送者可以撤回");
    }
    return CannedReply::ok();
}

CannedReply TestMessageActionService::addCollects(const RecordedRequest& r) {
    if (requester(r).isEmpty()) return CannedReply::error(1030101, "access_token expired");
    const QJsonDocument doc = QJsonDocument::fromJson(r.param("emoji").toUtf8());
    if (!doc.isArray() || doc.array().isEmpty()) return CannedReply::error(1010102, "no favourites");
    // Duplicates are kept: sending ["a"] twice leaves two entries.
    for (const QJsonValue& v : doc.array()) m_collects.append(v);
    return CannedReply::ok();
}

} // namespace quibtest
