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

QString sendControl(TestIMServer& server, const QString& receiver, const ControlRecord& record) {
    const Message::ChatMessage w = controlMessage(record);
    const std::string body = w.SerializeAsString();
    server.sendFrame(receiver, 10, QByteArray(body.data(), qsizetype(body.size())));
    return QString::fromStdString(w.messagehead().messageid());
}

} // namespace quibtest
