// The message record from its history JSON (the server's history pages and
// the conversation list's stored last message). Seconds in the record.
#include "storage/JXMessageObject.h"

#include "foundation/FMBuildSettings.h"
#include "security/DESUtil.h"
#include "security/MD5Util.h"
#include "storage/FMStoreDecryptor.h"
#include "storage/JXMessageObject_p.h"

#include <algorithm>
#include <cmath>

namespace {

QString olderDESContent(const QString& cipher, double timeSend, const QString& messageId) {
    const QString keyText = FMBuildSettings::clientApiKey() +
                            QString::number(qint64(std::trunc(std::clamp(timeSend, -9.2e18, 9.2e18)))) + messageId;
    return DESUtil::decryptDESStr(cipher, MD5Util::getMD5StringWithString(keyText));
}

QString textValue(const QVariant& v) {
    const QVariant t = FMModel::coerce(v, QMetaType(QMetaType::QString));
    return t.isValid() ? t.toString() : QString();
}

} // namespace

void JXMessageObject::fromDictionary(const std::optional<QVariantMap>& given) {
    using JXMessageValues::numberValue;
    using JXMessageValues::secondsFromTimeValue;
    const QVariantMap d = given ? *given : dictionary;
    auto has = [&](const char* k) { return d.contains(QLatin1String(k)); };
    auto at = [&](const char* k) { return d.value(QLatin1String(k)); };
    // "Taken over": a number for a number field, text for a text field;
    // a member of the wrong kind leaves the field as it was.
    auto takeNumber = [&](const char* k, QVariant& field) {
        if (!has(k)) return;
        const QVariant n = numberValue(at(k));
        if (n.isValid()) field = n;
    };
    auto takeText = [&](const char* k, QString& field) {
        if (!has(k)) return;
        const QVariant t = FMModel::coerce(at(k), QMetaType(QMetaType::QString));
        if (t.isValid()) field = t.toString();
    };
    auto realOr0 = [&](const char* k) {
        const QVariant n = numberValue(at(k));
        return n.isValid() ? n.toDouble() : 0.0;
    };

    if (has("fromUserId")) setFromUserId(textValue(at("fromUserId")));
    if (has("toUserId")) setToUserId(textValue(at("toUserId")));
    takeText("fromUserName", fromUserName);
    takeText("toUserName", toUserName);
    if (has("messageId")) {
        takeText("messageId", messageId);
    } else {
        const QVariant head = at("messageHead");
        if (head.typeId() == QMetaType::QVariantMap && head.toMap().contains(QStringLiteral("messageId")))
            messageId = textValue(head.toMap().value(QStringLiteral("messageId")));
    }
    // Milliseconds and seconds are both understood; absent is the time 0.
    timeSend = secondsFromTimeValue(realOr0("timeSend"));
    setDeleteTime(realOr0("deleteTime"));
    takeText("signature", signature);
    {
        const QVariant n = numberValue(at("encryptType"));
        setEncryptType(n.isValid() ? quint64(n.toLongLong()) : 0);
    }
    const bool flagged = numberValue(at("isEncrypt")).toLongLong() != 0;
    isEncrypt = flagged;

    const QString received = textValue(at("content"));
    content = received;
    bool readAlready = false;
    if (flagged) {
        const QString plain = olderDESContent(received, timeSend.toDouble(), messageId);
        if (!plain.isEmpty()) content = plain;
        readAlready = !plain.isEmpty();
    }
    // Only a named mode is decrypted here; text the older step could not read
    // stays for the later decryption of the history import.
    const QVariant namedMode = numberValue(at("encryptType"));
    const bool decryptHere = !readAlready && namedMode.isValid() && namedMode.toLongLong() != 0;

    {
        const QVariant n = numberValue(at("isReadDel"));
        isReadDel = n.isValid() ? n : QVariant(qint64(0));
    }
    timeReceive = secondsFromTimeValue(double(numberValue(at("timeReceive")).toLongLong()));
    takeNumber("type", type);
    takeNumber("messageNo", messageNo);
    takeNumber("location_x", location_x);
    takeNumber("location_y", location_y);
    takeNumber("timeLen", timeLen);
    takeNumber("fileSize", fileSize);
    takeText("objectId", objectId);
    takeNumber("readPersons", readPersons);
    takeNumber("seqNo", seqNo);
    if (has("fileName")) setFileName(textValue(at("fileName")));
    if (has("fileMD5")) fileMD5 = textValue(at("fileMD5"));
    {
        const QVariant n = numberValue(at("isRead"));
        isRead = n.isValid() ? n : QVariant(qint64(0));
    }
    readTime = secondsFromTimeValue(double(numberValue(at("readTime")).toLongLong()));
    isReceive = qint64(1);
    isSend = qint64(1);
    isUpload = qint64(1);

    // Decryption works on a record of its own; this record then takes over
    // its JSON form (plain records are only normalised by that).
    auto self = std::make_shared<JXMessageObject>(*this);
    auto x = decryptHere ? FMStoreDecryption::get().decryptMessage(self) : self;
    if (!x) x = self;
    setFromJSON(x->toJSONMap());
}
