#include "im/JXXMPPRecordCheck.h"

#include "storage/FDBTableName.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageType.h"

#include <QStringDecoder>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstdint>
#include <string>

namespace JXXMPPRecordCheck {
namespace {

using google::protobuf::io::CodedInputStream;
using google::protobuf::internal::WireFormatLite;

// Types whose objectId names a room (and so a table): group events and
// control messages, the red packet taken notice, the group file events and
// the group history clean-up. Elsewhere objectId is free text (a mention
// list, for instance) and is never a table name.
bool objectIdNamesRoom(const JXMessageObject& m) {
    const qint32 t = m.typeValue();
    if (m.isRoomControlMsg()) return true;
    if (t >= 900 && t <= 999) return true;
    return t == JXMessageTypeRedPacketTaken || t == JXMessageTypeDeleteGroupChatBefore ||
           t == JXMessageTypeGroupFileUpload || t == JXMessageTypeGroupFileDelete ||
           t == JXMessageTypeGroupFileDownload;
}

// Types the store files in the room their objectId names, whatever the
// frame: control messages become the room's notice lines, file events its
// lines, a red packet taken its notice.
bool filedByObjectId(const JXMessageObject& m) {
    const qint32 t = m.typeValue();
    return m.isRoomControlMsg() || t == JXMessageTypeRedPacketTaken || t == JXMessageTypeGroupFileUpload ||
           t == JXMessageTypeGroupFileDelete || t == JXMessageTypeGroupFileDownload;
}

Verdict refuse(const char** field, const char* what, Verdict v) {
    if (field) *field = what;
    return v;
}

QString bareId(const QString& address) {
    const qsizetype slash = address.indexOf(QLatin1Char('/'));
    return slash < 0 ? address : address.left(slash);
}

// Fields of the head shared by every record that carries one.
struct Head {
    std::string messageId;
    qint64 chatType = 0;
};

// Reads field 3 (messageId) and 4 (chatType) of a MessageHead, the last
// occurrence winning as in any protobuf parse; false when malformed.
bool readHead(const std::string& bytes, Head& head) {
    CodedInputStream in(reinterpret_cast<const quint8*>(bytes.data()), int(bytes.size()));
    while (const quint32 tag = in.ReadTag()) {
        const int number = WireFormatLite::GetTagFieldNumber(tag);
        const auto wire = WireFormatLite::GetTagWireType(tag);
        if (number == 3 && wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            if (!WireFormatLite::ReadBytes(&in, &head.messageId)) return false;
        } else if (number == 4 && wire == WireFormatLite::WIRETYPE_VARINT) {
            uint64_t v = 0;
            if (!in.ReadVarint64(&v)) return false;
            head.chatType = qint64(qint32(quint32(v)));
        } else if (!WireFormatLite::SkipField(&in, tag)) {
            return false;
        }
    }
    return in.ConsumedEntireMessage();
}

} // namespace

bool isSoundId(const QString& id) {
    return FDBTableName::isValidSuffix(id);
}

bool isSoundMessageId(const QString& id) {
    if (id.isEmpty() || id.size() > 128) return false;
    // By code point, without a copy (one per record and per receipt); a lone
    // surrogate is not sound.
    const QChar* p = id.constData();
    const qsizetype n = id.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 == n || !p[i + 1].isLowSurrogate()) return false;
            c = QChar::surrogateToUcs4(p[i], p[i + 1]);
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
        if (c == U',' || QChar::isSpace(c) || !QChar::isPrint(c)) return false;
    }
    return true;
}

bool bodyNamesFrameSender(const JXMessageObject& m) {
    if (m.fromId.isEmpty()) return false;
    return bareId(m.fromId) == m.fromUserId();
}

QString frameConversation(const JXMessageObject& m, const QString& me) {
    if (m.chatType == 2) return m.toId.isEmpty() ? bareId(m.toUserId()) : bareId(m.toId);
    const QString sender = m.fromId.isEmpty() ? m.fromUserId() : bareId(m.fromId);
    if (sender.isEmpty()) return {};
    return sender == me ? bareId(m.toUserId()) : sender;
}

