/*
 * Passes burnt messages to the wired eraser, directly or through a call queued on the main thread.
 */
#include "storage/FMBurntFiles.h"

#include "foundation/FMDispatch.h"
#include "storage/JXMessageObject.h"

void FMBurntMessageFiles::erase(const QList<std::shared_ptr<JXMessageObject>>&) {}

FMBurntMessageFiles& FMBurntMessageFiles::fallback() {
    static FMBurntMessageFiles none;
    return none;
}

namespace FMBurntMessages {

void erase(const QList<std::shared_ptr<JXMessageObject>>& messages) {
    if (messages.isEmpty()) return;
    if (FMDispatch::isMainThread()) {
        FMBurntFiles::get().erase(messages);
        return;
    }
    // Captured by value, so the shared pointers keep the messages alive until the queued call
    // runs.
    FMDispatch::mainAsync([messages] { FMBurntFiles::get().erase(messages); });
}

} // namespace FMBurntMessages
