#include "storage/FMMessageStoreHooks.h"

#include "encryption/FMEncryptionHooks.h"
#include "storage/FDBServer.h"
#include "storage/JXMessageObject.h"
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

void FMMessageStoreHooks::installForEncryption() {
    FMEncryptionHooks::insertMessage() = [](const MessagePtr& msg) { return msg && msg->insert(); };
    FMEncryptionHooks::updateMessage() = [](const MessagePtr& msg) {
        if (!msg) return;
        msg->update();
        msg->updateVerifySignatureFailed();
    };
    // Key notices and re-verified messages are not new: they never count.
    FMEncryptionHooks::updateUserLastMessage() = [](const MessagePtr& msg) {
        if (msg) msg->updateUserLastMessage(0);
    };
    FMEncryptionHooks::getMsgWithMsgId() = [](const QString& msgId, const QString& chatId) {
        return JXMessageObject::sharedInstance()->getMsgWithMsgId(msgId, chatId);
    };
    FMEncryptionHooks::updateGeneralMark() = [](const MessagePtr& msg) {
        if (msg) msg->updateGeneralMark();
    };
    FMEncryptionHooks::deleteAllMsg() = [](const QString& chatId) { FDBServer::deleteAllMsg(chatId, 0); };
}
