#pragma once

#include "api/TestApiServer.h"

#include <QJsonArray>
#include <QString>

namespace quibtest {

class TestIMServer;
class TestRoomService;

// What a user does to single messages on the API server:
//   "tigase/deleteMsg"  messageId, roomJid, type (1 chat, 2 group), delete (1 delete, 2 withdraw)
//   "user/emoji/add"    emoji: JSON array of favourites, kept in `collects`
// The requester is the session's user. Rights are the server's: a message
// is withdrawn only by its sender, or in a group by its owner or an
// administrator; the message must be in the IM server's log. Deleting
// one's own copy needs only a known message of a conversation one is in.
class TestMessageActionService {
public:
    static constexpr int kNoSuchMessage = 1040401;
    static constexpr int kNoRight = 1040304;

    // `rooms` answers the roles in groups (none: only senders withdraw).
    TestMessageActionService(TestApiServer& api, TestIMServer& im, TestRoomService* rooms = nullptr);

    // Every favourite added so far, in order.
    const QJsonArray& collects() const { return m_collects; }

private:
    CannedReply deleteMsg(const RecordedRequest& r);
    CannedReply addCollects(const RecordedRequest& r);
    QString requester(const RecordedRequest& r) const;

    TestApiServer& m_api;
    TestIMServer& m_im;
    TestRoomService* m_rooms;
    QJsonArray m_collects;
};

} // namespace quibtest
