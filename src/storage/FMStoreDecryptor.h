#pragma once

#include "foundation/FMWiring.h"

#include <memory>

class JXMessageObject;
class JXUserObject;

// How the store makes what it reads readable: history pages, imported
// history and conversation previews may be encrypted. The message encryption
// (a layer above) implements it; the fallback leaves everything as stored.
class FMStoreDecryptor {
public:
    virtual ~FMStoreDecryptor() = default;

    // The message itself when there is nothing to decrypt, else a readable copy.
    virtual std::shared_ptr<JXMessageObject> decryptMessage(const std::shared_ptr<JXMessageObject>& msg);
    // The conversation row itself, or a copy whose preview is readable.
    virtual std::shared_ptr<JXUserObject> decryptPreview(const std::shared_ptr<JXUserObject>& row);

    static FMStoreDecryptor& fallback();
};

using FMStoreDecryption = FMWired<FMStoreDecryptor>;
