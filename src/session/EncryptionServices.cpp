#include "session/EncryptionServices.h"

#include "api/FMGetUserInfoAPI.h"
#include "encryption/JXMsgUtil.h"
#include "http/FMError.h"
#include "im/JXXMPP.h"

#include <memory>

EncryptionServices::EncryptionServices() {
    JXMsgUtil::sharedManager();
}

void EncryptionServices::sendMessage(const MessagePtr& msg, const QString& roomName) {
    // Only while an account's IM session exists.
    if (auto session = JXXMPP::sharedInstance()) session->sendMessage(msg, roomName);
}

void EncryptionServices::requestUserInfo(const QString& userId, std::function<void()> done) {
    auto api = std::make_shared<FMGetUserInfoAPI>();
    api->userId = userId;
    if (done) {
        // One end, whatever the outcome.
        auto once = std::make_shared<std::function<void()>>(std::move(done));
        const auto finish = [once] {
            if (!*once) return;
            auto f = std::move(*once);
            *once = nullptr;
            f();
        };
        api->doSuccess = [finish](const QVariant&) { finish(); };
        api->doError = [finish](const QVariant&) { finish(); };
        api->doFailed = [finish](const FMError&) { finish(); };
    }
    api->request()();
}
