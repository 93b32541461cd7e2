/*
 * Fills the encryption layer's hooks with message store operations, so that encryption code can
 * insert, update, find and delete messages through them. Nothing is stored at installation; each
 * lambda acts when its hook is called.
 */
#include "storage/FMMessageStoreHooks.h"

#include "encryption/FMEncryptionHooks.h"
#include "storage/FDBServer.h"
#include "storage/JXMessageObject.h"

using MessagePtr = std::shared_ptr<JXMessageObject>;

void FMMessageStoreHooks::installForEncryption() {
    // A null message answers false, just as a failed insert does.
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
    // The shared instance serves only as the way into the lookup by message and chat id.
    FMEncryptionHooks::getMsgWithMsgId() = [](const QString& msgId, const QString& chatId) {
        return JXMessageObject::sharedInstance()->getMsgWithMsgId(msgId, chatId);
    };
    FMEncryptionHooks::updateGeneralMark() = [](const MessagePtr& msg) {
        if (msg) msg->updateGeneralMark();
    };
    FMEncryptionHooks::deleteAllMsg() = [](const QString& chatId) { FDBServer::deleteAllMsg(chatId, 0); };
}
