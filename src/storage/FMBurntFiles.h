#pragma once

#include "foundation/FMWiring.h"

#include <QList>

#include <memory>

class JXMessageObject;

// A burn-after-reading message is gone once it is burnt or deleted, and
// with it every file this client made of it (the download, the sound decoded
// from it, cached pictures and covers). The store reads each such message a
// delete takes, as it was stored just before, and hands it here; the files
// layer, which knows those copies, implements this. Called on the main
// thread; the fallback removes nothing.
class FMBurntMessageFiles {
public:
    virtual ~FMBurntMessageFiles() = default;

    virtual void erase(const QList<std::shared_ptr<JXMessageObject>>& messages);

    static FMBurntMessageFiles& fallback();
};

using FMBurntFiles = FMWired<FMBurntMessageFiles>;

namespace FMBurntMessages {

// Hands `messages` to the installed eraser: at once on the main thread,
// else queued there.
void erase(const QList<std::shared_ptr<JXMessageObject>>& messages);

} // namespace FMBurntMessages
