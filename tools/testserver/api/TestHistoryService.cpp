/*
 * Answers the client's requests for past messages by scanning the IM server's log anew each time,
 * so no message is kept here. The constructor registers the handlers, and the chat and group forms
 * of an action share one method with a flag. pull, query and roaming resolve the asker from the
 * session, build the conversation's key, filter the log and turn the hits into JSON through
 * item(); lastChats walks the whole log and builds its entries itself. Sequence numbers select in
 * pull and query, the IM server's clock in roaming and lastChats. Lost numbers and member
 * overrides change the replies, not the log.
 */
#include "api/TestHistoryService.h"

#include "im/Message.pb.h"
#include "im/TestIMServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

namespace quibtest {

namespace {

// Takes the length from the string, so a zero byte inside the text does not cut it short.
QString text(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The log holds each message as serialized bytes, parsed anew on every call; callers therefore
// test the log entry's own fields before they come here.
Message::ChatMessage chatOf(const TestIMServer::LoggedMessage& logged) {
    Message::ChatMessage m;
    m.ParseFromArray(logged.chat.constData(), int(logged.chat.size()));
    return m;
}

// The stored JSON form of one message, as the history replies carry it.
QJsonObject messageJson(const Message::ChatMessage& m) {
    QJsonObject head{{"from", text(m.messagehead().from())},
                     {"to", text(m.messagehead().to())},
                     {"messageId", text(m.messagehead().messageid())},
                     {"chatType", m.messagehead().chattype()}};
    // 64-bit numbers go in as double, which is exact up to 2^53: a value like 1700000000000 keeps
    // every digit.
    QJsonObject o{{"messageHead", head},
                  {"fromUserId", text(m.fromuserid())},
                  {"fromUserName", text(m.fromusername())},
                  {"toUserId", text(m.touserid())},
                  {"toUserName", text(m.tousername())},
                  {"timeSend", double(m.timesend())},
                  {"type", m.type()},
                  {"content", text(m.content())},
                  {"seqNo", double(m.seqno())},
                  {"encryptType", m.encrypttype()},
                  {"isEncrypt", m.isencrypt() ? 1 : 0}};
    // From here on a member is written only when the field is set, so a reader must take a missing
    // one as zero or empty.
    if (!m.signature().empty()) o.insert("signature", text(m.signature()));
    if (m.subtype() != 0) o.insert("subType", m.subtype());
    if (m.deletetime() != 0) o.insert("deleteTime", double(m.deletetime()));
    if (!m.objectid().empty()) o.insert("objectId", text(m.objectid()));
    if (!m.filename().empty()) o.insert("fileName", text(m.filename()));
    // The body's other fields, as the sender wrote them: a burn message
    // stays one when it comes back through the history.
    if (m.isreaddel()) o.insert("isReadDel", 1);
    if (m.filesize() != 0) o.insert("fileSize", double(m.filesize()));
    if (m.filetime() != 0) o.insert("timeLen", double(m.filetime()));
    // One non-zero coordinate is enough to write both, so a point like (0, 12.5) keeps its zero;
    // (0, 0) counts as no location.
    if (m.location_x() != 0 || m.location_y() != 0) {
        o.insert("location_x", m.location_x());
        o.insert("location_y", m.location_y());
    }
    return o;
}

// `storedAs` holds members a hostile sender had stored in place of those its
// frame made.
QJsonObject item(const Message::ChatMessage& m, const TestHistoryService::StoredAs& storedAs) {
    QJsonObject stored = messageJson(m);
    // Empty for a message without overrides, and the loop then changes nothing. An override
    // replaces a member of the same name or adds a new one.
    const QJsonObject over = storedAs.value(text(m.messagehead().messageid()));
    for (auto it = over.constBegin(); it != over.constEnd(); ++it) stored.insert(it.key(), it.value());
    // "message" is a string of JSON, not a nested object, so the client parses twice. The members
    // beside it come from the frame: an override shows up inside the text only.
    return {{"message", QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact))},
            {"seqNo", double(m.seqno())},
            {"timeSend", double(m.timesend())},
            {"messageId", text(m.messagehead().messageid())}};
}

// A parameter that is missing, empty or not a whole number gives the fallback, so a bad number
// never refuses the request.
qint64 intParam(const RecordedRequest& r, const char* key, qint64 fallback) {
    bool ok = false;
    const qint64 v = r.param(QString::fromLatin1(key)).toLongLong(&ok);
    return ok ? v : fallback;
}

CannedReply page(QList<Message::ChatMessage> list, const RecordedRequest& r, int defaultSize,
                 const TestHistoryService::StoredAs& storedAs) {
    // Pages count from 0, and negative values are raised to the lowest usable one. With 120
    // messages and a size of 50, pageIndex 2 gives entries 100 to 119 and pageIndex 3 an empty
    // array, still as a success.
    const qint64 index = std::max<qint64>(0, intParam(r, "pageIndex", 0));
    const qint64 size = std::max<qint64>(1, intParam(r, "pageSize", defaultSize));
    QJsonArray out;
    for (qint64 i = index * size; i < list.size() && i < (index + 1) * size; ++i) out.append(item(list.at(i), storedAs));
    return CannedReply::ok(out);
}

} // namespace

