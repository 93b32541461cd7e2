/*
 * Hands messages made by the store to an IM session. Both senders end in sendThrough; the shared
 * one looks the session up at each call, while the bound one keeps only a weak reference to the
 * session it was given.
 */
#include "session/StoreServices.h"

#include "foundation/FMLog.h"
#include "im/JXXMPP.h"
#include "storage/FMMessageSender.h"

namespace {

void sendThrough(JXXMPP* session, const std::shared_ptr<JXMessageObject>& msg, const QString& roomName) {
    if (!session) {
        qCInfo(lcSession) << "a message made by the store was not sent: no IM session";
        return;
    }
    session->sendMessage(msg, roomName);
}

class SharedSessionSender final : public FMMessageSender {
public:
    void sendMessage(const std::shared_ptr<JXMessageObject>& msg, const QString& roomName) override {
        sendThrough(JXXMPP::sharedInstance().get(), msg, roomName);
    }
};

class BoundSessionSender final : public FMMessageSender {
public:
    explicit BoundSessionSender(const std::shared_ptr<JXXMPP>& session) : m_session(session) {}
    void sendMessage(const std::shared_ptr<JXMessageObject>& msg, const QString& roomName) override {
        // The pointer from lock() lives until the call returns, so the session cannot be destroyed
        // while it sends; an ended session gives null and the message is dropped.
        sendThrough(m_session.lock().get(), msg, roomName);
    }

private:
    std::weak_ptr<JXXMPP> m_session;
};

} // namespace

FMMessageSender& storeMessageSender() {
    static SharedSessionSender sender;
    return sender;
}

std::unique_ptr<FMMessageSender> makeSessionMessageSender(const std::shared_ptr<JXXMPP>& session) {
    return std::make_unique<BoundSessionSender>(session);
}
