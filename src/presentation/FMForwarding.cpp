/*
 * Offers a message's forwarding candidates to the installed picker and sends the message to the
 * chosen targets.
 */
#include "presentation/FMForwarding.h"

#include "storage/FMMessageManager.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"

#include <mutex>

namespace {

std::mutex g_lock;

FMForwarding::ForwardPicker& picker() {
    static FMForwarding::ForwardPicker p;
    return p;
}

} // namespace

void FMForwarding::setForwardPicker(ForwardPicker p) {
    std::lock_guard<std::mutex> lock(g_lock);
    picker() = std::move(p);
}

void FMForwarding::forwardMsg(const std::shared_ptr<JXMessageObject>& msg) {
    if (!msg) return;
    ForwardPicker p;
    {
        // Copied under the lock but called outside it: the mutex is not recursive, so a picker
        // calling setForwardPicker would otherwise deadlock.
        std::lock_guard<std::mutex> lock(g_lock);
        p = picker();
    }
    if (!p) return;
    // The window keeps the message until the user confirms or closes it.
    p(FMMessageManager::forwardCandidates(), [msg](const QList<std::shared_ptr<FMUserModel>>& chosen) {
        FMMessageManager::sendForwardedMsg(msg, chosen);
    });
}
