#pragma once

#include "contacts/FMFriendServer.h"

// The friend requests' server side over the endpoints: "user/get" for the
// peer's profile and for the friendship the server records. Installed by the
// application's composition.
class FMFriendServerService : public FMFriendServerLink {
public:
    void refreshUser(const QString& userId) override;
    void confirmFriendship(const QString& userId, std::function<void(std::optional<bool> isFriend)> done) override;

    // Whether a "user/get" profile says the two are friends: its "friends"
    // record has status 2 and no blacklist.
    static bool profileSaysFriend(const QVariant& profile);

    static FMFriendServerService& shared();
};
