/*
 * Builds chat records from plain field sets and writes them directly to a receiver's connection
 * through the server's sendFrame. Both senders go through controlMessage, so empty fields get
 * their defaults in one place. Nothing here queues a record: when the receiver has no connection
 * it gets nothing, yet the caller still gets the message ids.
 */
#include "im/TestControlScripts.h"

#include "im/Message.pb.h"
#include "im/TestIMServer.h"

#include <QDateTime>
#include <QUuid>

namespace quibtest {

namespace {
std::string utf8(const QString& s) { return s.toStdString(); }
} // namespace

Message::ChatMessage controlMessage(const ControlRecord& r) {
    Message::ChatMessage w;
    auto* head = w.mutable_messagehead();
    // With from "u1" and the default resource this gives "u1/pc". A given fromAddress replaces the
    // whole text, while the body's from id stays r.from, so head and body can disagree.
    head->set_from(utf8(r.fromAddress.isEmpty() ? r.from + QLatin1Char('/') + r.fromResource : r.fromAddress));
    head->set_to(utf8(r.toAddress.isEmpty() ? r.to : r.toAddress));
    const QString id = r.messageId.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : r.messageId;
    head->set_messageid(utf8(id));
    head->set_chattype(r.chatType);
    w.set_fromuserid(utf8(r.from));
    w.set_fromusername(utf8(r.fromName));
    w.set_touserid(utf8(r.toUserId.isEmpty() ? r.to : r.toUserId));
    w.set_tousername(utf8(r.toName));
    w.set_type(r.type);
    w.set_content(utf8(r.content));
    w.set_objectid(utf8(r.objectId));
    w.set_filename(utf8(r.fileName));
    w.set_timesend(r.timeSendMs ? r.timeSendMs : QDateTime::currentMSecsSinceEpoch());
    w.set_isreaddel(r.isReadDel);
    return w;
}

QStringList sendPullReply(TestIMServer& server, const QString& receiver, const QString& roomJid,
                          const QList<ControlRecord>& records, qint64 firstSeqNo) {
    Message::PullGroupMessageRespProBuf reply;
    reply.set_messageid(utf8(QUuid::createUuid().toString(QUuid::Id128)));
    reply.set_jid(utf8(roomJid));
    QStringList ids;
    qint64 seqNo = firstSeqNo;
    for (ControlRecord r : records) {
        r.chatType = 2;
        const Message::ChatMessage w = controlMessage(r);
        // Fields 1 to 23 of both records are the same.
        Message::OffChatMessage* o = reply.add_messagelist();
        o->ParseFromString(w.SerializeAsString());
        // Set after the parse, which clears the record before reading. With firstSeqNo 5, three
        // records get 5, 6 and 7.
        o->set_seqno(seqNo++);
        ids << QString::fromStdString(w.messagehead().messageid());
    }
    reply.set_count(reply.messagelist_size());
    const std::string body = reply.SerializeAsString();
    server.sendFrame(receiver, 15, QByteArray(body.data(), qsizetype(body.size())));
    return ids;
}

QString sendControl(TestIMServer& server, const QString& receiver, const ControlRecord& record) {
    const Message::ChatMessage w = controlMessage(record);
    const std::string body = w.SerializeAsString();
    server.sendFrame(receiver, 10, QByteArray(body.data(), qsizetype(body.size())));
    // Read back from the built record, because the id may have been generated there.
    return QString::fromStdString(w.messagehead().messageid());
}

} // namespace quibtest
