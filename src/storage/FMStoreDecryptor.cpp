#include "storage/FMStoreDecryptor.h"

std::shared_ptr<JXMessageObject> FMStoreDecryptor::decryptMessage(const std::shared_ptr<JXMessageObject>& msg) {
    return msg;
}

std::shared_ptr<JXUserObject> FMStoreDecryptor::decryptPreview(const std::shared_ptr<JXUserObject>& row) {
    return row;
}

FMStoreDecryptor& FMStoreDecryptor::fallback() {
    static FMStoreDecryptor asStored;
    return asStored;
}
