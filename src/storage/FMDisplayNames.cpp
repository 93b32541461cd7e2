/*
 * Answers empty texts until a provider is wired, and lets the static lookup fall back to the
 * caller's text.
 */
#include "storage/FMDisplayNames.h"

QString FMDisplayNames::showNickName(const QString&, const QString&) const { return {}; }
QString FMDisplayNames::groupShowNickName(const QString&, const QString&) const { return {}; }
QString FMDisplayNames::userHeadUrl(const QString&, bool) const { return {}; }

FMDisplayNames& FMDisplayNames::fallback() {
    static FMDisplayNames nobody;
    return nobody;
}

QString FMDisplayNames::nickName(const QString& userId, const QString& roomJid, const QString& otherwise) {
    if (userId.isEmpty()) return otherwise;
    const QString name = FMNames::get().showNickName(userId, roomJid);
    // An empty answer counts as unknown, so an unwired lookup returns `otherwise`.
    return name.isEmpty() ? otherwise : name;
}
