#pragma once

#include "foundation/FMWiring.h"

#include <QString>

#include <memory>

class JXMessageObject;
class FMUserModel;

// How the store makes what it reads readable: history pages, imported
// history and conversation previews may be encrypted. The message encryption
// (a layer above) implements it; the fallback leaves everything as stored.
class FMStoreDecryptor {
public:
    virtual ~FMStoreDecryptor() = default;

    // The message itself when there is nothing to decrypt, else a readable copy.
    virtual std::shared_ptr<JXMessageObject> decryptMessage(const std::shared_ptr<JXMessageObject>& msg);
    // The conversation row itself, or a copy whose preview is readable.
    virtual std::shared_ptr<FMUserModel> decryptPreview(const std::shared_ptr<FMUserModel>& row);

    static FMStoreDecryptor& fallback();
};

using FMStoreDecryption = FMWired<FMStoreDecryptor>;

// What the store reads changed while the rows stayed as written: a key
// arrived or a signature check was reset, so the decryptor reads a message,
// or a whole conversation, differently now. Announced like a write of them.
namespace FMStoreReadable {
// One message reads differently: its Edited change.
void messageChanged(const JXMessageObject& message);
// Every message of the conversation may: its history changed.
void conversationChanged(const QString& conversationId);
} // namespace FMStoreReadable
