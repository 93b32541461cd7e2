#include "storage/FMHiddenChats.h"

#include "foundation/FMUserDefault.h"
#include "security/AESUtil.h"
#include "security/MD5Util.h"

#include <QString>

namespace FMHiddenChats {

bool isRevealed() {
    return FMUserDefault::objectForKey(QStringLiteral("kLOGIN_IS_NOT_HIDE_CHAT_KEY")).toBool();
}

QString passwordDigest(const QString& typed) {
    if (typed.isNull()) return {};
    const QByteArray key = MD5Util::getMD5DataWithString(typed);
    return MD5Util::getMD5StringWithData(AESUtil::encryptAESData(key, key));
}

bool matchesPassword(const QString& typed, const QString& storedDigest) {
    if (typed.isEmpty() || storedDigest.isEmpty()) return false;
    return passwordDigest(typed) == storedDigest;
}

} // namespace FMHiddenChats
