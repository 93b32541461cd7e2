// The message record to and from its wire form (ChatMessage, OffChatMessage)
// and its history JSON. Seconds in the record, milliseconds on the wire.
#include "storage/JXMessageObject.h"

#include "im/Message.pb.h"

#include <QSettings>
#include <algorithm>
#include <cmath>

namespace {

std::string utf8(const QString& s) {
    return s.toStdString();
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Seconds to whole milliseconds, cut toward zero. A millisecond time read as
// seconds is not exact in binary (1700000000.123 is 1700000000.12299...), so
// the plain product can fall just short of the whole millisecond: take the
// largest m whose m / 1000 does not pass the value, which gives back every
// time that came in as milliseconds.
qint64 millisecondsFromSeconds(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    const double product = seconds * 1000.0;
    if (std::fabs(product) >= 9e15) return qint64(std::trunc(std::clamp(product, -9.2e18, 9.2e18)));
    qint64 m = qint64(std::trunc(product));
    if (seconds >= 0) {
        while (double(m + 1) / 1000.0 <= seconds) ++m;
        while (m > 0 && double(m) / 1000.0 > seconds) --m;
    } else {
        while (double(m - 1) / 1000.0 >= seconds) --m;
        while (m < 0 && double(m) / 1000.0 < seconds) ++m;
    }
    return m;
}

// A received time number: 1e12..9999999999999 is milliseconds, else seconds.
double secondsFromTimeValue(double t) {
    if (t >= 1e12 && t <= 9999999999999.0) return t / 1000.0;
    return t;
}

template <class Wire>
void fillWire(Wire& w, const JXMessageObject& c) {
    Message::MessageHead* head = w.mutable_messagehead();
    head->set_from(utf8(QStringLiteral("%1/%2").arg(c.fromUserId(), QStringLiteral("mac"))));
    head->set_to(utf8(c.toUserId()));
    head->set_messageid(utf8(c.messageId));
    head->set_chattype(c.chatType);

    w.set_fromuserid(utf8(c.fromUserId()));
    w.set_fromusername(utf8(c.fromUserName));
    w.set_touserid(utf8(c.toUserId()));
    w.set_tousername(utf8(c.toUserName));
    w.set_timesend(c.timeSend.isValid() ? millisecondsFromSeconds(c.timeSend.toDouble()) : 0);
    w.set_type(static_cast<qint32>(c.type.toLongLong()));
    w.set_subtype(static_cast<qint32>(c.subType.toLongLong()));
    w.set_objectid(utf8(c.objectId));
    w.set_filename(utf8(c.fileName()));
    w.set_isencrypt(c.isEncrypt);
    const double del = c.deleteTime();
    w.set_deletetime(std::isfinite(del) ? qint64(std::trunc(std::clamp(del, -9.2e18, 9.2e18))) : 0);
    w.set_isreaddel(c.isReadDel.toLongLong() != 0);
    w.set_filesize(c.fileSize.toLongLong());
    w.set_location_x(c.location_x.toDouble());
    w.set_location_y(c.location_y.toDouble());
    w.set_filetime(static_cast<qint32>(c.timeLen.toLongLong()));
    // An unsent sequence-carrying message carries -1.
    w.set_seqno(static_cast<qint64>(static_cast<qint32>(c.seqNo.toLongLong())));
    w.set_content(utf8(c.content));
    const qint32 mode = static_cast<qint32>(c.encryptType());
    w.set_encrypttype(mode);
    // The flag always agrees with the mode, whatever the copy's own flag says.
    w.set_isencrypt(mode > 0);
    w.set_signature(utf8(c.signature));
}

template <class Wire>
void fillRecord(JXMessageObject& r, const Wire& w) {
    r.fromId = text(w.messagehead().from());
    r.toId = text(w.messagehead().to());
    r.messageId = text(w.messagehead().messageid());
    r.setFromUserId(text(w.fromuserid()));
    r.fromUserName = text(w.fromusername());
    // An empty receiver is this account.
    r.setToUserId(w.touserid().empty() ? QSettings().value(QStringLiteral("myUserId")).toString()
                                       : text(w.touserid()));
    r.toUserName = text(w.tousername());
    r.timeSend = secondsFromTimeValue(double(w.timesend()) / 1000.0);
    r.type = qint64(w.type());
    r.subType = qint64(w.subtype());
    r.objectId = text(w.objectid());
    r.setFileName(text(w.filename()));
    r.isEncrypt = w.isencrypt();
    r.setDeleteTime(double(w.deletetime()));
    r.isReadDel = qint64(w.isreaddel() ? 1 : 0);
    r.fileSize = qint64(w.filesize());
    r.location_x = w.location_x();
    r.location_y = w.location_y();
    r.chatType = w.messagehead().chattype();
    r.isRead = qint64(0);
    r.timeLen = qint64(w.filetime());
    r.seqNo = qint64(std::max<qint64>(0, w.seqno()));
}

} // namespace

Message::ChatMessage JXMessageObject::getPbobjcObjWithMsg(const std::shared_ptr<JXMessageObject>& msg) const {
    Message::ChatMessage w;
    if (!msg) return w;
    std::shared_ptr<JXMessageObject> c;
    if (const auto& encrypt = encryptHook()) c = encrypt(msg);
    if (!c) c = msg->copyModel();
    fillWire(w, *c);
    return w;
}

std::shared_ptr<JXMessageObject> JXMessageObject::decrypted(const std::shared_ptr<JXMessageObject>& r) {
    if (const auto& decrypt = decryptHook()) {
        if (auto x = decrypt(r)) return x;
    }
    return r;
}

std::shared_ptr<JXMessageObject> JXMessageObject::getMsgObjWithPbobjc(const Message::ChatMessage& w) {
    auto r = std::make_shared<JXMessageObject>();
    fillRecord(*r, w);
    r->isDelay = false;
    r->signature = text(w.signature());
    r->setEncryptType(static_cast<quint64>(static_cast<qint64>(w.encrypttype())));
    r->isEncrypt = w.isencrypt();
    r->content = text(w.content());
    return decrypted(r);
}

std::shared_ptr<JXMessageObject> JXMessageObject::getOffMsgObjWithPbobjc(const Message::OffChatMessage& w) {
    auto r = std::make_shared<JXMessageObject>();
    fillRecord(*r, w);
    r->isDelay = true;
    r->isEndDelayMsg = w.offend();
    r->signature = text(w.signature());
    r->setEncryptType(static_cast<quint64>(static_cast<qint64>(w.encrypttype())));
    r->isEncrypt = w.isencrypt();
    r->content = text(w.content());
    return decrypted(r);
}
