#include "storage/FMHiddenChats.h"

#include "foundation/FMUserDefault.h"
#include "security/AESUtil.h"
#include "security/MD5Util.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace FMHiddenChats {

bool isRevealed() {
    return FMUserDefault::objectForKey(QStringLiteral("kLOGIN_IS_NOT_HIDE_CHAT_KEY")).toBool();
}

QString passwordDigest(const QString& typed) {
    if (typed.isNull()) return {};
    const QByteArray key = MD5Util::getMD5DataWithString(typed);
    return MD5Util::getMD5StringWithData(AESUtil::encryptAESData(key, key));
}

namespace {

const QString kKeptPrefix = QStringLiteral("s1:");

QString saltedHash(const QByteArray& salt, const QString& serverValue) {
    return QString::fromLatin1(
        QCryptographicHash::hash(salt + serverValue.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Equal texts, compared without stopping at the first difference.
bool sameText(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    ushort diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= a.at(i).unicode() ^ b.at(i).unicode();
    return diff == 0;
}

} // namespace

// Whether `kept` (salted form) is the kept digest of `serverValue`.
bool keeps(const QString& kept, const QString& serverValue) {
    const QStringList parts = kept.mid(kKeptPrefix.size()).split(QLatin1Char(':'));
    if (!kept.startsWith(kKeptPrefix) || parts.size() != 2) return false;
    const QByteArray salt = QByteArray::fromHex(parts[0].toLatin1());
    return !salt.isEmpty() && sameText(saltedHash(salt, serverValue), parts[1]);
}

QString keptDigest(const QString& serverValue, const QString& previous) {
    if (serverValue.isEmpty() || serverValue.startsWith(kKeptPrefix)) return serverValue;
    if (keeps(previous, serverValue)) return previous;
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    return kKeptPrefix + QString::fromLatin1(salt.toHex()) + QLatin1Char(':') + saltedHash(salt, serverValue);
}

bool matchesPassword(const QString& typed, const QString& storedDigest) {
    if (typed.isEmpty() || storedDigest.isEmpty()) return false;
    if (!storedDigest.startsWith(kKeptPrefix)) return sameText(passwordDigest(typed), storedDigest);
    return keeps(storedDigest, passwordDigest(typed));
}

} // namespace FMHiddenChats
