// The message record to and from its wire form (ChatMessage, OffChatMessage).
// Seconds in the record, milliseconds on the wire.
#include "storage/JXMessageObject.h"
#include "foundation/FMDate.h"

#include "encryption/FMEncryptionManager.h"
#include "im/Message.pb.h"
#include "storage/JXMessageObject_p.h"

#include <algorithm>
#include <cmath>

namespace {

// QString::toStdString's bytes, written into `out`; an ASCII text (ids,
// addresses) is narrowed in place rather than made a byte array first.
void putUtf8(const QString& s, std::string* out) {
    out->resize(size_t(s.size()));
    const QChar* in = s.constData();
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (in[i].unicode() >= 0x80) {
            *out = s.toStdString();
            return;
        }
        (*out)[size_t(i)] = char(in[i].unicode());
    }
}

// The record's strings have no presence on the wire: an empty one is
// written as nothing whether set or not, so it is left unset (each string
// set is a heap string of its own). `field` gives the field's string.
template <class Field>
void setText(const QString& s, Field field) {
    if (!s.isEmpty()) putUtf8(s, field());
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// The addresses, ids and names of a conversation's messages are the same
// message after message: per field and thread, the last text decoded is
// handed out again (shared, not copied) while its bytes repeat, so a burst
// of records does not make one heap copy of each per message.
class RepeatedText {
public:
    QString operator()(const std::string& s) {
        if (s != m_bytes) {
            m_bytes = s;
            m_text = text(s);
        }
        return m_text;
    }

private:
    std::string m_bytes;
    QString m_text = text(std::string());
};

enum RepeatedField { From, To, FromUser, FromName, ToUser, ToName, kRepeatedFields };
QString repeated(RepeatedField field, const std::string& s) {
    thread_local RepeatedText last[kRepeatedFields];
    return last[field](s);
}

template <class Wire>
void fillWire(Wire& w, const JXMessageObject& c) {
    Message::MessageHead* head = w.mutable_messagehead();
    std::string* from = head->mutable_from();
    putUtf8(c.fromUserId(), from);
    from->append("/mac");
    setText(c.toUserId(), [head] { return head->mutable_to(); });
    setText(c.messageId, [head] { return head->mutable_messageid(); });
    head->set_chattype(c.chatType);

    setText(c.fromUserId(), [&w] { return w.mutable_fromuserid(); });
    setText(c.fromUserName, [&w] { return w.mutable_fromusername(); });
    setText(c.toUserId(), [&w] { return w.mutable_touserid(); });
    setText(c.toUserName, [&w] { return w.mutable_tousername(); });
    w.set_timesend(c.timeSend.isValid() ? FMDate::fm_millisecondsFromSeconds(c.timeSend.toDouble()) : 0);
    w.set_type(static_cast<qint32>(c.type.toLongLong()));
    w.set_subtype(static_cast<qint32>(c.subType.toLongLong()));
    setText(c.objectId, [&w] { return w.mutable_objectid(); });
    // The file's name, never the path it has on this desktop.
    setText(JXMessageValues::wireFileName(c.typeValue(), c.fileName()),
            [&w] { return w.mutable_filename(); });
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
    setText(c.content, [&w] { return w.mutable_content(); });
    const qint32 mode = static_cast<qint32>(c.encryptType());
    w.set_encrypttype(mode);
    // The flag always agrees with the mode, whatever the copy's own flag says.
    w.set_isencrypt(mode > 0);
    setText(c.signature, [&w] { return w.mutable_signature(); });
}

template <class Wire>
void fillRecord(JXMessageObject& r, const Wire& w) {
    r.fromId = repeated(From, w.messagehead().from());
    r.toId = repeated(To, w.messagehead().to());
    r.messageId = text(w.messagehead().messageid());
    r.setFromUserId(repeated(FromUser, w.fromuserid()));
    r.fromUserName = repeated(FromName, w.fromusername());
    // An empty receiver is this account.
    r.setToUserId(w.touserid().empty() ? JXMessageValues::myUserId() : repeated(ToUser, w.touserid()));
    r.toUserName = repeated(ToName, w.tousername());
    r.timeSend = JXMessageValues::secondsFromTimeValue(double(w.timesend()) / 1000.0);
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
    JXMessageValues::takeReceived(r);
}

std::shared_ptr<JXMessageObject> readable(const std::shared_ptr<JXMessageObject>& r) {
    if (auto x = FMEncryptionManager::decryptMsg(r)) return x;
    return r;
}

} // namespace

Message::ChatMessage JXMessageObject::getPbobjcObjWithMsg(const std::shared_ptr<JXMessageObject>& msg) const {
    // Refused by the encryption (a key it cannot use): empty, as nothing of
    // the message may go out, least of all its plain text.
    Message::ChatMessage w;
    fillWireForm(msg, w);
    return w;
}

bool JXMessageObject::fillWireForm(const std::shared_ptr<JXMessageObject>& msg, Message::ChatMessage& w) {
    // Encrypted before `w` is touched: whatever the encryption sets off is
    // done with its own use of `w` by then.
    const std::shared_ptr<JXMessageObject> c = msg ? FMEncryptionManager::encryptForWire(msg) : nullptr;
    // Emptied with its head kept: the strings of both keep their memory.
    Message::MessageHead* head = w.has_messagehead() ? w.release_messagehead() : nullptr;
    w.Clear();
    if (!c) {
        delete head;
        return false;
    }
    if (head) {
        head->Clear();
        w.set_allocated_messagehead(head);
    }
    fillWire(w, *c);
    return true;
}

Message::ChatMessage JXMessageObject::wireFormOf(const JXMessageObject& copy) {
    Message::ChatMessage w;
    fillWire(w, copy);
    return w;
}

std::shared_ptr<JXMessageObject> JXMessageObject::getMsgObjWithPbobjc(const Message::ChatMessage& w) {
    auto r = std::make_shared<JXMessageObject>();
    fillRecord(*r, w);
    r->isDelay = false;
    r->signature = text(w.signature());
    r->setEncryptType(static_cast<quint64>(static_cast<qint64>(w.encrypttype())));
    r->isEncrypt = w.isencrypt();
    r->content = text(w.content());
    return readable(r);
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
    return readable(r);
}

// --- history JSON -------------------------------------------------------------------

namespace {

// The older 3DES step of stored history: key = MD5 of the client API key, the
// send time in whole seconds and the message id. Nothing when it cannot decrypt.
} // namespace

