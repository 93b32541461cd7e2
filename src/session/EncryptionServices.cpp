#include "session/EncryptionServices.h"

#include "api/FMGetUserInfoAPI.h"
#include "api/FMKeyListAPI.h"
#include "api/FMGroupInfoAPI.h"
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

// The key asks below follow a record (a key notice, a message the keys do
// not read): nobody waits for them, and a failure is nobody's to hear.

void EncryptionServices::requestUserInfo(const QString& userId, std::function<void()> done) {
    auto api = std::make_shared<FMGetUserInfoAPI>();
    api->userId = userId;
    api->reportsWaiting = false;
    api->reportsFailure = false;
    if (done) {
        // One end, whatever the outcome.
        auto once = std::make_shared<std::function<void()>>(std::move(done));
        const auto finish = [once] {
            if (!*once) return;
            auto f = std::move(*once);
            *once = nullptr;
            f();
        };
        api->completion = [finish](const FMAPIResult& result) {
            if (!(result.error.kind == FMError::Kind::Refused)) finish();
        };
    }
    api->request()();
}

void EncryptionServices::requestDHPublicKeyList(const QString& userId) {
    if (userId.isEmpty()) return;
    auto api = std::make_shared<FMGetDHPublicKeyListAPI>();
    api->userId = userId;
    api->reportsWaiting = false;
    api->reportsFailure = false;
    api->request()();
}

void EncryptionServices::requestGroupMemberRsaPublicKey(const QString& roomId, const QString& userId,
                                                        std::function<void(const QString& rsaPublicKey)> done) {
    if (roomId.isEmpty() || userId.isEmpty()) return;
    auto api = std::make_shared<FMGetGroupMemberRsaPublicKeyAPI>();
    api->roomId = roomId;
    api->userId = userId;
    if (done)
        api->completion = [done](const FMAPIResult& result) {
            if (result.isSuccess()) done(result.data.toString());
        };
    api->request()();
}

void EncryptionServices::requestGroupInfo(const QString& roomId) {
    // The reply's key recovery runs inside the endpoint, whoever asked.
    auto api = std::make_shared<FMGetGroupInfoAPI>();
    api->roomId = roomId;
    api->reportsWaiting = false;
    api->reportsFailure = false;
    api->request()();
}