bool roomBodyNamesItsRoom(const JXMessageObject& m) {
    const QString room = frameConversation(m, QString());
    if (room.isEmpty()) return false;
    if (objectIdNamesRoom(m)) {
        if (!m.objectId.isEmpty() && m.objectId != room) return false;
        // A history deletion names its room as receiver; other events a member.
        return m.typeValue() != JXMessageTypeDeleteGroupChatBefore || bareId(m.toUserId()) == room;
    }
    return bareId(m.toUserId()) == room;
}

bool chatBodyNamesItsConversation(const JXMessageObject& m, const QString& me) {
    if (frameConversation(m, me).isEmpty()) return false;
    return m.fromUserId() == me || bareId(m.toUserId()) == me;
}

bool namesNoRoomToFileIn(const JXMessageObject& m) { return !filedByObjectId(m) || m.objectId.isEmpty(); }

bool isSoundAddress(const QString& address) {
    if (address.isEmpty()) return true;
    const qsizetype slash = address.indexOf(QLatin1Char('/'));
    if (slash < 0) return isSoundId(address);
    return isSoundId(address.left(slash)) && isSoundId(address.mid(slash + 1));
}

Verdict check(const JXMessageObject& m, const char** field) {
    if (!isSoundMessageId(m.messageId)) return refuse(field, "message id", Verdict::RefuseSilently);
    if (!isSoundAddress(m.fromId)) return refuse(field, "sender address", Verdict::RefuseWithReceipt);
    if (!isSoundAddress(m.toId)) return refuse(field, "receiver address", Verdict::RefuseWithReceipt);
    if (!isSoundId(m.fromUserId())) return refuse(field, "sender id", Verdict::RefuseWithReceipt);
    if (!isSoundId(m.toUserId())) return refuse(field, "receiver id", Verdict::RefuseWithReceipt);
    if (!isSoundId(m.sessionId())) return refuse(field, "conversation id", Verdict::RefuseWithReceipt);
    if (!bodyNamesFrameSender(m)) return refuse(field, "sender (not the frame's)", Verdict::RefuseWithReceipt);
    // These take their receiver from the address as it is (resource included).
    const qint32 t = m.typeValue();
    if ((t == JXMessageTypeGroupNotice || t == JXMessageTypeGroupExpiry) && !m.toId.isEmpty() && !isSoundId(m.toId))
        return refuse(field, "receiver address", Verdict::RefuseWithReceipt);
    if (objectIdNamesRoom(m) && !m.objectId.isEmpty() && !isSoundId(m.objectId))
        return refuse(field, "room id", Verdict::RefuseWithReceipt);
    if (m.chatType == 2 && !roomBodyNamesItsRoom(m))
        return refuse(field, "conversation (not the frame's room)", Verdict::RefuseWithReceipt);
    return Verdict::Accept;
}

QString soundIdOfUndecodable(const QByteArray& body) {
    // ChatMessage and OffChatMessage both carry their head as field 1.
    CodedInputStream in(reinterpret_cast<const quint8*>(body.constData()), int(body.size()));
    Head head;
    bool hasHead = false;
    while (const quint32 tag = in.ReadTag()) {
        if (WireFormatLite::GetTagFieldNumber(tag) == 1 &&
            WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            std::string bytes;
            if (!WireFormatLite::ReadBytes(&in, &bytes)) return {};
            // Repeated occurrences of a message field merge: fields seen later win.
            if (!readHead(bytes, head)) return {};
            hasHead = true;
        } else if (!WireFormatLite::SkipField(&in, tag)) {
            return {};
        }
    }
    if (!in.ConsumedEntireMessage()) return {};
    if (!hasHead || (head.chatType != 1 && head.chatType != 2)) return {};
    // Read as UTF-8, strictly: an id that does not decode would be
    // acknowledged under another text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString id = utf8(QByteArrayView(head.messageId.data(), qsizetype(head.messageId.size())));
    if (utf8.hasError()) return {};
    return isSoundMessageId(id) ? id : QString();
}

} // namespace JXXMPPRecordCheck
