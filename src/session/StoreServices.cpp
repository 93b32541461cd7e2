#include "session/StoreServices.h"

#include "im/JXXMPP.h"
#include "storage/FMMessageSender.h"

namespace {

class SessionSender final : public FMMessageSender {
public:
    void sendMessage(const std::shared_ptr<JXMessageObject>& msg, const QString& roomName) override {
        JXXMPP::sharedInstance()->sendMessage(msg, roomName);
    }
};

} // namespace

FMMessageSender& storeMessageSender() {
    static SessionSender sender;
    return sender;
}
