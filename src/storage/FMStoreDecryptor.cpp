/*
 * Supplies the pass-through decryptor, which hands back the very pointer it was given, and reports
 * rows that now read differently through the same announcements as real writes.
 */
#include "storage/FMStoreDecryptor.h"

#include "storage/FMStoreChanges.h"
#include "storage/JXMessageObject.h"

std::shared_ptr<JXMessageObject> FMStoreDecryptor::decryptMessage(const std::shared_ptr<JXMessageObject>& msg) {
    return msg;
}

std::shared_ptr<FMUserModel> FMStoreDecryptor::decryptPreview(const std::shared_ptr<FMUserModel>& row) {
    return row;
}

FMStoreDecryptor& FMStoreDecryptor::fallback() {
    // Created on the first call and shared by all callers.
    static FMStoreDecryptor asStored;
    return asStored;
}

namespace FMStoreReadable {

void messageChanged(const JXMessageObject& message) {
    FMStoreChanges::messageChanged(message.key(), FMMessageUpdate::Edited);
}

void conversationChanged(const QString& conversationId) { FMStoreChanges::historyChanged(conversationId); }

} // namespace FMStoreReadable
