#include "api/FMAPIHooks.h"

#include "api/FMGetUserInfoAPI.h"
#include "http/FMError.h"
#include "http/JXServer.h"
#include "encryption/FMEncryptionHooks.h"

#include <memory>

void FMAPIHooks::installEncryptionHooks() {
    FMEncryptionHooks::temporaryPWD() = [] { return JXServer::sharedInstance()->temporaryPWD(); };
    FMEncryptionHooks::setTemporaryPWD() = [](const QString& value) {
        JXServer::sharedInstance()->setTemporaryPWD(value);
    };
    FMEncryptionHooks::requestUserInfo() = [](const QString& userId, std::function<void()> done) {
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
    };
}