// The handlers keep `this`, so the service must live as long as the API server may call them. The
// flag each one passes on selects the group form.
TestHistoryService::TestHistoryService(TestApiServer& api, TestIMServer& im) : m_api(api), m_im(im) {
    api.setHandler("tigase/pullChatMessageBySeqNos", [this](const RecordedRequest& r) { return pull(r, false); });
    api.setHandler("tigase/pullGroupMessageBySeqNos", [this](const RecordedRequest& r) { return pull(r, true); });
    api.setHandler("tigase/queryChatMessageBySeqNo", [this](const RecordedRequest& r) { return query(r, false); });
    api.setHandler("tigase/queryGroupMessageBySeqNo", [this](const RecordedRequest& r) { return query(r, true); });
    api.setHandler("tigase/chat_msgs", [this](const RecordedRequest& r) { return roaming(r, false); });
    api.setHandler("tigase/chat_muc_msgs", [this](const RecordedRequest& r) { return roaming(r, true); });
    api.setHandler("tigase/getLastChatList", [this](const RecordedRequest& r) { return lastChats(r); });
}

// A header, when there is one, wins over the parameter. The handlers take an empty id as "no
// session" and refuse.
QString TestHistoryService::requester(const RecordedRequest& r) const {
    const QString token = r.headers.contains("access_token") ? r.header("access_token") : r.param("access_token");
    return m_api.sessionUserId(token);
}

// A room's messages go to its members, a former member's up to its departure.
bool TestHistoryService::reads(const QString& me, const TestIMServer::LoggedMessage& logged) const {
    static const QString room = QStringLiteral("room:");
    // One-to-one messages pass unchecked here, so the caller has to tie them to the requester: by
    // a conversation key built from its id, or, in lastChats, by comparing both ends.
    if (!logged.conversation.startsWith(room)) return true;
    return m_im.readsRoom(logged.conversation.mid(room.size()), me, logged.takenMs);
}

CannedReply TestHistoryService::pull(const RecordedRequest& r, bool group) {
    const QString me = requester(r);
    if (me.isEmpty()) return CannedReply::error(1030101, "access_token expired");
    const QString peer = r.param(group ? "roomJid" : "toUserId");
    if (peer.isEmpty()) return CannedReply::error(1010102, "missing conversation");
    const QString key = group ? TestIMServer::roomConversation(peer) : TestIMServer::chatConversation(me, peer);
    // Text that is no number becomes 0: "3, 5,,x" gives 3, 5 and 0. The test for seqNo > 0 below
    // keeps that 0 from matching messages without a number.
    QSet<qint64> wanted;
    for (const QString& n : r.param("seqNos").split(',', Qt::SkipEmptyParts)) wanted.insert(n.trimmed().toLongLong());
    // Forgotten numbers are filed under the same conversation key, so forget() must be given the
    // key in that form, not the peer's id.
    wanted -= m_forgotten.value(key);
    QJsonArray list;
    // Hits come in the order of the log, not of the request, and are not paged. A number that is
    // not found is simply absent from the list.
    for (const auto& logged : m_im.messageLog())
        if (logged.conversation == key && logged.seqNo > 0 && wanted.contains(logged.seqNo) && reads(me, logged))
            list.append(item(chatOf(logged), m_storedAs));
    return CannedReply::ok(QJsonObject{{"userId", peer}, {"resultList", list}});
}

CannedReply TestHistoryService::query(const RecordedRequest& r, bool group) {
    const QString me = requester(r);
    if (me.isEmpty()) return CannedReply::error(1030101, "access_token expired");
    const QString peer = r.param(group ? "roomJid" : "toUserId");
    // The hook may be unset, and calling an empty std::function throws, hence the test first.
    const bool feed = isAccountFeed && isAccountFeed(peer);
    if (feed && !group) return CannedReply::error(1010102, "an account's feed is asked for by roomJid");
    // A feed is asked for in the room form but lies in the log as a one-to-one chat, so it takes
    // the chat key despite `group`.
    const QString key =
        group && !feed ? TestIMServer::roomConversation(peer) : TestIMServer::chatConversation(me, peer);
    // Both bounds are exclusive: start 10 and end 14 give 13, 12 and 11. An end that is missing,
    // zero or negative leaves the range open.
    const qint64 start = intParam(r, "startSeqNo", 0);
    const qint64 end = intParam(r, "endSeqNo", 0);
    QList<Message::ChatMessage> list;
    // Prepending turns the log's order round, so page 0 starts with the latest entry. Forgotten
    // numbers still appear here, as only pull() leaves them out.
    for (const auto& logged : m_im.messageLog())
        if (logged.conversation == key && logged.seqNo > start && (end <= 0 || logged.seqNo < end) &&
            (feed || reads(me, logged)))
            list.prepend(chatOf(logged));
    return page(list, r, 50, m_storedAs);
}

