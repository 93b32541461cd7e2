#pragma once

#include <QList>
#include <functional>
#include <memory>

class FMUserModel;
class JXMessageObject;

// Forwarding a message through the screens' multi-select window (formerly
// FMMessageManager's setForwardPicker/forwardMsg): the picker gets the
// candidates and confirms the chosen ones; the store then sends each its own
// copy (FMMessageManager::sendForwardedMsg).
class FMForwarding {
public:
    using ForwardPicker = std::function<void(const QList<std::shared_ptr<FMUserModel>>& candidates,
                                             std::function<void(const QList<std::shared_ptr<FMUserModel>>&)> confirm)>;
    // Installed by the screens; null forgets it (nothing is offered then).
    static void setForwardPicker(ForwardPicker picker);
    // Friends and joined groups, the most recent conversation first, are
    // offered; each chosen target gets its own copy of the message.
    static void forwardMsg(const std::shared_ptr<JXMessageObject>& msg);
};
