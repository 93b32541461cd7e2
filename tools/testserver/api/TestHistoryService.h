#pragma once

#include "api/TestApiServer.h"
#include "im/TestIMServer.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <functional>

namespace quibtest {


// The message history of the API server, answered from the IM server's own
// message log, so a message the IM server never delivered can be fetched
// over HTTP:
//   "tigase/pullChatMessageBySeqNos"   toUserId, seqNos: exactly those numbers
//   "tigase/pullGroupMessageBySeqNos"  roomJid, seqNos
//   "tigase/queryChatMessageBySeqNo"   toUserId, startSeqNo, endSeqNo, pageIndex, pageSize:
//   "tigase/queryGroupMessageBySeqNo"  roomJid, ...  the numbers between, newest first
//   "tigase/chat_msgs"                 receiver, startTime, endTime (ms), pageIndex, pageSize:
//   "tigase/chat_muc_msgs"             roomId, ...  taken by the IM server in the window (its clock)
//   "tigase/getLastChatList"           startTime (s): each conversation's newest message taken
//                                      since, newest first, at the time the IM server took it
// An official account's feed (an id `isAccountFeed` names) is asked for in
// the room form ("roomJid" = the account's chat id) and answered from the
// one-to-one messages between the account and the requester; the chat form
// for an account's id is refused.
// The requester is the user of the request's session ("access_token"); a
// room's messages are its members', a former member's up to its departure.
// Each message item carries the message's JSON text under "message".
class TestHistoryService {
public:
    TestHistoryService(TestApiServer& api, TestIMServer& im);

    // Whether a chat id is an official account's (its feed).
    std::function<bool(const QString& userId)> isAccountFeed;

    // Numbers the pulls answer without (a server that lost them).
    void forget(const QString& conversation, const QSet<qint64>& seqNos) { m_forgotten[conversation] += seqNos; }

    // --- hostile records: what a sender's own client had the service store
    // The stored form of a message carries these members as given (a number
    // as a text, say) over the ones its frame made, in every reply.
    using StoredAs = QHash<QString, QJsonObject>;
    void storeAs(const QString& messageId, const QJsonObject& members) { m_storedAs[messageId] = members; }
    // The recent-conversation list's entry of a conversation carries these
    // members as given (a time as a text, say) over the ones the log made.
    void listAs(const QString& jid, const QJsonObject& members) { m_listedAs[jid] = members; }

private:
    CannedReply pull(const RecordedRequest& r, bool group);
    CannedReply query(const RecordedRequest& r, bool group);
    CannedReply roaming(const RecordedRequest& r, bool group);
    CannedReply lastChats(const RecordedRequest& r);
    QString requester(const RecordedRequest& r) const;
    bool reads(const QString& me, const TestIMServer::LoggedMessage& logged) const;

    TestApiServer& m_api;
    TestIMServer& m_im;
    QHash<QString, QSet<qint64>> m_forgotten;
    StoredAs m_storedAs;
    QHash<QString, QJsonObject> m_listedAs;
};

} // namespace quibtest