CannedReply TestHistoryService::roaming(const RecordedRequest& r, bool group) {
    const QString me = requester(r);
    if (me.isEmpty()) return CannedReply::error(1030101, "access_token expired");
    const QString peer = r.param(group ? "roomId" : "receiver");
    const QString key = group ? TestIMServer::roomConversation(peer) : TestIMServer::chatConversation(me, peer);
    // Both bounds are inclusive and in milliseconds; without them the window covers the whole
    // conversation. Unlike query(), the hits keep the log's order, so page 0 starts with the
    // earliest entry.
    const qint64 start = intParam(r, "startTime", 0);
    const qint64 end = intParam(r, "endTime", std::numeric_limits<qint64>::max());
    // By the time the server took each message, on its own clock: a
    // sender's clock decides nothing.
    QList<Message::ChatMessage> list;
    for (const auto& logged : m_im.messageLog())
        if (logged.conversation == key && logged.takenMs >= start && logged.takenMs <= end && reads(me, logged))
            list.append(chatOf(logged));
    return page(list, r, 50, m_storedAs);
}

CannedReply TestHistoryService::lastChats(const RecordedRequest& r) {
    const QString me = requester(r);
    if (me.isEmpty()) return CannedReply::error(1030101, "access_token expired");
    // This action's start time is in seconds, while the log counts milliseconds: 1700000000
    // becomes 1700000000000.
    const qint64 sinceMs = intParam(r, "startTime", 0) * 1000;
    // By the time the server took each message, on its own clock, as for
    // the history: a sender's clock decides nothing.
    QHash<QString, const TestIMServer::LoggedMessage*> newest;
    for (const auto& logged : m_im.messageLog()) {
        if (logged.takenMs < sinceMs || !reads(me, logged)) continue;
        const Message::ChatMessage m = chatOf(logged);
        const bool room = logged.conversation.startsWith("room:");
        const QString from = text(m.fromuserid());
        const QString to = text(m.touserid());
        // Drops chats between other people, which reads() lets through; a room's message has
        // already passed the membership test there.
        if (!room && from != me && to != me) continue;
        // A chat is filed under the other side: for user 7, messages from 7 to 9 and from 9 to 7
        // both count for "9". A room is filed under the receiver id.
        const QString jid = room ? to : (from == me ? to : from);
        const auto* before = newest.value(jid);
        // On equal times the later log entry wins. The map keeps pointers to log entries, so the
        // log must not change before the reply is built.
        if (!before || logged.takenMs >= before->takenMs) newest.insert(jid, &logged);
    }
    // The newest conversation first.
    QList<QPair<QString, const TestIMServer::LoggedMessage*>> order;
    for (auto it = newest.constBegin(); it != newest.constEnd(); ++it) order.append({it.key(), it.value()});
    // QHash has no fixed order, so equal times are settled by the id to make the reply repeatable.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second->takenMs != b.second->takenMs ? a.second->takenMs > b.second->takenMs : a.first < b.first;
    });
    QJsonArray out;
    for (const auto& [jid, logged] : order) {
        const Message::ChatMessage m = chatOf(*logged);
        // "timeSend" is the server's time here, not the sender's as in messageJson(), and
        // "isEncrypt" is a boolean instead of 1 or 0.
        QJsonObject entry{{"jid", jid},
                          {"type", m.type()},
                          {"timeSend", double(logged->takenMs)},
                          {"messageId", text(m.messagehead().messageid())},
                          {"from", text(m.fromuserid())},
                          {"to", text(m.touserid())},
                          {"fromUserName", text(m.fromusername())},
                          {"toUserName", text(m.tousername())},
                          {"seqNo", double(m.seqno())},
                          {"encryptType", m.encrypttype()},
                          {"isEncrypt", m.isencrypt()},
                          {"isRoom", m.messagehead().chattype() == 2},
                          {"content", text(m.content())}};
        // An official account's conversation is a creator account's row.
        if (isAccountFeed && isAccountFeed(jid)) entry.insert("userType", 2);
        // Applied last, so an override can replace any member, "userType" included.
        const QJsonObject over = m_listedAs.value(jid);
        for (auto it = over.constBegin(); it != over.constEnd(); ++it) entry.insert(it.key(), it.value());
        out.append(entry);
    }
    return CannedReply::ok(out);
}

} // namespace quibtest
