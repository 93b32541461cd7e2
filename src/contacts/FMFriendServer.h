#pragma once

#include "foundation/FMWiring.h"

#include <QString>

#include <functional>
#include <optional>

// What the friend requests need from the API server, which sits above the
// contacts: the peer's profile refreshed, and the server's word on whether a
// peer is a friend of the signed-in account. Implemented over the endpoints
// and installed by the application's composition. The fallback refreshes
// nothing and confirms no friendship, so an unchecked event changes nothing.
class FMFriendServerLink {
public:
    virtual ~FMFriendServerLink() = default;

    // Fetches the peer's profile ("user/get") and refreshes its stored row.
    virtual void refreshUser(const QString& userId);
    // Answers (once, on the main thread) whether the server's record of the
    // peer says the two are friends; nothing when the server gave no answer.
    virtual void confirmFriendship(const QString& userId, std::function<void(std::optional<bool> isFriend)> done);

    static FMFriendServerLink& fallback();
};

using FMFriendServer = FMWired<FMFriendServerLink>;
