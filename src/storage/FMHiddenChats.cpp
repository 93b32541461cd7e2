/*
 * Stores the switch that reveals hidden chats, and turns a password into a salted text that a
 * typed one can later be checked against. Both keeping and checking go through the same unsalted
 * digest first: keptDigest salts it for storage, and matchesPassword recomputes it from what was
 * typed. Stored values without the prefix are compared as that bare digest.
 */
#include "storage/FMHiddenChats.h"

#include "foundation/FMUserDefault.h"
#include "security/AESUtil.h"
#include "security/MD5Util.h"
#include "storage/FMStoreChanges.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSettings>
#include <QString>
#include <QStringList>

namespace FMHiddenChats {

bool isRevealed() {
    return FMUserDefault::objectForKey(QStringLiteral("kLOGIN_IS_NOT_HIDE_CHAT_KEY")).toBool();
}

void setRevealed(bool revealed) {
    FMUserDefault::setObject(revealed, QStringLiteral("kLOGIN_IS_NOT_HIDE_CHAT_KEY"));
    QSettings().sync();
    FMStoreChanges::friendListChanged();
}

QString passwordDigest(const QString& typed) {
    if (typed.isNull()) return {};
    const QByteArray key = MD5Util::getMD5DataWithString(typed);
    // The MD5 bytes serve as both key and data, so equal texts give equal digests; the comparisons
    // below depend on that.
    return MD5Util::getMD5StringWithData(AESUtil::encryptAESData(key, key));
}

namespace {

const QString kKeptPrefix = QStringLiteral("s1:");

QString saltedHash(const QByteArray& salt, const QString& digest) {
    return QString::fromLatin1(QCryptographicHash::hash(salt + digest.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool isHex(const QString& text, qsizetype length) {
    if (text.size() != length) return false;
    for (const QChar c : text)
        if (!c.isDigit() && (c < QLatin1Char('a') || c > QLatin1Char('f'))) return false;
    return true;
}

// Equal texts, compared without stopping at the first difference.
bool sameText(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    ushort diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= a.at(i).unicode() ^ b.at(i).unicode();
    return diff == 0;
}

} // namespace

// Whether `kept` (salted form) is the kept digest of a password whose
// password digest is `digest`.
bool keeps(const QString& kept, const QString& digest) {
    // Cutting before the prefix is checked does no harm: a shorter text leaves an empty string,
    // and the next line refuses it.
    const QStringList parts = kept.mid(kKeptPrefix.size()).split(QLatin1Char(':'));
    if (!kept.startsWith(kKeptPrefix) || parts.size() != 2) return false;
    const QByteArray salt = QByteArray::fromHex(parts[0].toLatin1());
    return !salt.isEmpty() && sameText(saltedHash(salt, digest), parts[1]);
}

bool isKept(const QString& value) {
    const QStringList parts = value.mid(kKeptPrefix.size()).split(QLatin1Char(':'));
    // 16 salt bytes make 32 hex digits and SHA-256 makes 64, so a kept value has 3 + 32 + 1 + 64 =
    // 100 characters.
    return value.startsWith(kKeptPrefix) && parts.size() == 2 && isHex(parts[0], 32) && isHex(parts[1], 64);
}

QString keptDigest(const QString& password, const QString& previous) {
    // A value already in kept form is returned as it is, so saving it again does not hash it
    // twice.
    if (password.isEmpty() || isKept(password)) return password;
    const QString digest = passwordDigest(password);
    // An unchanged password keeps its old salt, and so the same stored text.
    if (keeps(previous, digest)) return previous;
    QByteArray salt(16, Qt::Uninitialized);
    // The range is counted in 32-bit words: 16 bytes are 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    return kKeptPrefix + QString::fromLatin1(salt.toHex()) + QLatin1Char(':') + saltedHash(salt, digest);
}

bool matchesPassword(const QString& typed, const QString& storedDigest) {
    if (typed.isEmpty() || storedDigest.isEmpty()) return false;
    if (!storedDigest.startsWith(kKeptPrefix)) return sameText(passwordDigest(typed), storedDigest);
    return keeps(storedDigest, passwordDigest(typed));
}

} // namespace FMHiddenChats
