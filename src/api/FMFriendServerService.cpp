#include "api/FMFriendServerService.h"

#include "api/FMGetUserInfoAPI.h"
#include "foundation/FMError.h"

void FMFriendServerService::refreshUser(const QString& userId) {
    if (userId.isEmpty()) return;
    auto api = std::make_shared<FMGetUserInfoAPI>();
    api->userId = userId;
    api->reportsWaiting = false;
    api->reportsFailure = false;
    api->request()();
}

bool FMFriendServerService::profileSaysFriend(const QVariant& profile) {
    const QVariant friends = profile.toMap().value(QStringLiteral("friends"));
    if (friends.typeId() != QMetaType::QVariantMap) return false;
    const QVariantMap f = friends.toMap();
    const QVariant black = f.value(QStringLiteral("blacklist"));
    if (black.isValid() && !black.isNull() && black.toInt() != 0) return false;
    bool ok = false;
    const int status = f.value(QStringLiteral("status")).toInt(&ok);
    return ok && status == 2;
}

void FMFriendServerService::confirmFriendship(const QString& userId, std::function<void(std::optional<bool>)> done) {
    if (userId.isEmpty()) {
        if (done) done(false);
        return;
    }
    // The reply also refreshes the peer's stored row, as any "user/get" does.
    auto api = std::make_shared<FMGetUserInfoAPI>();
    api->userId = userId;
    api->reportsWaiting = false;
    api->reportsFailure = false;
    api->completion = [done](const FMAPIResult& result) {
        if (!done) return;
        if (result.isSuccess()) done(profileSaysFriend(result.data));
        // The server saying there is no such user answers no; any other
        // error (a busy service, a reply that is no envelope, no reply)
        // answers nothing, and the question waits.
        else if (result.error.kind == FMError::Kind::Server &&
                 result.error.serverCode == FMGetUserInfoAPI::kNoSuchUserCode)
            done(false);
        else done(std::nullopt);
    };
    api->request()();
}

FMFriendServerService& FMFriendServerService::shared() {
    static FMFriendServerService instance;
    return instance;
}
