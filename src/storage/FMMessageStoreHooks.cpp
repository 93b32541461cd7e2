#include "storage/FMMessageStoreHooks.h"

#include "storage/JXMessageObject_p.h"

std::function<void(const FMMessageStoreHooks::MessagePtr&, const QString&)>& FMMessageStoreHooks::sendMessage() {
    static std::function<void(const MessagePtr&, const QString&)> hook;
    return hook;
}

std::function<QString(const QString&, const QString&)>& FMMessageStoreHooks::showNickName() {
    static std::function<QString(const QString&, const QString&)> hook;
    return hook;
}

std::function<void(const FMMessageStoreHooks::MessagePtr&)>& FMMessageStoreHooks::roomRemind() {
    static std::function<void(const MessagePtr&)> hook;
    return hook;
}

std::function<QString()>& FMMessageStoreHooks::myselfUserId() {
    static std::function<QString()> hook;
    return hook;
}

std::function<std::shared_ptr<JXUserObject>(const std::shared_ptr<JXUserObject>&)>&
FMMessageStoreHooks::decryptFriendLastMsg() {
    static std::function<std::shared_ptr<JXUserObject>(const std::shared_ptr<JXUserObject>&)> hook;
    return hook;
}

std::function<FMAttributedString(const QString&)>& FMMessageStoreHooks::faceString() {
    static std::function<FMAttributedString(const QString&)> hook;
    return hook;
}

QString FMMessageStoreHooks::nickName(const QString& userId, const QString& roomJid, const QString& fallback) {
    const auto& hook = showNickName();
    if (hook && !userId.isEmpty()) {
        const QString name = hook(userId, roomJid);
        if (!name.isEmpty()) return name;
    }
    return fallback;
}

QString FMMessageStoreHooks::loggedInUserId() {
    const auto& hook = myselfUserId();
    return hook ? hook() : JXMessageValues::myUserId();
}

FMAttributedString FMMessageStoreHooks::faceStringWithString(const QString& text) {
    if (text.isEmpty()) return {};
    const auto& hook = faceString();
    return hook ? hook(text) : FMAttributedString(text);
}
