/*
 * Turns a message pulled as JSON into the same ChatMessage record that the IM connection carries.
 * messageOf() finds the message's map inside the pulled item, and wireForm() copies that map field
 * by field. The small converters turn missing or unusable values into empty text or zero, so one
 * bad field does not stop the rest.
 */
#include "im/JXPulledRecord.h"

#include "foundation/FMDate.h"
#include "storage/JXMessageObject_p.h"

#include "im/Message.pb.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace JXPulledRecord {

namespace {

std::string utf8(const QVariant& v) {
    return v.isValid() && !v.isNull() ? v.toString().toStdString() : std::string();
}

// Cuts toward zero: 3.9 gives 3 and -3.9 gives -3. The clamp keeps the value inside the signed
// 64-bit range, since converting a larger double to an integer is undefined.
qint64 whole(const QVariant& v) {
    const QVariant n = JXMessageValues::numberValue(v);
    if (!n.isValid()) return 0;
    const double d = n.toDouble();
    return std::isfinite(d) ? qint64(std::trunc(std::clamp(d, -9.2e18, 9.2e18))) : 0;
}

double real(const QVariant& v) {
    const QVariant n = JXMessageValues::numberValue(v);
    return n.isValid() && std::isfinite(n.toDouble()) ? n.toDouble() : 0.0;
}

} // namespace

QVariantMap messageOf(const QVariant& item) {
    const QVariant message = item.toMap().value(QStringLiteral("message"));
    if (message.typeId() == QMetaType::QVariantMap) return message.toMap();
    // A missing message ends up here as empty text, which does not parse and so gives the empty
    // map, as does JSON text that is not an object.
    const QJsonDocument doc = QJsonDocument::fromJson(message.toString().toUtf8());
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

Message::ChatMessage wireForm(const QVariantMap& d, bool isGroup) {
    Message::ChatMessage w;
    const QVariantMap head = d.value(QStringLiteral("messageHead")).toMap();
    QString id = d.value(QStringLiteral("messageId")).toString();
    if (id.isEmpty()) id = head.value(QStringLiteral("messageId")).toString();
    // Returns before mutable_messagehead() creates the head, so has_messagehead() tells the caller
    // whether the record is usable.
    if (id.isEmpty()) return w;

    const QString from = d.value(QStringLiteral("fromUserId")).toString();
    const QString to = d.value(QStringLiteral("toUserId")).toString();
    Message::MessageHead* h = w.mutable_messagehead();
    const QString headFrom = head.value(QStringLiteral("from")).toString();
    // Without a head address the sender's id gets the suffix that fillWire() also appends: 123
    // becomes 123/mac.
    h->set_from((headFrom.isEmpty() ? from + QStringLiteral("/mac") : headFrom).toStdString());
    const QString headTo = head.value(QStringLiteral("to")).toString();
    h->set_to((headTo.isEmpty() ? to : headTo).toStdString());
    h->set_messageid(id.toStdString());
    h->set_chattype(isGroup ? 2 : 1);

    const auto at = [&d](const char* key) { return d.value(QLatin1String(key)); };
    w.set_fromuserid(from.toStdString());
    w.set_fromusername(utf8(at("fromUserName")));
    w.set_touserid(to.toStdString());
    w.set_tousername(utf8(at("toUserName")));
    // Milliseconds on the wire, whichever unit the item uses.
    w.set_timesend(FMDate::fm_millisecondsFromSeconds(JXMessageValues::secondsFromTimeValue(real(at("timeSend")))));
    w.set_type(qint32(whole(at("type"))));
    w.set_subtype(qint32(whole(at("subType"))));
    w.set_objectid(utf8(at("objectId")));
    w.set_filename(utf8(at("fileName")));
    w.set_deletetime(whole(at("deleteTime")));
    w.set_isreaddel(whole(at("isReadDel")) != 0);
    w.set_filesize(whole(at("fileSize")));
    w.set_location_x(real(at("location_x")));
    w.set_location_y(real(at("location_y")));
    w.set_filetime(qint32(whole(at("timeLen"))));
    w.set_seqno(whole(at("seqNo")));
    // As received: the content and its MAC stay exactly as the sender made them.
    w.set_content(utf8(at("content")));
    w.set_signature(utf8(at("signature")));
    w.set_encrypttype(qint32(whole(at("encryptType"))));
    // Copied from the item's own flag, not derived from the mode as fillWire() does for a message
    // being sent.
    w.set_isencrypt(whole(at("isEncrypt")) != 0);
    return w;
}

} // namespace JXPulledRecord
